/*
 * Takes a per-user named lock for the object's lifetime, waiting up to two minutes; the lock is
 * released when lock_ is destroyed.
 */
#include "KestrelComponent/TokenUseLock.h"

#include <optional>
#include <string>

#include "platform/named_lock.h"
#include "platform/user.h"

namespace kestrel {

namespace {
constexpr uint32_t kWaitMs = 120000;
}

TokenUseLock::TokenUseLock() {
  std::optional<std::string> user = platform::currentUserName();
  // When no user name is found, "user" is used instead.
  lock_ = platform::acquireUserLock(user.value_or("user") + "_KESTRELTokenUse", kWaitMs);
}

TokenUseLock::~TokenUseLock() = default;

}  // namespace kestrel
