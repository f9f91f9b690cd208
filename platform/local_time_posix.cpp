#include <ctime>

#include "platform/local_time.h"

namespace mw {

// The wall-clock time read as UTC, less the zone's offset at that instant,
// checked once more at the instant found so that a date near a change of
// offset gets the offset in force then. Unlike mktime, localtime_r does not
// look at the zone's file again at every call.
bool LocalTimeToUtc(const CivilTime& local, std::int64_t& utcSeconds) {
  std::tm wall = {};
  wall.tm_year = local.year - 1900;
  wall.tm_mon = local.month - 1;
  wall.tm_mday = local.day;
  wall.tm_hour = local.hour;
  wall.tm_min = local.minute;
  const std::time_t asUtc = timegm(&wall);
  std::time_t instant = asUtc;
  for (int pass = 0; pass < 2; ++pass) {
    std::tm there;
    if (localtime_r(&instant, &there) == nullptr) return false;
    instant = asUtc - there.tm_gmtoff;
  }
  utcSeconds = static_cast<std::int64_t>(instant);
  return true;
}

}  // namespace mw
