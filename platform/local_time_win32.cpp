#include <windows.h>

#include "platform/local_time.h"

namespace mw {

namespace {

constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
constexpr std::int64_t kTicksPerSecond = 10000000;

std::int64_t Seconds(const FILETIME& time) {
  const std::uint64_t ticks = (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
  return static_cast<std::int64_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970;
}

}  // namespace

// With no zone named, the current one's rules for that date; there since
// Windows XP.
bool UtcOffsetAt(std::int64_t utcSeconds, std::int64_t& offsetSeconds) {
  if (utcSeconds < -kSecondsFrom1601To1970) return false;
  const std::uint64_t ticks = static_cast<std::uint64_t>(utcSeconds + kSecondsFrom1601To1970) * kTicksPerSecond;
  const FILETIME instant{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utc, local;
  FILETIME shown;
  if (!FileTimeToSystemTime(&instant, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) ||
      !SystemTimeToFileTime(&local, &shown)) {
    return false;
  }
  offsetSeconds = Seconds(shown) - utcSeconds;
  return true;
}

}  // namespace mw
