// The watchdog: one per user, it watches the Monitor and resets the system
// once the Monitor has gone. A Suicide instruction on its channel ends it.
#pragma once

#include <string>

namespace worker {

// Runs until the Monitor is gone (then "-reset" is started) or the exit flag
// is raised. logTag is the run's line prefix, used when the debug mode turns
// logging on again.
void runWatchdog(const std::string& logTag);

}  // namespace worker
