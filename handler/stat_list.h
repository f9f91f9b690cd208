#pragma once

#include <windows.h>
#include <propidl.h>

#include <new>

#include "handler/com_object.h"

namespace mw {

// The owner of the entry array of one Enum call. The enumerator and its
// clones hold it by a counted reference; the array goes with its last one.
// Entries own nothing: names are always null.
template <class Entry>
class StatList final : public ComObject<StatList<Entry>, IUnknown> {
 public:
  static constexpr InterfaceEntry<StatList> kInterfaces[] = {
      {&IID_IUnknown, As<StatList, IUnknown>},
  };

  ~StatList() { delete[] entries_; }

  // The array for `capacity` entries, each zero-filled.
  bool Allocate(ULONG capacity) {
    entries_ = new (std::nothrow) Entry[capacity]();
    return entries_ != nullptr;
  }
  void Add(const Entry& entry) { entries_[count_++] = entry; }

  const Entry* begin() const { return entries_; }
  const Entry* end() const { return entries_ + count_; }

 private:
  ULONG count_ = 0;
  Entry* entries_ = nullptr;
};

using StatPropList = StatList<STATPROPSTG>;
using StatPropSetList = StatList<STATPROPSETSTG>;

}  // namespace mw
