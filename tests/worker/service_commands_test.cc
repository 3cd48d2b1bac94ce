// The service words and the watchdog, with the real programs: the Worker
// steers and resets a Monitor that keeps a stand-in service.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "PenwrightUtil/UserMutex.h"
#include "platform/named_event.h"
#include "platform/process.h"
#include "worker_program_fixture.h"

namespace {

using namespace std::chrono_literals;
using monitor_test::waitFor;
using worker_test::kMonitorFile;
using worker_test::WorkerProgramTest;

using ServiceCommandsTest = WorkerProgramTest;

// Without a Monitor running, the start word launches one instead of messaging it; the single run
// of `service` is the one that Monitor started.
TEST_F(ServiceCommandsTest, StartWithoutAMonitorStartsOneAndSendsNothing) {
  EXPECT_EQ(runWorker({"-start"}), 0);
  ASSERT_TRUE(waitFor([&] { return monitorAndServiceUp() && service->runs().size() == 1; }, 20s)) << sandbox.logText();
  EXPECT_EQ(workerLines("Command: -start"), 1u);
  EXPECT_EQ(workerLines("Send message"), 0u) << sandbox.logText();
}

TEST_F(ServiceCommandsTest, StartInAnyLetterCaseReachesTheRunningMonitor) {
  pid_t monitor = startMonitorAndWait();
  ASSERT_GT(monitor, 0) << sandbox.logText();

  // The upper-case word still arrives at the Monitor as the Start instruction.
  EXPECT_EQ(runWorker({"-START"}), 0);
  EXPECT_EQ(workerLines("Send message final result: Success"), 1u) << sandbox.logText();
  EXPECT_TRUE(waitFor([&] { return monitorLines("Receive COPYDATA message: PenwrightInstruction_Start") == 1; }, 10s))
      << sandbox.logText();
  // Still the one original Monitor: the start word did not launch another.
  EXPECT_EQ(running(kMonitorFile), std::vector<pid_t>{monitor});
}

TEST_F(ServiceCommandsTest, ResetEndsWatchdogMonitorAndServiceThenStartsMonitorAndAWatchdog) {
  pid_t monitor = startMonitorAndWait();
  ASSERT_GT(monitor, 0) << sandbox.logText();
  pid_t watchdog = startWatchdogAndWait();
  ASSERT_GT(watchdog, 0) << sandbox.logText();

  EXPECT_EQ(runWorker({"-reset"}), 0);
  // The watchdog was told to end, not killed: it leaves with 0 and no reset of its own.
  EXPECT_EQ(platform::waitProcess(watchdog, 10000), 0);
  // Only that the Monitor ended is checked, not how or with which code.
  EXPECT_NE(platform::waitProcess(monitor, 10000), platform::kStillActive);
  EXPECT_EQ(workerLines("Stop area"), 1u);
  EXPECT_EQ(workerLines("Reset complete"), 1u);
  // The reset was the Worker's own, not the watchdog's "not alive" path.
  EXPECT_EQ(workerLines("Monitor is NOT alive"), 0u);

  // Two runs of `service`: one by the first Monitor, one by the Monitor the reset started.
  ASSERT_TRUE(waitFor([&] { return monitorAndServiceUp() && service->runs().size() == 2; }, 20s)) << sandbox.logText();
  // The second lock success must come from a watchdog other than the one that was told to end.
  EXPECT_GT(waitForWatchdog(2, watchdog), 0) << sandbox.logText();
  EXPECT_EQ(runningWorkers("-watchdog").size(), 1u);
}

TEST_F(ServiceCommandsTest, TheWatchdogResetsTheSystemOnceTheMonitorIsGone) {
  pid_t monitor = startMonitorAndWait();
  ASSERT_GT(monitor, 0) << sandbox.logText();
  pid_t watchdog = startWatchdogAndWait();
  ASSERT_GT(watchdog, 0) << sandbox.logText();

  // At most one watchdog per user.
  EXPECT_EQ(runWorker({"-watchdog"}), 0);
  // The second watchdog fails to take the per-user lock, logs it and still exits with 0.
  EXPECT_EQ(workerLines("getMutexLock: Fail"), 1u);

  platform::killProcess(monitor);
  platform::waitProcess(monitor, 5000);
  // Killing the Monitor from outside leaves the watchdog to notice and reset, within 15 s.
  ASSERT_TRUE(waitFor([&] { return workerLines("Monitor is NOT alive") == 1; }, 15s)) << sandbox.logText();
  EXPECT_EQ(workerLines("Reset!"), 1u);
  EXPECT_EQ(platform::waitProcess(watchdog, 10000), 0);
  ASSERT_TRUE(waitFor([&] { return workerLines("Reset complete") == 1 && monitorAndServiceUp(); }, 20s))
      << sandbox.logText();
  EXPECT_GT(waitForWatchdog(2, watchdog), 0) << sandbox.logText();
  // A fresh Monitor process replaces the killed one.
  EXPECT_NE(running(kMonitorFile), std::vector<pid_t>{monitor});
}

TEST_F(ServiceCommandsTest, TheWatchdogSwitchesItsLoggingWithTheDebugModeEvent) {
  ASSERT_GT(startMonitorAndWait(), 0) << sandbox.logText();  // it makes the event
  ASSERT_GT(startWatchdogAndWait(), 0) << sandbox.logText();
  // The watchdog opened the debug-mode event that the Monitor made.
  EXPECT_EQ(workerLines("debugStatusUpdateEvent init failed."), 0u);
  std::unique_ptr<platform::NamedEvent> event = platform::openNamedEvent("ORBIXKESTRELPenwright_DEBUG_MODE");
  ASSERT_TRUE(event);

  // Each pulse toggles the watchdog's logging, first off, then back on.
  ASSERT_TRUE(event->pulse());
  EXPECT_TRUE(waitFor([&] { return workerLines("Log state: Disable") == 1; }, 10s)) << sandbox.logText();
  // The count of 2 includes an Enable line logged before the pulses.
  ASSERT_TRUE(event->pulse());
  // Back on with the watchdog's own line prefix.
  EXPECT_TRUE(waitFor([&] { return workerLines("Log state: Enable") == 2; }, 10s)) << sandbox.logText();
}

TEST_F(ServiceCommandsTest, AServiceWordWaitsForTheCommandLockAndGivesUpAfterElevenTries) {
  // The test holds the Worker's command lock itself, so the service word below cannot take it.
  UserMutex held = lockUserMutex(u"PenwrightWorker", 0);
  ASSERT_TRUE(held);
  // Giving up on the lock still ends the Worker with 0.
  EXPECT_EQ(runWorker({"-allstop"}), 0);
  EXPECT_EQ(workerLines("Get mutex lock time out"), 1u) << sandbox.logText();
  EXPECT_EQ(workerLines("Stop area"), 0u);
  unlockUserMutex(std::move(held));
}

TEST_F(ServiceCommandsTest, AServiceWordGoesOnOnceTheCommandLockIsFree) {
  UserMutex held = lockUserMutex(u"PenwrightWorker", 0);
  ASSERT_TRUE(held);
  // Started without waiting, so the test can free the lock while the Worker is still trying.
  pid_t worker = startWorker({"-AllStop"});
  ASSERT_TRUE(waitFor([&] { return workerLines("Command: -AllStop") == 1; }, 10s)) << sandbox.logText();
  // A second's pause shows the command has not run while the lock is held.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(workerLines("Stop area"), 0u);  // still waiting for the lock
  unlockUserMutex(std::move(held));
  // Once the lock is free, the Worker takes it and finishes the stop within 30 s.
  EXPECT_EQ(platform::waitProcess(worker, 30000), 0);
  EXPECT_EQ(workerLines("Stop area"), 1u) << sandbox.logText();
  EXPECT_EQ(workerLines("Get mutex lock time out"), 0u);
}

}  // namespace
