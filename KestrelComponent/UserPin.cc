#include "KestrelComponent/UserPin.h"

#include <atomic>

namespace kestrel {
namespace {

std::atomic<PinSource> standIn{nullptr};

}  // namespace

void setPinSourceForTesting(PinSource source) { standIn.store(source); }

Status askUserPin(const PinRequest& request, SecretText* pin) {
  PinSource source = standIn.load();
  return source != nullptr ? source(request, pin) : askPin(request, pin);
}

}  // namespace kestrel
