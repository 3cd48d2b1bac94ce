#include "PenwrightWorker/Watchdog.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <utility>

#include "PenwrightUtil/DebugEvent.h"
#include "PenwrightUtil/DebugWatcher.h"
#include "PenwrightUtil/Log.h"
#include "PenwrightUtil/MessageChannel.h"
#include "PenwrightUtil/UserMutex.h"
#include "PenwrightUtil/Wait.h"
#include "PenwrightWorker/ProgramStart.h"
#include "PenwrightWorker/WorkerNames.h"

namespace worker {
namespace {

constexpr uint32_t kWatchdogLockTimeoutMs = 500;
constexpr uint32_t kLookIntervalMs = 1000;

// Nothing reads it: registering it only keeps a locked or disconnected
// session from ending the watchdog.
std::atomic<uint8_t> sessionAway{0};

// True once the Monitor's single-instance lock is free, i.e. no Monitor runs.
bool monitorGone() {
  UserMutex instance = lockUserMutex(kMonitorInstanceLockName, 0);
  if (!instance) return false;
  // Held only for the look: a Monitor starting now must get it.
  unlockUserMutex(std::move(instance));
  return true;
}

void watchMonitor() {
  while (!exitFlagIsSet()) {
    // Waiting first gives a Monitor started just before us time to take its lock.
    interruptibleWait(kLookIntervalMs);
    if (exitFlagIsSet() || !monitorGone()) continue;
    logNormal("Monitor is NOT alive", "");
    logNormal("Reset!", "");
    startReset();
    return;
  }
}

}  // namespace

void runWatchdog(const std::string& logTag) {
  setLogOnFlag(logIsOn());
  if (openDebugModeEvent()) {
    startDebugWatcher(logTag);
  } else {
    logError("debugStatusUpdateEvent init failed.", "");
  }

  UserMutex watchdogLock = lockUserMutex(kWatchdogLockName, kWatchdogLockTimeoutMs);
  if (!watchdogLock) {
    logError("getMutexLock: ", "Fail");
  } else {
    logNormal("getMutexLock: ", "Success");
    setSessionAwayFlag(&sessionAway);
    try {
      startMessageReceivers(kWatchdogChannel);
      watchMonitor();
    } catch (const std::exception& error) {
      // The threads below must still be ended, or the program would abort.
      logError("exception occurred: ", error.what());
    }
  }

  wakeAllWaits();
  joinDebugWatcher();
  stopMessageReceivers();
  unlockUserMutex(std::move(watchdogLock));
}

}  // namespace worker
