// One-call set-up of the crash handler for a program: install the handler and
// queue one dump callback (with the fault information).
#pragma once

#include <string>

// Dumps prefix + seconds + ".dmp" into folder, keeping the newest keepCount.
// An empty folder, or one that does not exist when the crash comes, means no
// dump. Throws std::runtime_error when the handler cannot be set up.
void installServiceCrashHandler(const std::string& prefix, const std::string& folder, int keepCount);

// The service's set-up: prefix "ORBIXKESTRELPenwright", the user's ~/tmp (the
// stand-in of "C:\tmp"; it exists only if the user made it), keep 3.
void installServiceCrashHandler();
