// Helpers of the Monitor's tests: a keyboard the test presses, the service
// stand-in copied into a sandbox under a name of its own, and polling.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/key_state.h"

namespace monitor_test {

// Waits up to timeout for condition, looking every 20 ms.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// Keys held down or tapped by the test. A tap is reported once, like a quick
// press between two polls on a real keyboard.
class FakeKeyboard {
 public:
  void hold(uint32_t key);
  void release(uint32_t key);
  // Taps key and waits until a watcher has seen it.
  bool tap(uint32_t key);
  int polls() const;
  bool isDown(uint32_t key);

 private:
  mutable std::mutex lock_;
  std::set<uint32_t> down_;
  std::set<uint32_t> tapped_;
  int polls_ = 0;
};

// A KeyboardState that reads a FakeKeyboard the test owns.
class FakeKeyboardState : public platform::KeyboardState {
 public:
  explicit FakeKeyboardState(FakeKeyboard& keys) : keys_(keys) {}
  bool isDown(uint32_t virtualKey) override { return keys_.isDown(virtualKey); }

 private:
  FakeKeyboard& keys_;
};

// The stand-in service, copied to <folder>/<fileName>.
class StandIn {
 public:
  StandIn(const std::string& folder, const std::string& fileName);
  const std::string& path() const { return path_; }
  // The name the suite looks it up and addresses it by.
  std::string wireName() const { return fileName_ + ".exe"; }
  void plan(const std::vector<std::string>& steps) const;
  struct Run {
    std::string argument;
    long long startedMs = 0;
  };
  std::vector<Run> runs() const;
  // Lets a "wait" run end with 0.
  void letRunEnd() const;
  // True while a process of this file runs.
  bool running() const;
  // Kills every running copy (a test's last word).
  void killAll() const;

 private:
  std::string path_;
  std::string fileName_;
};

}  // namespace monitor_test
