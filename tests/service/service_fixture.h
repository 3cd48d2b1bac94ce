// One service per test suite: started before the suite's first test and
// stopped after its last, so a suite's cases share one start-up.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "https_client.h"
#include "service_sandbox.h"

namespace servicetest {

class SharedServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sandbox_ = std::make_unique<ServiceSandbox>();
    sandbox_->start();
    ready_ = sandbox_->waitReady();
  }
  static void TearDownTestSuite() {
    if (sandbox_) {
      auto code = sandbox_->stop();
      EXPECT_EQ(code, 0) << "the service did not end cleanly on SIGTERM";
    }
    sandbox_.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(ready_) << "the service did not start:\n" << sandbox_->log();
    ASSERT_TRUE(sandbox_->running());
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "--- service log of this test ---\n" << sandbox_->logSince(logStart_);
  }

  ServiceSandbox& sandbox() { return *sandbox_; }
  // Marks the log position where this test's own lines begin.
  size_t markLog() { return logStart_ = sandbox_->logEnd(); }
  std::string testLog() const { return sandbox_->logSince(logStart_); }

  inline static std::unique_ptr<ServiceSandbox> sandbox_;
  inline static bool ready_ = false;
  size_t logStart_ = 0;
};

}  // namespace servicetest
