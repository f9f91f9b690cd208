#include "tool/busy_clock.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

namespace mw::tool {

BusyClock::BusyClock() : schedstat_(open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}

BusyClock::~BusyClock() {
  if (schedstat_ >= 0) close(schedstat_);
}

BusyClock::Reading BusyClock::Read() const {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  Reading reading;
  reading.busy = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
  // Its second figure, the time queued, is brought up to date whenever
  // the thread gets a CPU again; the first lags by up to a tick.
  char text[96];
  const ssize_t length = schedstat_ < 0 ? -1 : pread(schedstat_, text, sizeof text - 1, 0);
  unsigned long long onCpu = 0, queued = 0, runs = 0;
  if (length <= 0) return reading;
  text[length] = '\0';
  if (std::sscanf(text, "%llu %llu %llu", &onCpu, &queued, &runs) != 3) return reading;
  reading.busy += std::chrono::nanoseconds(queued);
  reading.runs = runs;
  reading.counted = true;
  return reading;
}

}  // namespace mw::tool
