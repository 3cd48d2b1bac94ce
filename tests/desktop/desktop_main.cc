// Each test process gets its own Xvfb and session bus (started only when
// tests run, not when they are listed).
#include <gtest/gtest.h>

#include <memory>

#include "desktop_env.h"
#include "desktop_test.h"

namespace desktoptest {

DesktopEnvironment* environment = nullptr;

namespace {

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (haveXvfb()) {
      desktop_ = std::make_unique<DesktopEnvironment>();
      environment = desktop_.get();
    }
  }
  void TearDown() override {
    environment = nullptr;
    desktop_.reset();
  }

 private:
  std::unique_ptr<DesktopEnvironment> desktop_;
};

}  // namespace
}  // namespace desktoptest

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new desktoptest::Environment);
  return RUN_ALL_TESTS();
}
