#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "PenwrightUtil/TimeValue.h"

namespace {

platform::LocalTime at(int year, int month, int day, int hour, int minute, int second) {
  return platform::LocalTime{year, month, day, hour, minute, second, 0};
}

TEST(TimeValue, KnownValues) {
  // (124 - 115) * 31622400 + ((1 * 24 + 0) * 60 + 0) * 60 + 0: 2024 is a leap year by the rule.
  EXPECT_EQ(computeTimeValueAt(at(2024, 7, 1, 0, 0, 0)), 9ull * 31622400 + 86400);
  // 2025: (125 - 115) * 31536000 + ((15 * 24 + 13) * 60 + 14) * 60 + 15.
  EXPECT_EQ(computeTimeValueAt(at(2025, 3, 15, 13, 14, 15)), 10ull * 31536000 + ((15 * 24 + 13) * 60 + 14) * 60 + 15);
}

TEST(TimeValue, MonthIsNotPartOfTheValue) {
  EXPECT_EQ(computeTimeValueAt(at(2025, 1, 5, 8, 0, 0)), computeTimeValueAt(at(2025, 9, 5, 8, 0, 0)));
  // So the value falls back at the start of every month.
  EXPECT_LT(computeTimeValueAt(at(2025, 2, 1, 0, 0, 0)), computeTimeValueAt(at(2025, 1, 31, 23, 59, 59)));
  EXPECT_LT(computeTimeValueAt(at(2024, 3, 1, 0, 0, 0)), computeTimeValueAt(at(2024, 2, 29, 23, 59, 59)));
  EXPECT_LT(computeTimeValueAt(at(2025, 1, 5, 8, 0, 0)), computeTimeValueAt(at(2025, 1, 5, 8, 0, 1)));
}

TEST(TimeValue, TextForms) {
  std::string value = makeTimeValue();
  EXPECT_TRUE(std::regex_match(value, std::regex("[1-9a-f][0-9a-f]*"))) << value;
  // Read back, it is within a few seconds of a fresh computation.
  unsigned long long parsed = std::strtoull(value.c_str(), nullptr, 16);
  unsigned long long now = computeTimeValue();
  EXPECT_LE(parsed, now);
  EXPECT_LE(now - parsed, 5u);
  EXPECT_TRUE(std::regex_match(makeTimeText(), std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}-\d{2}-\d{2})")))
      << makeTimeText();
}

}  // namespace
