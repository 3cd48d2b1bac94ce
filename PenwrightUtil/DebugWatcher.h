// The debug-status watcher: each pulse of the debug-mode event (sent by the
// Monitor after every change of its debug mode) turns the program's logging on
// or off. The service and the Worker's watchdog run it.
#pragma once

#include <string>

// The log-on flag: set from the start-up result of setLog, then toggled by
// the watcher.
void setLogOnFlag(bool on);
bool logOnFlag();

// Starts the watcher thread on the event kept by openDebugModeEvent; logging
// turned on again uses logPrefix, the program's own line prefix. False when no
// event is kept or the thread cannot be started.
bool startDebugWatcher(const std::string& logPrefix);

// Waits for the watcher to end (it ends once the exit flag is raised). Does
// nothing when it was not started.
void joinDebugWatcher();
