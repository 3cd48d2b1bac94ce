// A background loop of the Monitor: it ends when the process-wide exit flag
// is raised (every pause ends at once then) or when its owner asks it to.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace monitor {

class LoopThread {
 public:
  LoopThread() = default;
  ~LoopThread() { end(); }
  LoopThread(const LoopThread&) = delete;
  LoopThread& operator=(const LoopThread&) = delete;

  // Runs body on a new thread, once; body is expected to loop while !ending().
  // An exception that leaves body is logged as "exception occurred: ".
  void start(std::function<void()> body);
  bool started() const { return thread_.joinable(); }
  // Asks the loop to end and joins it.
  void end();
  // Joins without asking (after the exit flag was raised).
  void join();

  bool ending() const;
  // An interruptible pause: ends early when the loop is ending.
  void pause(uint32_t milliseconds) const;

 private:
  std::thread thread_;
  std::atomic<bool> endRequested_{false};
};

}  // namespace monitor
