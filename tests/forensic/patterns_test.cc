// The small patterns the crash handler is built from.
#include <gtest/gtest.h>

#include "forensic/RetryPolicy.h"
#include "forensic/ScopeExit.h"

namespace {

using QX::Core::ScopeExit;
using QX::Core::Pattern::Linear;

TEST(RetryPolicy, TheDumpPolicyIsTwoRetriesTwoSecondsApart) {
  EXPECT_EQ((Linear<2, 2>::kRetries), 2);
  EXPECT_EQ((Linear<2, 2>::kDelaySeconds), 2);
}

// Each case makes the first n calls fail. With two retries the body runs at most three times, so
// n=2 succeeds on the third call, and n=3 or n=100 gives false after three calls.
TEST(RetryPolicy, TriesOnceThenRetriesUntilSuccessOrTheLimit) {
  struct Case {
    int failuresBeforeSuccess;
    bool expected;
    int expectedAttempts;
  };
  for (Case c : {Case{0, true, 1}, Case{1, true, 2}, Case{2, true, 3}, Case{3, false, 3}, Case{100, false, 3}}) {
    int attempts = 0;
    // A delay of 0 keeps the retries from sleeping, and the lambda succeeds once its call count
    // exceeds failuresBeforeSuccess.
    bool result = Linear<2, 0>::run([&]() noexcept { return ++attempts > c.failuresBeforeSuccess; });
    EXPECT_EQ(result, c.expected) << c.failuresBeforeSuccess;
    EXPECT_EQ(attempts, c.expectedAttempts) << c.failuresBeforeSuccess;
  }
}

TEST(ScopeExit, RunsAtTheEndOfTheScopeUnlessDismissed) {
  int runs = 0;
  {
    ScopeExit guard([&runs]() noexcept { ++runs; });
    EXPECT_EQ(runs, 0);
  }
  EXPECT_EQ(runs, 1);
  {
    ScopeExit guard([&runs]() noexcept { ++runs; });
    // Dismissing before the scope closes keeps the callback from running, so runs stays at 1.
    guard.dismiss();
  }
  EXPECT_EQ(runs, 1);
}

}  // namespace
