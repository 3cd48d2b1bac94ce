// Calendar clock, broken down in local time.
#pragma once

#include <optional>

namespace platform {

struct LocalTime {
  int year;         // full year, e.g. 2024
  int month;        // 1-12
  int day;          // 1-31
  int hour, minute, second;
  int millisecond;  // 0-999
};

// Now, in local time. nullopt when the local time cannot be read.
std::optional<LocalTime> localTimeNow();

}  // namespace platform
