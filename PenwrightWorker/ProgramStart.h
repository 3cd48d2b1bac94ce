// Starting programs without a shell and without waiting; the suite's own
// programs by full path in the Worker's folder (never searched for elsewhere).
#pragma once

#include <string>
#include <vector>

namespace worker {

// Starts argv (argv[0] the program) without a shell and without waiting; an
// Error line when it cannot be started.
void startWithoutWaiting(const std::vector<std::u16string>& argv);

// "ORBIXKESTRELPenwrightMonitor.exe".
void startMonitor();

// "ORBIXKESTRELPenwrightWorker.exe -watchdog".
void startWatchdog();

// "ORBIXKESTRELPenwrightWorker.exe -reset".
void startReset();

}  // namespace worker
