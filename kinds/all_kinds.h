#pragma once

// The file kinds, each declared once in its own folder; everything that
// serves every kind (the class map, registration, the tests' class tables,
// the fuzz targets) follows from this list.

#include "rec/rec_properties.h"
#include "tap/tap_header.h"
#include "tfp/tfp_header.h"

namespace mw {

template <class... Kinds>
struct KindList {
  // Calls `visit.template operator()<Kind>()` for each kind, in order.
  template <class Visit>
  static void ForEach(Visit&& visit) {
    (visit.template operator()<Kinds>(), ...);
  }
  static constexpr std::size_t kCount = sizeof...(Kinds);
};

using AllKinds = KindList<RecKind, TapKind, TfpKind>;

}  // namespace mw
