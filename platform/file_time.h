#pragma once

// The clock of Windows' FILETIME and of the property system's durations:
// 100 ns ticks, times counted from 1601-01-01 UTC.

#include <cstdint>

namespace mw {

inline constexpr std::uint64_t kTicksPerSecond = 10000000;
inline constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;

// Seconds since 1970-01-01 UTC of a FILETIME.
constexpr std::int64_t UnixSecondsOf(std::uint64_t fileTime) {
  return static_cast<std::int64_t>(fileTime / kTicksPerSecond) - kSecondsFrom1601To1970;
}

// The FILETIME of `unixSeconds`; false for a time before 1601.
constexpr bool FileTimeOf(std::int64_t unixSeconds, std::uint64_t& fileTime) {
  if (unixSeconds < -kSecondsFrom1601To1970) return false;
  fileTime = static_cast<std::uint64_t>(unixSeconds + kSecondsFrom1601To1970) * kTicksPerSecond;
  return true;
}

}  // namespace mw
