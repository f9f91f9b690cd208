#pragma once

#include <cstdint>

namespace mw {

// A wall-clock time as a calendar shows it.
struct CivilTime {
  int year;
  int month;   // 1-12
  int day;     // 1-31
  int hour;    // 0-23
  int minute;  // 0-59
};

// The calendar date `days` days after 1970-01-01 (hour and minute 0).
CivilTime CivilDate(std::int64_t days);

// The instant, in seconds since 1970-01-01 UTC, at which this PC's clock
// showed `local`, by the PC's time-zone rules for that date (the TZ
// variable's zone elsewhere). False when the platform cannot tell.
bool LocalTimeToUtc(const CivilTime& local, std::int64_t& utcSeconds);

}  // namespace mw
