// Per-user named mutex: the lock name is prefixed with the user's name, so two
// accounts never share one. A lock dies with the process that holds it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/named_lock.h"

// The owned lock; null when it was not taken.
using UserMutex = std::unique_ptr<platform::NamedLock>;

// "<user>_<name>", or nullopt when the user name cannot be read or the whole
// name would be longer than 511 characters (it is refused, never cut).
std::optional<std::u16string> userMutexName(const char16_t* name);

// Takes the per-user mutex name within timeoutMs (platform::kInfinite waits
// for ever). Null on time-out or error; an Error line for a null name.
UserMutex lockUserMutex(const char16_t* name, uint32_t timeoutMs);

// Releases the mutex (a null handle is fine).
void unlockUserMutex(UserMutex handle);
