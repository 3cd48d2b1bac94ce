// The process-wide exit flag and the interruptible wait every background loop
// uses, so that raising the flag at shutdown ends all pending waits at once.
#pragma once

#include <cstdint>

// Waits up to milliseconds, or less when wakeAllWaits runs. Returns at once when
// the exit flag is already set or the duration is 0.
void interruptibleWait(uint32_t milliseconds);

// Raises the exit flag (never cleared again) and wakes every interruptibleWait.
void wakeAllWaits();

// True once wakeAllWaits has run.
bool exitFlagIsSet();
