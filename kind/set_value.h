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

// One value as a kind makes it: `text` (NUL-terminated, 8-bit in the ANSI
// code page) for Text, `number` for the others.
struct SetValue {
  std::uint64_t number;
  char text[kMaxTextLength + 1];
};

}  // namespace mw
