#include <ctime>

#include "platform/local_time.h"

namespace mw {

bool LocalTimeToUtc(const CivilTime& local, std::int64_t& utcSeconds) {
  std::tm wall = {};
  wall.tm_year = local.year - 1900;
  wall.tm_mon = local.month - 1;
  wall.tm_mday = local.day;
  wall.tm_hour = local.hour;
  wall.tm_min = local.minute;
  wall.tm_isdst = -1;  // the zone's rules decide
  const std::time_t instant = std::mktime(&wall);
  if (instant == static_cast<std::time_t>(-1)) return false;
  utcSeconds = static_cast<std::int64_t>(instant);
  return true;
}

}  // namespace mw
