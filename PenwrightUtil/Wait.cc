#include "PenwrightUtil/Wait.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

std::mutex waitLock;
std::condition_variable waitCondition;
std::atomic<bool> exitFlag{false};

}  // namespace

void interruptibleWait(uint32_t milliseconds) {
  std::unique_lock<std::mutex> lock(waitLock);
  if (exitFlag.load() || milliseconds == 0) return;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // The predicate keeps a spurious wake-up from ending the wait early; the only
  // real signal is the exit flag.
  waitCondition.wait_until(lock, deadline, [] { return exitFlag.load(); });
}

void wakeAllWaits() {
  {
    std::lock_guard<std::mutex> lock(waitLock);
    exitFlag.store(true);
  }
  waitCondition.notify_all();
}

bool exitFlagIsSet() { return exitFlag.load(); }
