// The content of a crash dump, our own text format:
//   "Penwright crash dump", time, process and thread,
//   "signal: <number> <name>", "code:", "fault address:" (when information is given),
//   "registers:" (one "name 0x..." per line), "backtrace:", "maps:" (/proc/self/maps).
// Written with async-signal-safe calls only.
#pragma once

#include <cstdint>

#include "forensic/ExceptionCallBack.h"

namespace QX::OS::Win32::Forensic::Detail {

// Writes the dump to fd. info may be null (a callback without information).
void writeDumpText(int fd, const ExceptionInformation* info, uint64_t seconds) noexcept;

// Makes backtrace() usable in a signal handler: its first call loads the unwinder.
void primeBacktrace() noexcept;

}  // namespace QX::OS::Win32::Forensic::Detail
