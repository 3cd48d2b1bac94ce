#include "PenwrightMonitor/LoopThread.h"

#include <algorithm>
#include <exception>

#include "PenwrightUtil/Log.h"
#include "PenwrightUtil/Wait.h"

namespace monitor {

namespace {

// The owner's end request is looked at this often during a pause; the exit
// flag ends a pause at once.
constexpr uint32_t kPauseSliceMs = 50;

}  // namespace

void LoopThread::start(std::function<void()> body) {
  if (thread_.joinable()) return;
  thread_ = std::thread([body = std::move(body)] {
    try {
      body();
    } catch (const std::exception& error) {
      logError("exception occurred: ", error.what());
    } catch (...) {
      logError("exception occurred: ", "unknown exception");
    }
  });
}

void LoopThread::end() {
  endRequested_.store(true);
  join();
}

void LoopThread::join() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool LoopThread::ending() const { return exitFlagIsSet() || endRequested_.load(); }

void LoopThread::pause(uint32_t milliseconds) const {
  while (milliseconds > 0 && !ending()) {
    uint32_t slice = std::min(milliseconds, kPauseSliceMs);
    interruptibleWait(slice);
    milliseconds -= slice;
  }
}

}  // namespace monitor
