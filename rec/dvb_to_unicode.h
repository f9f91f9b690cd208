#pragma once

#include <cstddef>
#include <cstdint>

namespace mw {

// Decodes the DVB text in `src` (at most `size` bytes, ending early at its
// NUL) to UTF-16 with a NUL in `dst`, which holds at least `size` + 1 units,
// by the character table its first bytes select: ISO/IEC 8859-N, UCS-2
// (big-endian), UTF-8, or the default Latin table when there is no selector
// (but UTF-8 for a text without one that is valid UTF-8 with a character of
// several bytes, as later receivers write). Control codes are dropped; the
// line-break code, CR, LF and CR LF become one U+000A. Tables
// this does not carry (the East Asian ones) keep ASCII and show every other
// byte as U+FFFD. Returns the number of units written, without the NUL.
std::size_t DecodeDvbText(const std::uint8_t* src, std::size_t size, char16_t* dst);

}  // namespace mw
