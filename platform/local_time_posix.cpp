#include <algorithm>
#include <atomic>
#include <cstddef>
#include <ctime>
#include <mutex>

#include "platform/local_time.h"

namespace mw {

namespace {

// Unlike mktime, localtime_r does not look at the zone's file again at every
// call; but every call, on every thread, takes one lock of the C library.
bool OffsetFromLibrary(std::int64_t utcSeconds, std::int64_t& offsetSeconds) {
  const std::time_t instant = static_cast<std::time_t>(utcSeconds);
  std::tm there;
  if (localtime_r(&instant, &there) == nullptr) return false;
  offsetSeconds = there.tm_gmtoff;
  return true;
}

// The zone's offsets, learnt from the library once for each block of about
// a year and then read without its lock: a listing converts a time for
// every recording on every worker, and the lock held them all up. A block
// is probed a day apart, and each change of offset between two probes is
// found to the second; no zone changes its offset and back within a day.
constexpr int kBlockBits = 25;  // 388 days
constexpr std::int64_t kBlock = std::int64_t{1} << kBlockBits;
constexpr std::int64_t kDay = 86400;
constexpr std::size_t kBlocks = 128;  // from 1970 to 2102; the rest goes to the library
constexpr int kMostOffsets = 8;

struct Block {
  enum State { Unknown, Known, Library };
  std::atomic<State> state{Unknown};
  int count = 0;
  std::int64_t from[kMostOffsets];  // where each offset starts to hold
  std::int64_t offset[kMostOffsets];
};

Block blocks[kBlocks];
std::mutex learning;

// Adds the offset `offset` from `at` on; false when the block has too many.
bool Add(Block& block, std::int64_t at, std::int64_t offset) {
  if (block.count == kMostOffsets) return false;
  block.from[block.count] = at;
  block.offset[block.count] = offset;
  ++block.count;
  return true;
}

Block::State Learn(Block& block, std::int64_t start) {
  std::int64_t current = 0;
  if (!OffsetFromLibrary(start, current) || !Add(block, start, current)) return Block::Library;
  for (std::int64_t probe = start; probe < start + kBlock - 1;) {
    const std::int64_t next = std::min(probe + kDay, start + kBlock - 1);
    std::int64_t there = 0;
    if (!OffsetFromLibrary(next, there)) return Block::Library;
    // Each change between the two, the first second of each.
    while (there != current) {
      std::int64_t same = probe, changed = next;
      while (changed - same > 1) {
        const std::int64_t middle = same + (changed - same) / 2;
        std::int64_t at = 0;
        if (!OffsetFromLibrary(middle, at)) return Block::Library;
        (at == current ? same : changed) = middle;
      }
      if (!OffsetFromLibrary(changed, current) || !Add(block, changed, current)) return Block::Library;
      probe = changed;
    }
    probe = next;
  }
  return Block::Known;
}

}  // namespace

bool UtcOffsetAt(std::int64_t utcSeconds, std::int64_t& offsetSeconds) {
  if (utcSeconds < 0 || static_cast<std::uint64_t>(utcSeconds >> kBlockBits) >= kBlocks) {
    return OffsetFromLibrary(utcSeconds, offsetSeconds);
  }
  Block& block = blocks[utcSeconds >> kBlockBits];
  Block::State state = block.state.load(std::memory_order_acquire);
  if (state == Block::Unknown) {
    const std::lock_guard lock(learning);
    state = block.state.load(std::memory_order_relaxed);
    if (state == Block::Unknown) {
      state = Learn(block, utcSeconds & ~(kBlock - 1));
      block.state.store(state, std::memory_order_release);
    }
  }
  if (state == Block::Library) return OffsetFromLibrary(utcSeconds, offsetSeconds);
  int i = block.count - 1;
  while (block.from[i] > utcSeconds) --i;
  offsetSeconds = block.offset[i];
  return true;
}

}  // namespace mw
