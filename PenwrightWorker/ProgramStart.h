// Starting the suite's programs that live in the Worker's own folder: by full
// path (never searched for elsewhere), without a shell and without waiting.
#pragma once

namespace worker {

// "ORBIXKESTRELPenwrightMonitor.exe".
void startMonitor();

// "ORBIXKESTRELPenwrightWorker.exe -watchdog".
void startWatchdog();

// "ORBIXKESTRELPenwrightWorker.exe -reset".
void startReset();

}  // namespace worker
