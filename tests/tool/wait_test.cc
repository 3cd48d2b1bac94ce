#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "PenwrightUtil/Wait.h"

namespace {

using namespace std::chrono_literals;

TEST(InterruptibleWait, EndsOnItsOwnWithoutAWake) {
  auto done = std::async(std::launch::async, [] { interruptibleWait(30); });
  EXPECT_EQ(done.wait_for(10s), std::future_status::ready);
  interruptibleWait(0);  // returns at once
  EXPECT_FALSE(exitFlagIsSet());
}

// The exit flag never clears, so the wake runs in a child process.
TEST(InterruptibleWaitDeathTest, WakeAllWaitsEndsEveryWait) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // Waits far longer than the test may take: only the wake can end them.
        auto first = std::async(std::launch::async, [] { interruptibleWait(600000); });
        auto second = std::async(std::launch::async, [] { interruptibleWait(600000); });
        std::this_thread::sleep_for(50ms);
        if (first.wait_for(0s) == std::future_status::ready) std::_Exit(2);
        std::thread waker([] { wakeAllWaits(); });
        waker.join();
        bool ended = first.wait_for(10s) == std::future_status::ready &&
                     second.wait_for(10s) == std::future_status::ready;
        if (!ended || !exitFlagIsSet()) std::_Exit(3);
        // Every later wait returns at once.
        auto later = std::async(std::launch::async, [] { interruptibleWait(600000); });
        std::_Exit(later.wait_for(10s) == std::future_status::ready ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
