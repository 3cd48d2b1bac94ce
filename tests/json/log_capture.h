// A private log for one test: a PENWRIGHT_ROOT sandbox whose ini file sends
// every line (level 5) to a file the test can read back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "test_sandbox.h"

class LogCapture {
 public:
  LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // All lines written so far.
  std::vector<std::string> lines() const { return box_.logLines(); }
  // The text of all lines, joined with line feeds.
  std::string text() const;
  bool contains(std::string_view needle) const { return text().find(needle) != std::string::npos; }
  size_t count(std::string_view needle) const;

 private:
  penwright_test::TestSandbox box_;
};
