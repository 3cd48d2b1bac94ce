// Requests on several listener threads: a release waits for a call running in
// the same session, and other sessions are not held up by it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "PenwrightSession/PenwrightSession.h"
#include "PenwrightSession/SessionTable.h"
#include "session_sandbox.h"

using namespace sessiontest;

namespace {

class Concurrency : public SessionSandbox {
 protected:
  bool fixtureSaid(const std::string& line) {
    auto lines = fixtureLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  // Waits (at most 10 s) until the fixture wrote line.
  bool waitForFixture(const std::string& line) {
    for (int i = 0; i < 1000; ++i) {
      if (fixtureSaid(line)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

TEST_F(Concurrency, ReleaseWaitsForTheRunningCall) {
  std::string id = openEcho();
  std::string answer;
  std::thread caller([&] { answer = call({{"SessionId", id}, {"FunctionName", "Sleep500"}}); });
  ASSERT_TRUE(waitForFixture("enter Sleep500"));
  ASSERT_FALSE(fixtureSaid("leave Sleep500")) << "the call ended before the release was asked for";

  EXPECT_EQ(call({{"SessionId", id}, {"FunctionName", "PenwrightForceRelease"}}), "<none>");
  caller.join();
  EXPECT_EQ(answer, "Sleep500");
  // The library was told to release (and then unloaded) only after the call returned.
  EXPECT_EQ(fixtureLines(), (std::vector<std::string>{"enter Sleep500", "leave Sleep500", "Penwright_Release -3 true"}));
}

// Two listeners carrying requests of one session at once: the second call
// into the session's adapter copy starts only after the first returned.
TEST_F(Concurrency, CallsIntoOneSessionDoNotOverlap) {
  std::string id = openEcho();
  std::string first, second;
  std::thread a([&] { first = call({{"SessionId", id}, {"FunctionName", "Sleep300"}}); });
  ASSERT_TRUE(waitForFixture("enter Sleep300"));
  std::thread b([&] { second = call({{"SessionId", id}, {"FunctionName", "Sleep200"}}); });
  a.join();
  b.join();
  EXPECT_EQ(first, "Sleep300");
  EXPECT_EQ(second, "Sleep200");
  EXPECT_EQ(fixtureLines(),
            (std::vector<std::string>{"enter Sleep300", "leave Sleep300", "enter Sleep200", "leave Sleep200"}));
}

TEST_F(Concurrency, EvictionWaitsForTheRunningCallOfTheOldest) {
  std::vector<std::string> ids;
  for (int i = 0; i < kSessionSlotCount; ++i) ids.push_back(openEcho());
  std::string answer;
  std::thread caller([&] { answer = call({{"SessionId", ids[0]}, {"FunctionName", "Sleep500"}}); });
  ASSERT_TRUE(waitForFixture("enter Sleep500"));

  std::string newest = openEcho();
  caller.join();
  EXPECT_EQ(answer, "Sleep500");
  auto lines = fixtureLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "leave Sleep500");
  EXPECT_EQ(lines[2], "Penwright_Release -3 true");
  SessionTableLock lock = lockSessionTable();
  EXPECT_EQ(findSession(lock, newest), 0);
}

TEST_F(Concurrency, OtherSessionsKeepWorkingDuringALongCall) {
  std::string busy = openEcho();
  std::thread caller([&] { call({{"SessionId", busy}, {"FunctionName", "Sleep1500"}}); });
  ASSERT_TRUE(waitForFixture("enter Sleep1500"));

  std::string other = openEcho();
  EXPECT_EQ(call({{"SessionId", other}, {"FunctionName", "Hello"}}), "Hello");
  EXPECT_EQ(call({{"SessionId", other}, {"FunctionName", "PenwrightClose"}}), "<none>");
  EXPECT_FALSE(fixtureSaid("leave Sleep1500")) << "the other session waited for the long call";
  caller.join();
}

TEST_F(Concurrency, ManyThreadsOpenCallAndCloseSessions) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 15;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        std::string id = "T" + std::to_string(t) + "R" + std::to_string(round) + "_SID";
        std::string name = "Call" + std::to_string(t);
        if (call(forNewSession({{"SessionId", id}, {"FunctionName", name}})) != name) ++failures;
        // Evicted meanwhile by another thread's newcomer: it opens again.
        if (call(forNewSession({{"SessionId", id}, {"FunctionName", name}})) != name) ++failures;
        if (round % 3 != 0) call({{"SessionId", id}, {"FunctionName", "PenwrightClose"}});
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  releaseAllSessions();
  SessionTableLock lock = lockSessionTable();
  EXPECT_EQ(oldestSession(lock), -1);
}

}  // namespace

