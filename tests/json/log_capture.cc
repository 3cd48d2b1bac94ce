/*
 * Starts a private log for one test in a sandbox tagged "json" under the log name "test", then
 * reads its lines back and searches them.
 */
#include "log_capture.h"

#include <gtest/gtest.h>

LogCapture::LogCapture() : box_({.tag = "json", .logName = "test"}) {
  if (box_.root().empty()) return;
  EXPECT_TRUE(box_.startLog("test")) << "logging did not start in " << box_.root();
}

std::string LogCapture::text() const {
  std::string all;
  for (const std::string& line : lines()) all += line + "\n";
  return all;
}

// Counts matching lines, not occurrences: a line that holds the needle twice adds one.
size_t LogCapture::count(std::string_view needle) const {
  size_t n = 0;
  for (const std::string& line : lines()) {
    if (line.find(needle) != std::string::npos) ++n;
  }
  return n;
}
