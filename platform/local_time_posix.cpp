#include <ctime>

#include "platform/local_time.h"

namespace mw {

// Unlike mktime, localtime_r does not look at the zone's file again at every
// call.
bool UtcOffsetAt(std::int64_t utcSeconds, std::int64_t& offsetSeconds) {
  const std::time_t instant = static_cast<std::time_t>(utcSeconds);
  std::tm there;
  if (localtime_r(&instant, &there) == nullptr) return false;
  offsetSeconds = there.tm_gmtoff;
  return true;
}

}  // namespace mw
