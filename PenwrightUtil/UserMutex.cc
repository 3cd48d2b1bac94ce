/*
 * Builds the per-user lock name "<user>_<name>" from platform::currentUserName and takes the
 * platform named lock under it, or releases that lock. The length limit is checked in UTF-16
 * units, and the name is converted to UTF-8 only for the platform call.
 */
#include "PenwrightUtil/UserMutex.h"

#include <new>

#include "PenwrightUtil/Log.h"
#include "PenwrightUtil/Text.h"
#include "platform/user.h"

namespace {

// The full name must fit a 512-character buffer with its terminator.
constexpr size_t kMaxNameLength = 511;

}  // namespace

std::optional<std::u16string> userMutexName(const char16_t* name) {
  if (name == nullptr) return std::nullopt;
  auto user = platform::currentUserName();
  if (!user) return std::nullopt;
  std::u16string full = utf8ToUtf16(*user);
  full += u'_';
  full += name;
  // Example: user "u1" and name "Lock" give "u1_Lock". A result longer than 511 units is refused
  // rather than cut.
  if (full.size() > kMaxNameLength) return std::nullopt;
  return full;
}

UserMutex lockUserMutex(const char16_t* name, uint32_t timeoutMs) {
  if (name == nullptr) {
    logErrorNumber("Parameter inputMutexLock is null at Tool:", __LINE__);
    return nullptr;
  }
  try {
    auto full = userMutexName(name);
    if (!full) return nullptr;
    return platform::acquireUserLock(utf16ToUtf8(*full), timeoutMs);
  } catch (const std::bad_alloc&) {
    logToolMemoryFail(__LINE__);
    return nullptr;
  }
}

// The handle is taken by value, so ownership moves in, and reset releases the lock; on a null
// handle reset does nothing.
void unlockUserMutex(UserMutex handle) { handle.reset(); }
