// The Keeper with the Monitor's message channel: session lock and unlock,
// delivered the way the desktop session reports them, put it to sleep and wake
// it again. The channel and the exit flag exist once per process, so this
// program holds this one test.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "PenwrightMonitor/Keeper.h"
#include "PenwrightUtil/MessageChannel.h"
#include "PenwrightUtil/Wait.h"
#include "monitor_test_support.h"
#include "test_sandbox.h"

namespace {

using namespace std::chrono_literals;
using monitor_test::StandIn;
using monitor_test::waitFor;

class NoIndications : public monitor::KeeperEvents {
 public:
  void serviceStarted() override {}
  void serviceStopped() override {}
};

// Stands in for the logind subscription: the test calls deliver itself.
class InjectedFeed : public SessionEventFeed {};

std::mutex deliverLock;
std::function<void(int)> deliverEvent;

void inject(int code) {
  std::lock_guard<std::mutex> guard(deliverLock);
  if (deliverEvent) deliverEvent(code);
}

TEST(KeeperSession, LockPutsItToSleepAfterThePauseAndUnlockStartsTheServiceWithAttemptZero) {
  penwright_test::TestSandbox sandbox({.tag = "session", .logName = std::string("session")});
  ASSERT_TRUE(sandbox.startLog("SessionTest"));
  StandIn standIn(sandbox.path("bin"), "pwsess-" + sandbox.root().substr(sandbox.root().size() - 6));
  standIn.plan({"wait", "sleep"});
  setSessionEventStarter([](std::function<void(int)> deliver) -> std::unique_ptr<SessionEventFeed> {
    std::lock_guard<std::mutex> guard(deliverLock);
    deliverEvent = std::move(deliver);
    return std::make_unique<InjectedFeed>();
  });

  NoIndications indications;
  monitor::KeeperOptions options;
  options.programPath = standIn.path();
  options.programName = standIn.wireName();
  monitor::Keeper keeper(options, indications);
  keeper.start();
  ASSERT_TRUE(waitFor([&] { return standIn.running(); }, 10s));
  ASSERT_TRUE(waitFor(
      [] {
        std::lock_guard<std::mutex> guard(deliverLock);
        return static_cast<bool>(deliverEvent);
      },
      10s));

  inject(kSessionLock);
  ASSERT_TRUE(waitFor([&] { return keeper.switchedOutFlag().load() == 1; }, 5s));
  standIn.letRunEnd();  // the service ends itself on lock
  ASSERT_TRUE(waitFor([&] { return sandbox.logCount("Detect user switch out event, into sleep mode") == 1; }, 10s));
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(standIn.runs().size(), 1u);

  inject(kSessionUnlock);
  ASSERT_TRUE(waitFor([&] { return standIn.runs().size() == 2; }, 10s));
  EXPECT_EQ(standIn.runs()[1].argument, "0");
  EXPECT_EQ(sandbox.logCount("Receive windows lock signal"), 1u);
  EXPECT_EQ(sandbox.logCount("Receive windows unlock signal"), 1u);

  keeper.stopFunction();
  EXPECT_FALSE(standIn.running());
  wakeAllWaits();
  keeper.join();
  standIn.killAll();
}

}  // namespace
