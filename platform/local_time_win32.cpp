#include <windows.h>

#include "platform/file_time.h"
#include "platform/local_time.h"

namespace mw {

namespace {

std::int64_t Seconds(const FILETIME& time) {
  return UnixSecondsOf((std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
}

}  // namespace

// With no zone named, the current one's rules for that date; there since
// Windows XP.
bool UtcOffsetAt(std::int64_t utcSeconds, std::int64_t& offsetSeconds) {
  std::uint64_t ticks = 0;
  if (!FileTimeOf(utcSeconds, ticks)) return false;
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
