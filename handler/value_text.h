#pragma once

// A PROPVARIANT written out as text: the one reading of a value that the
// tests compare and the client builds its own words on.

#include <windows.h>
#include <propidl.h>

#include <string>
#include <string_view>

namespace mw {

struct ValueText {
  // "empty", "text", "texts", "time", "UI4", "UI8", "I2" or "bool"; "vt"
  // for any other type.
  std::wstring_view type;
  // A text as it stands ("<null>" for a null pointer), a vector's texts
  // with "; " between them, a FILETIME in UTC as ISO 8601, a number in
  // decimal, a VARIANT_BOOL as "true" or "false" (any other as its
  // number), and any other type's VARTYPE number.
  std::wstring text;
};

ValueText WriteValue(const PROPVARIANT& value);

}  // namespace mw
