// Ending a program from the terminal or the session manager: SIGTERM and
// SIGINT only raise a flag that the program's main loop polls, so the program
// stops through its own orderly shutdown. A peer that closed its socket
// (SIGPIPE) does not end the program.
#pragma once

namespace platform {

// Installs the handlers. Call once, early, from the main thread.
void installStopSignalFlag();

// True once SIGTERM or SIGINT arrived.
bool stopSignalReceived();

}  // namespace platform
