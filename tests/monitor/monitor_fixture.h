// A Monitor with the headless shell in a sandbox, its Keeper pointed at a
// stand-in service, and the shell's loop running on a thread of its own.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "PenwrightMonitor/HeadlessShell.h"
#include "PenwrightMonitor/Monitor.h"
#include "monitor_test_support.h"
#include "test_sandbox.h"

namespace monitor_test {

class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Without the test log, the log goes where the Monitor's own debug mode sends it.
  virtual bool useTestLog() const { return true; }
  // Runs the Monitor's start-up and the window creation, then the shell's loop.
  void startMonitor();
  // Runs task on the shell's loop and waits for it.
  void onLoop(const std::function<void()>& task);
  std::string dataFile(const std::string& name) const;
  std::string aboutText() const;

  std::unique_ptr<penwright_test::TestSandbox> sandbox;
  std::unique_ptr<StandIn> standIn;
  monitor::HeadlessShell shell{monitor::HeadlessOptions{.keepMessageBoxesOpen = true}};
  FakeKeyboard keyboard;
  std::vector<std::string> capturedPaths() const;
  std::atomic<bool> captureWorks{true};
  std::unique_ptr<monitor::Monitor> monitor;
  std::thread loop;

 private:
  mutable std::mutex captureLock_;
  std::vector<std::string> captures_;
};

}  // namespace monitor_test
