// A private PENWRIGHT_ROOT folder for one test, with logging switched on into a
// file the test can read back.
#pragma once

#include <string>
#include <string_view>

#include "test_sandbox.h"

class ToolSandbox {
 public:
  ToolSandbox();
  ToolSandbox(const ToolSandbox&) = delete;
  ToolSandbox& operator=(const ToolSandbox&) = delete;

  const std::string& root() const { return box_.root(); }
  std::string path(std::string_view relative) const { return box_.path(relative); }

  // Removes the folder at once (for test children that end with _Exit).
  void removeNow() { box_.removeNow(); }

  // Every log line written so far, joined with line feeds.
  std::string logText() const { return box_.logText(); }
  bool logged(std::string_view needle) const { return logText().find(needle) != std::string::npos; }

 private:
  penwright_test::TestSandbox box_;
};

using penwright_test::readFileText;
using penwright_test::writeFileText;

// The helper program next to the tests (second process of the cross-process tests).
std::string peerProgram();
