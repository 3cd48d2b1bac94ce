#include "PenwrightUtil/TimeValue.h"

#include <cstdio>

uint64_t computeTimeValueAt(const platform::LocalTime& time) {
  // The year counts from 1900, and the leap rule is applied to that number as
  // the peers do; both sides must agree, not be calendar-exact.
  int64_t y = time.year - 1900;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  int64_t secondsPerYear = leap ? 31622400 : 31536000;
  int64_t value = (y - 115) * secondsPerYear +
                  ((static_cast<int64_t>(time.day) * 24 + time.hour) * 60 + time.minute) * 60 +
                  time.second;
  return static_cast<uint64_t>(value);
}

uint64_t computeTimeValue() {
  auto now = platform::localTimeNow();
  if (!now) return 0;
  return computeTimeValueAt(*now);
}

std::string makeTimeValue() {
  char text[32];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(computeTimeValue()));
  return text;
}

std::string makeTimeText() {
  auto now = platform::localTimeNow();
  if (!now) return "Unknow time";
  char text[64];
  std::snprintf(text, sizeof text, "%d-%02d-%02d %02d-%02d-%02d", now->year, now->month, now->day,
                now->hour, now->minute, now->second);
  return text;
}
