/*
 * Converts between calendar dates and days counted from 1970-01-01 in integer arithmetic, and
 * formats Unix seconds as UTC text. UtcText splits off whole days for CivilDate; DaysFromCivil
 * reverses that calculation.
 */
#include "platform/local_time.h"

#include <cstdio>

namespace mw {

// The proleptic Gregorian calendar, counted in eras of 400 years from
// 0000-03-01, so that leap days fall at the end of a year.
CivilTime CivilDate(std::int64_t days) {
  // Moves the origin from 1970-01-01 to 0000-03-01. Day 0 becomes 719468: era 4, day 135080 of it,
  // year 369, day 306, which is January 1, 1970.
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  const int month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  const int year = static_cast<int>(yearOfEra + era * 400 + (month <= 2));
  return {year, month, day, 0, 0};
}

std::int64_t DaysFromCivil(int year, int month, int day) {
  // January and February belong to the year that began the previous March.
  const std::int64_t y = std::int64_t{year} - (month <= 2);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yearOfEra = y - era * 400;
  const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

std::string UtcText(std::int64_t unixSeconds) {
  // Division truncates toward zero, so negative times are shifted to round down: -1 gives day -1
  // and rest 86399, or 1969-12-31T23:59:59Z.
  const std::int64_t days = unixSeconds >= 0 ? unixSeconds / 86400 : (unixSeconds - 86399) / 86400;
  const std::int64_t rest = unixSeconds - days * 86400;
  const CivilTime date = CivilDate(days);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", date.year, date.month, date.day,
                static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
  return text;
}

}  // namespace mw
