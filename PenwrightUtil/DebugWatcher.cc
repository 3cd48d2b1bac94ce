#include "PenwrightUtil/DebugWatcher.h"

#include <atomic>
#include <string>
#include <thread>

#include "PenwrightUtil/DebugEvent.h"
#include "PenwrightUtil/Log.h"
#include "PenwrightUtil/Wait.h"

namespace {

constexpr uint32_t kWaitStepMs = 100;

std::atomic<bool> logOn{false};
std::thread watcher;

void toggleLogging(const std::string& logPrefix) {
  if (!logOn.load()) {
    // Logging turns on only when the ini is there again; the flag is set in
    // either case, so the next pulse turns it off.
    setLog(logPrefix.c_str());
    logOn.store(true);
  } else {
    logOff();
    logOn.store(false);
  }
}

void watch(platform::NamedEvent* event, std::string logPrefix) {
  while (!exitFlagIsSet()) {
    try {
      if (event->wait(kWaitStepMs)) toggleLogging(logPrefix);
    } catch (...) {
      // A failed wait is retried at the next step; the watcher must outlive it.
      interruptibleWait(kWaitStepMs);
    }
  }
}

}  // namespace

void setLogOnFlag(bool on) { logOn.store(on); }

bool logOnFlag() { return logOn.load(); }

bool startDebugWatcher(const std::string& logPrefix) {
  platform::NamedEvent* event = debugModeEvent();
  if (event == nullptr || watcher.joinable()) return false;
  try {
    watcher = std::thread(watch, event, logPrefix);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

void joinDebugWatcher() {
  if (watcher.joinable()) watcher.join();
}
