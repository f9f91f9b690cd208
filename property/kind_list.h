#pragma once

#include <cstddef>

namespace mw {

// A list of file kinds, for code that serves each of them.
template <class... Kinds>
struct KindList {
  // Calls `visit.template operator()<Kind>()` for each kind, in order.
  template <class Visit>
  static void ForEach(Visit&& visit) {
    (visit.template operator()<Kinds>(), ...);
  }
  static constexpr std::size_t kCount = sizeof...(Kinds);
};

}  // namespace mw
