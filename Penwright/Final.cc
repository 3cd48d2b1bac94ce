#include "Penwright/Final.h"

#include <atomic>

#include "PenwrightSession/PenwrightSession.h"
#include "PenwrightUtil/Log.h"
#include "PenwrightUtil/Wait.h"

namespace {

std::atomic<bool> stopFlag{false};

}  // namespace

void PenwrightFinal() {
  // Runs on control-messaging threads as well: nothing may escape, and the
  // flags must go up even when the release failed.
  try {
    releaseAllSessions();
    logNormal("[PenwrightFinal] ", "Release adapters success");
  } catch (...) {
    logError("[PenwrightFinal] ", "Release adapters failed");
  }
  stopFlag.store(true);
  wakeAllWaits();
  logNormal("[PenwrightFinal] ", "Ready to suicide");
}

bool stopFlagIsSet() { return stopFlag.load(); }
