#pragma once

// The values of the property-set face, as a kind makes them.

#include <cstddef>
#include <cstdint>

namespace mw {

// The code page property; every property set answers it, none lists it.
inline constexpr std::uint32_t kCodePagePid = 1;

// What a value becomes at the COM boundary: VT_LPWSTR, VT_UI4, VT_UI8.
enum class SetType : std::uint8_t { Text, UInt32, UInt64 };

// The longest text any kind yields, on either face, without its NUL.
inline constexpr std::size_t kMaxTextLength = 1024;

// How a text is held: 8-bit in the ANSI code page, converted where it leaves
// (as the property-set face converts it), or already decoded to UTF-16.
enum class TextForm : std::uint8_t { Ansi, Utf16 };

// One value as a kind makes it: `number` for numbers, and for Text a
// NUL-terminated text in `text` (8-bit in the ANSI code page) or, for a
// kind that decodes its texts itself, in `wide`, as `form` says.
struct SetValue {
  std::uint64_t number;
  TextForm form = TextForm::Ansi;
  char text[kMaxTextLength + 1];
  char16_t wide[kMaxTextLength + 1];
};

}  // namespace mw
