#include "tool/read_pace.h"

#include <algorithm>

#include "tool/system.h"

namespace mw::tool {

// Measured on a 15-core machine, 100 000 files in a warm cache, each worker
// with a descriptor table of its own: 8, 12 and 16 threads list within a
// twentieth of each other, and each thread beyond the first costs its
// memory (12 threads 2.4 to 3.0 MiB, 16 up to 4.1); a network file system
// wants more in flight, which the workers' growth gives it.
unsigned DefaultReadThreads() {
  return std::clamp(UsableCores(), 4u, 12u);
}

void ReadPace::Timer::Start() {
  started_ = std::chrono::steady_clock::now();
  before_ = measure_ ? clock_.Read() : BusyClock::Reading{};
}

// Waiting, when the batch took more than twice the time it was busy, at the
// pace of a network or a disk's seeks, and the worker slept more than twice
// a file (a file over a network waits for a round trip to look it up, open
// it and read it; a virtual machine whose host takes its CPU away stalls a
// thread that never slept). Only a worker's first batch and one after a
// slow one are timed so: reading a thread's clock costs a system call. A
// worker's first batch is a sign only beyond a cold start, a later one only
// after another: a busy machine stalls a batch or two, a network every one.
void ReadPace::Timer::Stop(std::size_t files, ReadPace& pace) {
  const auto took = std::chrono::steady_clock::now() - started_;
  const bool slow = took > files * kWaitingFile;
  const BusyClock::Reading after = measure_ ? clock_.Read() : BusyClock::Reading{};
  const auto idle = took - (after.busy - before_.busy);
  const bool slept = BusyClock::SleptMore(before_, after, 2 * files);
  const bool mostlyWaited = measure_ && slow && idle > took / 2 && slept;
  const bool waited = mostlyWaited && (first_ ? idle > kColdStart : waitedBefore_);
  if (measure_) waitedBefore_ = mostlyWaited;
  measure_ = slow;
  first_ = false;
  pace.waiting_ = waited;
  pace.fast_ = !slow;
}

}  // namespace mw::tool
