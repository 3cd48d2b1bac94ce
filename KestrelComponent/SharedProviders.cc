/*
 * Gives every caller the same Providers for as long as any of them holds it, and makes a new one
 * on the first call after all have let go.
 */
#include "KestrelComponent/SharedProviders.h"

#include <mutex>

namespace kestrel {

std::shared_ptr<Providers> sharedProviders() {
  static std::mutex mutex;
  // The weak_ptr does not keep the Providers alive. Once the last shared_ptr is released it is
  // destroyed, and lock returns null.
  static std::weak_ptr<Providers> current;
  // The lock stops two threads that both find no live object from making two Providers.
  std::lock_guard<std::mutex> lock(mutex);
  std::shared_ptr<Providers> providers = current.lock();
  if (!providers) {
    providers = std::make_shared<Providers>();
    current = providers;
  }
  return providers;
}

}  // namespace kestrel
