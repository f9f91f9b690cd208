#pragma once

#include <windows.h>
#include <propidl.h>

#include "handler/com_object.h"

namespace mw {

// The owner of the entry list of one Enum call. The enumerator and its
// clones hold it by a counted reference; the list goes with its last one.
// The entries live inside the owner, so that one Enum call allocates only
// the owner and the enumerator. Entries own nothing: names are always null.
template <class Entry>
class StatList final : public ComObject<StatList<Entry>, IUnknown> {
 public:
  static constexpr InterfaceEntry<StatList> kInterfaces[] = {
      {&IID_IUnknown, As<StatList, IUnknown>},
  };

  // More than any list of the three kinds: five properties, three sets.
  static constexpr ULONG kCapacity = 8;

  // Room for `count` entries; false when there is not.
  bool Reserve(ULONG count) const { return count <= kCapacity; }
  void Add(const Entry& entry) { entries_[count_++] = entry; }

  const Entry* begin() const { return entries_; }
  const Entry* end() const { return entries_ + count_; }

 private:
  ULONG count_ = 0;
  Entry entries_[kCapacity] = {};
};

using StatPropList = StatList<STATPROPSTG>;
using StatPropSetList = StatList<STATPROPSETSTG>;

}  // namespace mw
