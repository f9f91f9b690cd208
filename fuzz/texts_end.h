#pragma once

// Whether a text a kind made ends within its buffer, in whichever form it
// was made: the fuzz targets' check on every value of both faces.

#include <cstring>
#include <string>

#include "property/set_value.h"
#include "property/store_table.h"

namespace mw {

inline bool EndsInBuffer(const SetValue& value) {
  return value.form == TextForm::Ansi ? std::memchr(value.text, 0, sizeof value.text) != nullptr
                                      : std::char_traits<char16_t>::find(value.wide, kMaxTextLength + 1, 0) != nullptr;
}

inline bool EndsInBuffer(const StoreValue& value) {
  return value.form == TextForm::Ansi ? std::memchr(value.ansi, 0, sizeof value.ansi) != nullptr
                                      : std::char_traits<char16_t>::find(value.utf16, kMaxTextLength + 1, 0) != nullptr;
}

}  // namespace mw
