#pragma once

#include <chrono>
#include <cstdint>

namespace mw::tool {

// What a thread did other than wait for its medium: its time on a CPU and
// queued for one, and how often it went to sleep. A machine with more
// threads than CPUs (a pool's own, or another program's) keeps a thread
// off the CPU without its medium being slow, and a virtual machine whose
// host takes its CPU away stalls a thread that never slept: neither is a
// slow medium. Where the kernel keeps no scheduler statistics, the time on
// a CPU alone.
class BusyClock {
 public:
  struct Reading {
    std::chrono::nanoseconds busy{0};
    // How often the thread was given a CPU, once after each sleep.
    std::uint64_t runs = 0;
    bool counted = false;  // `runs` is known
  };

  // Made on the thread it measures.
  BusyClock();
  ~BusyClock();
  BusyClock(const BusyClock&) = delete;
  BusyClock& operator=(const BusyClock&) = delete;

  Reading Read() const;

  // Whether the thread slept more than `times` times between two readings;
  // true where that is not known.
  static bool SleptMore(const Reading& before, const Reading& after, std::uint64_t times) {
    return !after.counted || after.runs - before.runs > times;
  }

 private:
  int schedstat_;
};

}  // namespace mw::tool
