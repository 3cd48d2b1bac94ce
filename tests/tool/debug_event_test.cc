#include <gtest/gtest.h>

#include <cstdlib>

#include "PenwrightUtil/DebugEvent.h"
#include "platform/named_event.h"
#include "tool_sandbox.h"

namespace {

// The test body runs again in the child, with a sandbox of its own, which the
// child removes before it ends without running destructors.
[[noreturn]] void finish(ToolSandbox& box, int code) {
  box.removeNow();
  std::_Exit(code);
}

// The kept handle lives for the process, so each case runs in a child.
TEST(DebugEventDeathTest, OpensOnlyWhenTheMonitorCreatedIt) {
  ToolSandbox box;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (openDebugModeEvent() || debugModeEvent() != nullptr) finish(box, 2);
        finish(box, 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(DebugEventDeathTest, KeepsTheHandleAndSeesPulses) {
  ToolSandbox box;
  auto created = platform::createNamedEvent("ORBIXKESTRELPenwright_DEBUG_MODE");
  ASSERT_TRUE(created);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (!openDebugModeEvent()) finish(box, 2);
        if (openDebugModeEvent()) finish(box, 3);  // already held
        platform::NamedEvent* event = debugModeEvent();
        if (event == nullptr) finish(box, 4);
        auto monitorSide = platform::openNamedEvent("ORBIXKESTRELPenwright_DEBUG_MODE");
        if (!monitorSide || !monitorSide->pulse()) finish(box, 5);
        finish(box, event->wait(5000) ? 0 : 6);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
