// Keeps the dump folder small: before a new dump is written, the oldest dumps
// are deleted so that keep - 1 remain. A dump is a regular file directly in the
// folder named exactly prefix + ten digits + ".dmp"; nothing else is touched.
// Async-signal-safe (raw getdents64, fstatat, unlinkat).
#pragma once

#include <cstddef>

namespace QX::OS::Win32::Forensic::Detail {

// True when name is prefix, then exactly ten decimal digits, then ".dmp".
bool isDumpName(const char* name, const char* prefix, size_t prefixLength) noexcept;

// In the open folder dirFd: when at least keep dumps are there, deletes the
// first (count - keep + 1) of them by name. A failed deletion is tried again
// twice, 2 seconds apart; false when it still failed ("Retry timeout").
bool pruneDumps(int dirFd, const char* prefix, size_t prefixLength, int keep) noexcept;

}  // namespace QX::OS::Win32::Forensic::Detail
