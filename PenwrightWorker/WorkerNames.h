// Fixed names the Worker uses: its own name towards the other programs, its
// locks, and the files of the suite's programs beside it.
#pragma once

namespace worker {

// From name of the Worker's messages, and the lock serialising service commands.
inline constexpr const char* kWorkerName = "PenwrightWorker";
inline constexpr const char16_t* kCommandLockName = u"PenwrightWorker";

// At most one watchdog per user.
inline constexpr const char16_t* kWatchdogLockName = u"ORBIXKESTRELPenwrightWatchdog";

// The Monitor's single-instance lock: held while a Monitor runs.
inline constexpr const char16_t* kMonitorInstanceLockName = u"ORBIXKESTRELPenwrightMonitor.exe";

// The programs' files in the Worker's folder (their wire names end in ".exe").
inline constexpr const char* kMonitorFile = "ORBIXKESTRELPenwrightMonitor";
inline constexpr const char* kWorkerFile = "ORBIXKESTRELPenwrightWorker";

// The line prefix of every run: "PenwrightWorker-" and the run's id.
inline constexpr const char* kLogTagPrefix = "PenwrightWorker-";

}  // namespace worker
