#pragma once

#include <windows.h>
#include <propidl.h>

#include <cstddef>

#include "handler/com_object.h"
#include "property/set_table.h"

namespace mw {

// The owner of the entry list of one Enum call. The enumerator and its
// clones hold it by a counted reference; the list goes with its last one.
// The entries live inside the owner, so that one Enum call allocates only
// the owner and the enumerator. Its room is what the kind's table needs, as
// the compiler counts it. Entries own nothing: names are always null.
template <class Entry, std::size_t Capacity>
class StatList final : public ComObject<StatList<Entry, Capacity>, IUnknown> {
 public:
  static constexpr InterfaceEntry<StatList> kInterfaces[] = {
      {&IID_IUnknown, As<StatList, IUnknown>},
  };

  void Add(const Entry& entry) { entries_[count_++] = entry; }

  const Entry* begin() const { return entries_; }
  const Entry* end() const { return entries_ + count_; }

 private:
  ULONG count_ = 0;
  Entry entries_[Capacity] = {};
};

// The property list of one set of `Kind`, and its list of property sets.
template <class Kind>
using StatPropList = StatList<STATPROPSTG, MostPropertiesInOneSet(Kind::kSetRows)>;
template <class Kind>
using StatPropSetList = StatList<STATPROPSETSTG, CountPropertySets(Kind::kSetRows)>;

}  // namespace mw
