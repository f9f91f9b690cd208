// Windows keeps no count of a thread's sleeps that a thread may read
// cheaply: the time on a CPU alone.

#include <windows.h>

#include "tool/busy_clock.h"

namespace mw::tool {

BusyClock::BusyClock() : schedstat_(-1) {}
BusyClock::~BusyClock() = default;

BusyClock::Reading BusyClock::Read() const {
  FILETIME created, ended, kernel, user;
  Reading reading;
  if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user)) return reading;
  const auto ticks = [](const FILETIME& time) {
    return (static_cast<std::int64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  reading.busy = std::chrono::nanoseconds((ticks(kernel) + ticks(user)) * 100);
  return reading;
}

}  // namespace mw::tool
