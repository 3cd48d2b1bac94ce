#include "tool_sandbox.h"

#include <gtest/gtest.h>

// No run/: the tool tests have always left making it to the code under test.
ToolSandbox::ToolSandbox() : box_({.tag = "tool", .privateRun = false, .logName = "tool"}) {
  if (box_.root().empty()) return;
  EXPECT_TRUE(box_.startLog("ToolTest")) << "logging did not start in " << box_.root();
}

std::string peerProgram() { return TOOL_PEER_PATH; }
