#include "KestrelComponent/PinPrompt.h"

namespace kestrel {

// Placeholder until the dialog is wired in: no dialog can be shown.
Status askPin(const PinRequest&, SecretText* pin) {
  pin->value().clear();
  return kCancelled;
}

}  // namespace kestrel
