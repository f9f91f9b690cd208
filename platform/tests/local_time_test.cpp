// Wall-clock times to instants in a zone east and a zone west of Greenwich,
// natively and under Wine alike; ctest runs these once in each zone.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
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
  EXPECT_GT(checked, 0) << "no case for the zone " << tz;
}

#if !defined(_WIN32)
// The offset of the C library's own localtime_r, which UtcOffsetAt learns
// from once and then reads without its lock.
std::int64_t LibraryOffset(std::int64_t utc) {
  const std::time_t instant = static_cast<std::time_t>(utc);
  std::tm there;
  EXPECT_NE(localtime_r(&instant, &there), nullptr);
  return there.tm_gmtoff;
}

std::int64_t Offset(std::int64_t utc) {
  std::int64_t offset = 0;
  EXPECT_TRUE(UtcOffsetAt(utc, offset)) << utc;
  return offset;
}

// ctest runs this in zones of every kind (see platform/CMakeLists.txt).
TEST(LocalTime, OffsetsAreTheLibrarysAtEveryInstant) {
  const std::int64_t from = -86400LL * 365, to = 86400LL * 365 * 72;  // 1969 to 2042
  std::int64_t changes = 0, previous = LibraryOffset(from);
  for (std::int64_t t = from; t < to; t += 3 * 3600 + 17) ASSERT_EQ(Offset(t), LibraryOffset(t)) << t;
  // Every change of offset, to the second, and the seconds around it.
  for (std::int64_t day = from; day < to; day += 86400) {
    const std::int64_t offset = LibraryOffset(day + 86400);
    if (offset == previous) continue;
    for (std::int64_t t = day; t <= day + 86400; t += 60) {
      if (LibraryOffset(t) == previous) continue;
      for (std::int64_t s = t - 61; s <= t + 1; ++s) ASSERT_EQ(Offset(s), LibraryOffset(s)) << s;
      break;
    }
    previous = offset;
    ++changes;
  }
  RecordProperty("changes", static_cast<int>(changes));
}

// Wall-clock times near every change of offset: the first instant at which
// the clock shows them, or, for a time it skipped, the one by the offset
// before.
TEST(LocalTime, EveryChangeOfOffsetByOneRule) {
  for (std::int64_t day = 86400LL * 365 * 30; day < 86400LL * 365 * 70; day += 86400) {
    const std::int64_t before = LibraryOffset(day), after = LibraryOffset(day + 86400);
    if (before == after) continue;
    for (std::int64_t wall = day + before - 7200; wall < day + 86400 + after + 7200; wall += 900) {
      std::int64_t expected = wall - before;
      for (std::int64_t u = wall - 86400; u <= wall + 86400; u += 900) {
        if (u + LibraryOffset(u) == wall) {
          expected = u;
          break;
        }
      }
      const CivilTime local = CivilDate(wall / 86400);
      const std::int64_t minutes = wall % 86400 / 60;
      std::int64_t utc = 0;
      ASSERT_TRUE(LocalTimeToUtc({local.year, local.month, local.day, static_cast<int>(minutes / 60),
                                  static_cast<int>(minutes % 60)},
                                 utc));
      ASSERT_EQ(utc, expected) << UtcText(wall) << " on the wall";
    }
  }
}
#endif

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
