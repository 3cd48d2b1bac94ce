// In-process tests of commands that work relative to the current folder: a
// logging sandbox whose "work" folder is the current folder during the test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_sandbox.h"

namespace worker_test {

class WorkFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(sandbox.root().empty());
    ASSERT_TRUE(sandbox.startLog("WorkerTest"));
    savedFolder_ = std::filesystem::current_path();
    std::filesystem::create_directories(sandbox.path("work"));
    std::filesystem::current_path(sandbox.path("work"));
  }
  void TearDown() override { std::filesystem::current_path(savedFolder_); }

  penwright_test::TestSandbox sandbox{{.tag = "worker", .logName = std::string("worker")}};

 private:
  std::filesystem::path savedFolder_;
};

}  // namespace worker_test
