#include <windows.h>

#include "platform/local_time.h"

namespace mw {

bool LocalTimeToUtc(const CivilTime& local, std::int64_t& utcSeconds) {
  SYSTEMTIME wall = {};
  wall.wYear = static_cast<WORD>(local.year);
  wall.wMonth = static_cast<WORD>(local.month);
  wall.wDay = static_cast<WORD>(local.day);
  wall.wHour = static_cast<WORD>(local.hour);
  wall.wMinute = static_cast<WORD>(local.minute);
  SYSTEMTIME utc;
  FILETIME instant;
  // With no zone named, the current one's rules for that date; there since
  // Windows XP.
  if (!TzSpecificLocalTimeToSystemTime(nullptr, &wall, &utc) || !SystemTimeToFileTime(&utc, &instant)) return false;
  const std::uint64_t ticks = (std::uint64_t{instant.dwHighDateTime} << 32) | instant.dwLowDateTime;
  utcSeconds = static_cast<std::int64_t>(ticks / 10000000) - 11644473600;
  return true;
}

}  // namespace mw
