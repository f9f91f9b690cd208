#pragma once

// The pace of a read-ahead: how many threads it starts with and may grow
// to, how large its batches and its window are, and what the timing of a
// worker's batches says of the medium (a warm local disk, or a network
// whose every read waits a round trip). The ordered window itself
// (tool/read_ahead.h) only asks.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>

#include "tool/busy_clock.h"

namespace mw::tool {

// The threads a listing starts to read with by default: one per CPU that
// the process may run on, 4 to 12.
unsigned DefaultReadThreads();
// How many it may grow to by default, while its workers mostly wait.
inline constexpr unsigned kMostReadThreads = 64;

class ReadPace {
 public:
  // Workers take several files at a time, and the walk hands them over
  // several at a time, so that locking costs little beside a local read;
  // while reads wait, a batch is one file, so that no worker sits on files
  // that an idle one could read (the last ones above all).
  static constexpr std::size_t kBatch = 32;
  static constexpr std::size_t kWaitingBatch = 1;

  // The files in flight, done or not: three batches a worker, so that a
  // worker kept off its CPU for a while (a busy machine) holds up the output
  // before it holds up the other workers, and memory grows with the workers
  // there are, not with those there might be (a file in flight takes about
  // a kilobyte; four batches a worker took a tree's listing past 4 MiB).
  // Workers beyond the sixteenth are added while reads wait, a file a
  // batch: they need no more.
  static std::size_t WindowFor(std::size_t workers) { return std::min<std::size_t>(workers, 16) * kBatch * 3; }

  // A batch is made before its files are read: until a batch has come back
  // at a local disk's pace, they are small, so that the first files over a
  // network are spread over the workers.
  std::size_t BatchSize() const { return fast_ ? kBatch : kWaitingBatch; }

  // How many workers to add to `workers` (at most `most`): while none is
  // idle, batches wait for them, and the last batch mostly waited; as many
  // as there are, but no more than the batches waiting, so that a listing
  // over a slow link soon has its reads in flight.
  std::size_t MoreWorkers(std::size_t idle, std::size_t workers, std::size_t most, std::size_t pending) const {
    if (idle != 0 || !waiting_ || workers >= most || pending <= 1) return 0;
    return std::min({most - workers, workers, pending - 1});
  }

  // A worker's timing of its batches, made on its thread.
  class Timer {
   public:
    void Start();
    // After a batch of `files`: what it says of the medium.
    void Stop(std::size_t files, ReadPace& pace);

   private:
    // A file that takes longer than this waited for its medium: a cached
    // file takes a few microseconds, a round trip to a NAS a millisecond.
    static constexpr std::chrono::microseconds kWaitingFile{100};
    // A new thread's first file takes up to two milliseconds and more
    // beyond its work, for faults and locks that its siblings' start holds
    // up: that far off its CPU, its first batch is no sign of a waiting
    // medium (a file over a network takes several round trips, each a
    // millisecond or more).
    static constexpr std::chrono::microseconds kColdStart{5000};

    const BusyClock clock_;
    std::chrono::steady_clock::time_point started_;
    BusyClock::Reading before_;
    bool measure_ = true;  // the first batch, or the last was slow: this one is timed
    bool first_ = true;
    bool waitedBefore_ = false;  // the last batch timed mostly waited
  };

 private:
  std::atomic<bool> waiting_ = false;  // the last batch's worker mostly waited
  std::atomic<bool> fast_ = false;     // the last batch came back at a local disk's pace
};

}  // namespace mw::tool
