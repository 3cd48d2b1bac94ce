// Calendar clock in local time: clock_gettime for the milliseconds, localtime_r
// for the broken-down fields (time zone from TZ or /etc/localtime).
#include "platform/local_time.h"

#include <time.h>

namespace platform {

std::optional<LocalTime> localTimeNow() {
  struct timespec now;
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return std::nullopt;
  struct tm fields;
  time_t seconds = now.tv_sec;
  if (::localtime_r(&seconds, &fields) == nullptr) return std::nullopt;
  LocalTime result;
  result.year = fields.tm_year + 1900;
  result.month = fields.tm_mon + 1;
  result.day = fields.tm_mday;
  result.hour = fields.tm_hour;
  result.minute = fields.tm_min;
  // A leap second (60) is shown as 59, as the original clock never shows 60.
  result.second = fields.tm_sec > 59 ? 59 : fields.tm_sec;
  result.millisecond = static_cast<int>(now.tv_nsec / 1000000);
  return result;
}

}  // namespace platform
