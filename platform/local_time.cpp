#include <algorithm>

#include "platform/local_time.h"

namespace mw {

namespace {

constexpr std::int64_t kDay = 86400;

// Whether the clock shows `wall` at the instant `wall - offset`.
bool Shows(std::int64_t wall, std::int64_t offset, bool& shows) {
  std::int64_t there = 0;
  if (!UtcOffsetAt(wall - offset, there)) return false;
  shows = there == offset;
  return true;
}

}  // namespace

// A day before and after the wall-clock time, read as UTC, lie on either
// side of any change of offset near it, since no offset reaches a day: they
// give the offsets before and after. Each is tried; the rule above picks
// among those that fit, or takes the one before when none does.
bool LocalTimeToUtc(const CivilTime& local, std::int64_t& utcSeconds) {
  const std::int64_t wall =
      DaysFromCivil(local.year, local.month, local.day) * kDay + std::int64_t{local.hour} * 3600 + local.minute * 60;
  std::int64_t before = 0, after = 0;
  if (!UtcOffsetAt(wall - kDay, before) || !UtcOffsetAt(wall + kDay, after)) return false;
  bool beforeFits = false, afterFits = false;
  if (!Shows(wall, before, beforeFits) || !Shows(wall, after, afterFits)) return false;
  if (beforeFits && afterFits) {
    utcSeconds = std::min(wall - before, wall - after);
  } else {
    utcSeconds = afterFits ? wall - after : wall - before;
  }
  return true;
}

}  // namespace mw
