/*
 * Runs a table of version pairs through compareVersion and checks each result, along with the
 * error line logged for the failing rows. A comparable pair gives 1, -1 or 0. A format or range
 * error gives 3, and a null argument gives 61001.
 */
#include <gtest/gtest.h>

#include "PenwrightUtil/Version.h"
#include "tool_sandbox.h"

namespace {

// One row of the table. a and b are passed in this order, so a result of 1 means a is the higher
// version, as in "1.2.10" against "1.2.9".
struct VersionCase {
  const char* a;
  const char* b;
  int result;
  const char* logLine;  // Error line expected, or nullptr
};

TEST(CompareVersion, Table) {
  ToolSandbox box;
  // A pair with a different number of pieces is an error and is not padded with zeros: "1.2"
  // against "1.2.0" gives 3.
  const VersionCase cases[] = {
      {"1.2.10", "1.2.9", 1, nullptr},
      {"1.2.9", "1.2.10", -1, nullptr},
      {"1.0.23.1214", "1.0.23.1214", 0, nullptr},
      {"1,2,3", "1.2.3", 0, nullptr},
      {"1.2.3 beta", "1.2.3", 0, nullptr},
      {" 1.2.3", "1.2.3", 0, nullptr},              // a leading blank goes alone
      {"1..2", "1.2", 0, nullptr},                  // empty pieces are dropped
      {"01.2", "1.2", 0, nullptr},
      {"1.2rc", "1.2", 0, nullptr},                 // trailing non-digits are ignored
      {"-1.0", "0.0", -1, nullptr},
      {"2", "10", -1, nullptr},                     // numbers, not text
      {"1.2", "1.2.0", 3, "both versions have different formats"},
      {"1.x.3", "1.2.3", 3, "invalid version format"},
      {"1.2.3", "1.2.y", 3, "invalid version format"},
      {"1.99999999999", "1.2", 3, "version out of range"},
      {nullptr, "1.2", 61001, nullptr},
      {"1.2", nullptr, 61001, nullptr},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE tags each failure with its pair. Null texts are printed as "(null)" because
    // building a std::string from a null pointer is undefined.
    SCOPED_TRACE(std::string(c.a != nullptr ? c.a : "(null)") + " vs " + (c.b != nullptr ? c.b : "(null)"));
    EXPECT_EQ(compareVersion(c.a, c.b), c.result);
    if (c.logLine != nullptr) {
      // The needle is searched anywhere in the log written so far, with the "[Error] " level tag
      // in front of the message.
      EXPECT_TRUE(box.logged(std::string("[Error] ") + c.logLine));
    }
  }
}

}  // namespace
