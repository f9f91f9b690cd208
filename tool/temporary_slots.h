#pragma once

// The temporary files being written, where a signal's or a console's
// handler finds them to remove them: a fixed table, filled and read without
// a lock (a handler may run in the middle of anything).

#include <atomic>
#include <cstddef>

namespace mw::tool {

template <class Entry>
class TemporarySlots {
 public:
  // The slot of `entry`, or -1 when all are taken.
  int Register(const Entry& entry) {
    for (int i = 0; i < static_cast<int>(kSlots); ++i) {
      int free = 0;
      if (!slots_[i].state.compare_exchange_strong(free, 1)) continue;
      slots_[i].entry = entry;
      slots_[i].state = 2;
      return i;
    }
    return -1;
  }

  void Unregister(int& slot) {
    if (slot >= 0) slots_[slot].state = 0;
    slot = -1;
  }

  // `each(entry)` for every entry set; safe in a handler when `each` is.
  template <class Each>
  void ForEach(Each each) {
    for (Slot& slot : slots_) {
      if (slot.state.load() == 2) each(slot.entry);
    }
  }

 private:
  static constexpr std::size_t kSlots = 64;
  struct Slot {
    std::atomic<int> state{0};  // 0 free, 1 being filled, 2 set
    Entry entry{};
  };
  Slot slots_[kSlots];
};

}  // namespace mw::tool
