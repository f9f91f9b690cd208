// Wall-clock times to instants in a zone east and a zone west of Greenwich,
// natively and under Wine alike; ctest runs these once in each zone.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/local_time.h"

namespace mw {
namespace {

struct Case {
  const char* zone;
  const char* what;
  CivilTime local;
  std::int64_t utc;  // seconds since 1970, from Python's zoneinfo with fold=0
};

// The skipped 02:30 in Vienna is 1711852200 read as UTC. Neither +01:00 nor +02:00 fits it, so the
// offset before the change is taken off: 1711852200 - 3600 = 1711848600. In the repeated hour both
// offsets fit and the earlier instant is expected.
const Case kCases[] = {
    {"Europe/Vienna", "summer", {2024, 7, 1, 12, 0}, 1719828000},
    {"Europe/Vienna", "in the hour clocks skip: the offset before", {2024, 3, 31, 2, 30}, 1711848600},
    {"Europe/Vienna", "in the hour clocks repeat: the first time", {2024, 10, 27, 2, 30}, 1729989000},
    {"Europe/Vienna", "the minute before the repeat", {2024, 10, 27, 1, 59}, 1729987140},
    {"Europe/Vienna", "the first minute after it", {2024, 10, 27, 3, 0}, 1729994400},
    {"America/New_York", "summer", {2024, 7, 1, 12, 0}, 1719849600},
    {"America/New_York", "in the hour clocks skip: the offset before", {2024, 3, 10, 2, 30}, 1710055800},
    {"America/New_York", "in the hour clocks repeat: the first time", {2024, 11, 3, 1, 30}, 1730611800},
    {"America/New_York", "the first minute after it", {2024, 11, 3, 2, 30}, 1730619000},
};

TEST(LocalTime, OneRuleAtEveryChangeOfOffset) {
  const char* tz = std::getenv("TZ");
  // A missing TZ has to end the test here, because the loop compares zone names with this pointer.
  ASSERT_NE(tz, nullptr) << "the tests set TZ";
  int checked = 0;
  for (const auto& c : kCases) {
    if (std::string(c.zone) != tz) continue;
    SCOPED_TRACE(std::string(c.zone) + ": " + c.what);
    std::int64_t utc = 0;
    ASSERT_TRUE(LocalTimeToUtc(c.local, utc));
    EXPECT_EQ(utc, c.utc);
    ++checked;
  }
  // Without this, a TZ that matches no row would skip every case and still pass.
  EXPECT_GT(checked, 0) << "no case for the zone " << tz;
}

TEST(LocalTime, CivilDaysBothWays) {
  for (const std::int64_t days : {-719468LL, -1LL, 0LL, 11016LL, 19813LL, 2932896LL}) {
    const CivilTime date = CivilDate(days);
    EXPECT_EQ(DaysFromCivil(date.year, date.month, date.day), days);
  }
  // The round trip alone would also pass if both functions were off by the same number of days;
  // this pins one date.
  EXPECT_EQ(DaysFromCivil(2024, 3, 31), 19813);
}

}  // namespace
}  // namespace mw
