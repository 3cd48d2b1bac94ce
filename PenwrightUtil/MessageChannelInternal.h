// Pieces of the message channel shared by its source files; not for callers.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "PenwrightUtil/MessageChannel.h"

namespace message_channel {

inline constexpr const char* kUnit = "Message";
// Lock-mode mutex names and channels fit a 512-character buffer.
inline constexpr size_t kMaxNameLength = 511;

InstructionHandler startFunction();
InstructionHandler stopFunction();
InstructionHandler restartFunction();
InstructionHandler finalFunction();
std::atomic<uint8_t>* sessionAwayFlag();
SessionEventStarter sessionEventStarter();
void raiseSuicideFlag();

// Runs a handler; an exception it throws is logged, never passed on (handlers
// run on the receiver threads).
void callHandler(InstructionHandler handler);

// Ends the process with exit code 0 at once. Other threads (listeners, the
// second receiver) are still running, so static destructors must not run
// under them, as with the original platform's process exit.
[[noreturn]] void endProcessNow();

// The two receiver threads' bodies.
void runWindowReceiver(const std::string& channel);
void runLockReceiver(const char* inputChannel);

}  // namespace message_channel
