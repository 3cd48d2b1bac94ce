#include "PenwrightSession/TopWindow.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "PenwrightUtil/Log.h"
#include "PenwrightUtil/Text.h"
#include "platform/process.h"

namespace {

constexpr size_t kInitialCapacity = 256;
constexpr auto kTick = std::chrono::milliseconds(300);
constexpr size_t kTitleLimit = 512;  // characters of a title read

enum Phase : int32_t { kPhaseIdle = 0, kPhaseSnapshot = 1, kPhaseRaising = 2 };

struct Raising {
  // Start..Stop bracket: a second user waits until the first one stopped.
  std::mutex ownerMutex;
  std::condition_variable ownerFree;
  bool owned = false;

  // Stop flag and its wake-up, so Stop does not wait out a tick.
  std::mutex stopMutex;
  std::condition_variable stopSignal;
  bool stop = false;

  uint32_t targetProcess = 0;
  bool allProcesses = false;
  std::atomic<int32_t> phase{kPhaseIdle};
  std::vector<platform::WindowHandle> windows;  // every window seen since Start
  std::atomic<size_t> capacity{kInitialCapacity};  // kept across uses once grown
  std::unique_ptr<platform::TopWindows> desktop;
  std::thread thread;

  std::mutex sourceMutex;
  std::function<std::unique_ptr<platform::TopWindows>()> source;
};

Raising& raising() {
  static Raising instance;
  return instance;
}

bool stopRequested(Raising& r) {
  std::lock_guard guard(r.stopMutex);
  return r.stop;
}

// The input-method helper windows every program owns; raising them would only
// get in the way.
bool isInputMethodWindow(const std::string& title) { return title == "MSCTFIME UI" || title == "Default IME"; }

// The target's own windows and those of its descendants: the component's
// dialogs (PIN entry, file choice) run as child processes of the service.
bool belongsToTarget(const Raising& r, uint32_t processId) {
  if (processId == r.targetProcess) return true;
  if (processId == 0 || r.targetProcess == 0) return false;
  return platform::isDescendantOf(static_cast<pid_t>(processId), static_cast<pid_t>(r.targetProcess));
}

// One top-level window. False ends the enumeration.
bool visit(Raising& r, platform::WindowHandle window, uint32_t processId) {
  if (!r.allProcesses && !belongsToTarget(r, processId)) return true;
  bool raisingPhase = r.phase.load() == kPhaseRaising;
  if (raisingPhase && std::find(r.windows.begin(), r.windows.end(), window) != r.windows.end()) return true;
  if (r.windows.size() >= r.capacity.load()) {
    size_t grown = r.capacity.load() * 2;
    try {
      r.windows.reserve(grown);
    } catch (const std::bad_alloc&) {
      logError("Resizing WNDListSize failed", "");
      return false;
    }
    r.capacity = grown;
    logNormalNumber("Resize WNDListSize to ", static_cast<int32_t>(grown));
  }
  if (raisingPhase) {
    std::string title = r.desktop->title(window);
    std::u16string wide = utf8ToUtf16(title);
    if (wide.size() > kTitleLimit) wide.resize(kTitleLimit);
    if (!isInputMethodWindow(title)) {
      logNormalWide("Set UI top: ", wide.c_str());
      r.desktop->makeTopMost(window);
      logNormal("Set UI top: ", "Complete");
    }
  }
  r.windows.push_back(window);
  return true;
}

void enumerateWindows(Raising& r) {
  try {
    r.desktop->enumerate([&r](platform::WindowHandle window, uint32_t processId) {
      if (r.phase.load() == kPhaseRaising && stopRequested(r)) return false;
      return visit(r, window, processId);
    });
  } catch (const std::exception& error) {
    // A failing look at the desktop must not end the service.
    logWarning("Set UI top exception: ", error.what());
  } catch (...) {
    logWarning("Set UI top exception: ", "unknown");
  }
}

void raisingLoop(Raising& r) {
  r.phase.store(kPhaseRaising);
  for (;;) {
    {
      std::unique_lock guard(r.stopMutex);
      if (r.stopSignal.wait_for(guard, kTick, [&r] { return r.stop; })) return;
    }
    enumerateWindows(r);
    if (stopRequested(r)) return;
  }
}

std::unique_ptr<platform::TopWindows> openDesktop(Raising& r) {
  std::lock_guard guard(r.sourceMutex);
  return r.source ? r.source() : platform::openTopWindows();
}

}  // namespace

void startTopWindowRaising(uint32_t processId, bool allProcesses) {
  Raising& r = raising();
  {
    std::unique_lock guard(r.ownerMutex);
    r.ownerFree.wait(guard, [&r] { return !r.owned; });
    r.owned = true;
  }
  try {
    r.targetProcess = processId;
    r.allProcesses = allProcesses;
    r.windows.clear();
    r.windows.reserve(r.capacity.load());
    r.phase.store(kPhaseSnapshot);
    r.desktop = openDesktop(r);
    if (r.desktop) enumerateWindows(r);
    {
      std::lock_guard guard(r.stopMutex);
      r.stop = false;
    }
    if (r.desktop) r.thread = std::thread(raisingLoop, std::ref(r));
  } catch (const std::exception& error) {
    // Without the thread the call simply runs without raising.
    logWarning("Set UI top exception: ", error.what());
  }
}

void stopTopWindowRaising() {
  Raising& r = raising();
  {
    std::lock_guard guard(r.ownerMutex);
    if (!r.owned) return;
  }
  {
    std::lock_guard guard(r.stopMutex);
    r.stop = true;
  }
  r.stopSignal.notify_all();
  if (r.thread.joinable()) r.thread.join();
  r.allProcesses = false;
  r.phase.store(kPhaseIdle);
  r.windows.clear();
  r.windows.shrink_to_fit();
  r.desktop.reset();
  {
    std::lock_guard guard(r.ownerMutex);
    r.owned = false;
  }
  r.ownerFree.notify_one();
}

void setTopWindowSource(std::function<std::unique_ptr<platform::TopWindows>()> source) {
  Raising& r = raising();
  std::lock_guard guard(r.sourceMutex);
  r.source = std::move(source);
}

size_t topWindowListCapacity() {
  return raising().capacity.load();
}
