// A sandbox laid out as installed for the Worker's program tests: the Worker,
// a Monitor without a display and a stand-in service in the program folder,
// each a copy, so that everything the Worker finds, starts and ends by name is
// ours. The tests run under the ports resource lock, since the Worker ends
// programs of these names for the whole user.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "monitor_test_support.h"
#include "test_sandbox.h"

namespace worker_test {

inline constexpr const char* kWorkerFile = "ORBIXKESTRELPenwrightWorker";
inline constexpr const char* kMonitorFile = "ORBIXKESTRELPenwrightMonitor";
inline constexpr const char* kServiceFile = "ORBIXKESTRELPenwrightMain";

class WorkerProgramTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string programPath(const char* file) const { return programFolder + "/" + file; }

  // Starts the Worker copy with these words (the program joins them with blanks).
  pid_t startWorker(const std::vector<std::string>& words);
  // Runs it and waits for its end; the exit code, or kStillActive.
  int runWorker(const std::vector<std::string>& words, uint32_t timeoutMs = 60000);
  pid_t startMonitor();
  // Starts a Monitor and waits until it and the service it starts are up;
  // its pid, or -1.
  pid_t startMonitorAndWait();
  // Starts a watchdog and waits until it holds its lock; its pid, or -1.
  pid_t startWatchdogAndWait();

  // Running processes of the program folder's copy of file.
  std::vector<pid_t> running(const char* file) const;
  // The running Worker copies whose command line holds word.
  std::vector<pid_t> runningWorkers(const std::string& word) const;
  // One Monitor with its window up and the service it keeps running.
  bool monitorAndServiceUp() const;
  // Waits until the lockedRuns-th watchdog has taken its lock and runs (one
  // other than other); its pid, or -1.
  pid_t waitForWatchdog(size_t lockedRuns, pid_t other = -1);

  // Lines of the Worker's or the Monitor's runs that contain text.
  size_t workerLines(const std::string& text) const { return linesOf("[PenwrightWorker-", text); }
  size_t monitorLines(const std::string& text) const { return linesOf("[PenwrightMonitor-", text); }

  penwright_test::TestSandbox sandbox{{.tag = "workerprog", .logName = std::string("worker")}};
  std::string programFolder;
  std::unique_ptr<monitor_test::StandIn> service;

 private:
  size_t linesOf(const std::string& program, const std::string& text) const;
  std::vector<pid_t> children_;
};

}  // namespace worker_test
