// The Keeper against stand-in service programs: start arguments, the growing
// pauses after crashes, the attempt limit, clean exits, stop and restart.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "PenwrightMonitor/Keeper.h"
#include "monitor_test_support.h"
#include "test_sandbox.h"

namespace {

using namespace std::chrono_literals;
using monitor::Keeper;
using monitor::KeeperState;
using monitor_test::StandIn;
using monitor_test::waitFor;

// Counts the Keeper's start and stop events. The keeper pointer is set after construction, so
// serviceStarted checks it for null.
class Indications : public monitor::KeeperEvents {
 public:
  Keeper* keeper = nullptr;
  std::atomic<int> started{0};
  std::atomic<int> stopped{0};
  std::atomic<int> restartedStarts{0};
  void serviceStarted() override {
    ++started;
    // Taking the flag clears it. A start that follows a restart is therefore counted once, and
    // restartingFlag reads false afterwards.
    if (keeper != nullptr && keeper->takeRestartingFlag()) ++restartedStarts;
  }
  void serviceStopped() override { ++stopped; }
};

class KeeperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(sandbox.root().empty());
    ASSERT_TRUE(sandbox.startLog("KeeperTest"));
    // A name of its own: the Keeper ends every process of its service's name.
    std::string suffix = sandbox.root().substr(sandbox.root().size() - 6);
    standIn = std::make_unique<StandIn>(sandbox.path("bin"), "pwkeep-" + suffix);
  }
  void TearDown() override {
    if (keeper) keeper->end();
    if (standIn) standIn->killAll();
  }
  void startKeeper() {
    monitor::KeeperOptions options;
    options.programPath = standIn->path();
    options.programName = standIn->wireName();
    // With the message channel off, the Keeper ends the service only by terminating it, with no
    // control message.
    options.useMessageChannel = false;
    keeper = std::make_unique<Keeper>(options, indications);
    // Set before start so that the first started event can already reach the Keeper.
    indications.keeper = keeper.get();
    keeper->start();
  }
  std::vector<std::string> arguments() const {
    std::vector<std::string> out;
    for (const StandIn::Run& run : standIn->runs()) out.push_back(run.argument);
    return out;
  }

  penwright_test::TestSandbox sandbox{{.tag = "keeper", .logName = std::string("keeper")}};
  std::unique_ptr<StandIn> standIn;
  Indications indications;
  std::unique_ptr<Keeper> keeper;
};

TEST_F(KeeperTest, FiveCrashesInARowStartWithAttempts0To4AndGrowingPausesThenStop) {
  // A single plan entry, so every run of the StandIn program crashes.
  standIn->plan({"crash"});
  startKeeper();
  ASSERT_TRUE(waitFor([&] { return sandbox.logCount("Restart main program too many times, shutdown Keeper") > 0; },
                      40s));
  EXPECT_EQ(keeper->state(), KeeperState::kStopped);
  std::this_thread::sleep_for(700ms);  // nothing starts any more
  std::vector<StandIn::Run> runs = standIn->runs();
  ASSERT_EQ(runs.size(), 5u);
  // The pause before each of the four restarts. A gap must be at least the pause plus 50 ms and at
  // most the pause plus 2500 ms.
  const long long pauses[] = {500, 1000, 2000, 3500};
  // Each start passes its attempt number, 0 to 4, as the argument.
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(runs[i].argument, std::to_string(i));
  for (size_t i = 0; i + 1 < runs.size(); ++i) {
    long long gap = runs[i + 1].startedMs - runs[i].startedMs;
    // The pause plus the 100 ms step, with room for a slow machine.
    EXPECT_GE(gap, pauses[i] + 50) << "after start " << i;
    EXPECT_LE(gap, pauses[i] + 2500) << "after start " << i;
  }
  // Each crash is logged with exit status -11, and each run raises exactly one started and one
  // stopped event.
  EXPECT_EQ(sandbox.logCount("Penwright error: -11"), 5u);
  EXPECT_EQ(indications.started.load(), 5);
  EXPECT_EQ(indications.stopped.load(), 5);
}

TEST_F(KeeperTest, PositiveExitCodeStopsKeepingTheService) {
  standIn->plan({"exit2"});
  startKeeper();
  ASSERT_TRUE(waitFor([&] { return keeper->state() == KeeperState::kStopped && indications.stopped > 0; }, 10s));
  // Waiting past the first pause shows that no second start follows a positive exit code.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(arguments(), std::vector<std::string>{"0"});
  EXPECT_EQ(sandbox.logCount("Penwright error: 2"), 1u);

  // Start sets it running again, and a start follows at once with attempt 0.
  keeper->startFunction();
  ASSERT_TRUE(waitFor([&] { return standIn->runs().size() == 2; }, 5s));
  EXPECT_EQ(arguments(), (std::vector<std::string>{"0", "0"}));
}

TEST_F(KeeperTest, CleanExitStartsAgainWithAttemptOneAfterHalfASecond) {
  standIn->plan({"exit0", "sleep"});
  startKeeper();
  ASSERT_TRUE(waitFor([&] { return standIn->runs().size() == 2; }, 10s));
  std::vector<StandIn::Run> runs = standIn->runs();
  EXPECT_EQ(arguments(), (std::vector<std::string>{"0", "1"}));
  long long gap = runs[1].startedMs - runs[0].startedMs;
  // A clean exit waits the first 500 ms pause plus the 100 ms step, so a gap under 550 ms would
  // mean no pause.
  EXPECT_GE(gap, 550);
  EXPECT_LE(gap, 3000);
  EXPECT_EQ(keeper->state(), KeeperState::kRunning);
}

TEST_F(KeeperTest, StopEndsTheServiceAndASecondStopDoesNothing) {
  standIn->plan({"sleep"});
  startKeeper();
  ASSERT_TRUE(waitFor([&] { return standIn->running(); }, 10s));
  keeper->stopFunction();
  EXPECT_EQ(keeper->state(), KeeperState::kStopped);
  EXPECT_FALSE(standIn->running());
  ASSERT_TRUE(waitFor([&] { return indications.stopped > 0; }, 5s));
  // The log lines of the first stop are counted here. A second stop must add none of either kind.
  size_t sends = sandbox.logCount("Send message mode: ");
  size_t kills = sandbox.logCount("shutdown state: ");
  EXPECT_EQ(sandbox.logCount("shutdown state: Success"), kills);

  keeper->stopFunction();
  EXPECT_EQ(sandbox.logCount("Send message mode: "), sends);
  EXPECT_EQ(sandbox.logCount("shutdown state: "), kills);
  // Any start after the stop would appear as a second run within this wait.
  std::this_thread::sleep_for(800ms);
  EXPECT_EQ(standIn->runs().size(), 1u);
}

TEST_F(KeeperTest, RestartEndsTheServiceAndStartsItAgainWithAttemptZero) {
  standIn->plan({"sleep"});
  startKeeper();
  ASSERT_TRUE(waitFor([&] { return standIn->running(); }, 10s));
  keeper->restartFunction();
  // The state reads kRestarting as soon as restartFunction returns, before the new run starts.
  EXPECT_EQ(keeper->state(), KeeperState::kRestarting);
  ASSERT_TRUE(waitFor([&] { return standIn->runs().size() == 2 && standIn->running(); }, 10s));
  EXPECT_EQ(arguments(), (std::vector<std::string>{"0", "0"}));
  // The next started indication reports the restart, once.
  EXPECT_EQ(indications.restartedStarts.load(), 1);
  EXPECT_FALSE(keeper->restartingFlag());
}

TEST_F(KeeperTest, SleepsWhileTheSessionIsAwayAndStartsAgainWithAttemptZero) {
  standIn->plan({"wait", "sleep"});
  startKeeper();
  ASSERT_TRUE(waitFor([&] { return standIn->running(); }, 10s));
  // The session locks: the receiver sets the flag and the service ends itself.
  keeper->switchedOutFlag().store(1);
  standIn->letRunEnd();
  ASSERT_TRUE(waitFor([&] { return sandbox.logCount("Detect user switch out event, into sleep mode") > 0; }, 10s));
  // Long enough for at least the first pause. While the flag is set, no new run may start.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(standIn->runs().size(), 1u);

  // Clearing the flag wakes the Keeper, and the next start uses attempt 0.
  keeper->switchedOutFlag().store(0);
  ASSERT_TRUE(waitFor([&] { return standIn->runs().size() == 2; }, 10s));
  EXPECT_EQ(arguments(), (std::vector<std::string>{"0", "0"}));
}

TEST_F(KeeperTest, AMissingServiceCountsAsACrash) {
  monitor::KeeperOptions options;
  options.programPath = sandbox.path("bin/not-there");
  options.programName = "not-there.exe";
  options.useMessageChannel = false;
  keeper = std::make_unique<Keeper>(options, indications);
  keeper->start();
  // Two failed starts show that a program that cannot start is retried like a crash, logged as -1,
  // and the Keeper stays kRunning.
  ASSERT_TRUE(waitFor([&] { return sandbox.logCount("Penwright error: -1") >= 2; }, 10s));
  EXPECT_EQ(keeper->state(), KeeperState::kRunning);
}

}  // namespace
