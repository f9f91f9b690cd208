#pragma once

#include <cstdint>
#include <string>

namespace mw {

// A wall-clock time as a calendar shows it.
struct CivilTime {
  int year;
  int month;   // 1-12
  int day;     // 1-31
  int hour;    // 0-23
  int minute;  // 0-59
};

// The calendar date `days` days after 1970-01-01 (hour and minute 0), and
// back.
CivilTime CivilDate(std::int64_t days);
std::int64_t DaysFromCivil(int year, int month, int day);

// An instant, in seconds since 1970-01-01 UTC, as ISO 8601 writes it in UTC:
// "2006-06-28T16:15:00Z".
std::string UtcText(std::int64_t unixSeconds);

// The instant, in seconds since 1970-01-01 UTC, at which this PC's clock
// showed `local`, by the PC's time-zone rules for that date (the TZ
// variable's zone elsewhere). Where the zone's offset changes, a time the
// clocks skipped is read with the offset in force before the change, and a
// time they showed twice is its first occurrence (as Python's fold=0), in
// every zone and on every platform: 02:30 on the night Vienna moves from
// +01:00 to +02:00 is 01:30 UTC, and 01:30 on the night New York moves back
// from -04:00 to -05:00 is 05:30 UTC. False when the platform cannot tell.
bool LocalTimeToUtc(const CivilTime& local, std::int64_t& utcSeconds);

// The offset of this PC's clock from UTC at an instant, in seconds: what
// LocalTimeToUtc needs of the platform.
bool UtcOffsetAt(std::int64_t utcSeconds, std::int64_t& offsetSeconds);

}  // namespace mw
