#pragma once

// JSON's escapes for the texts of the command and the client, in UTF-8 or
// UTF-16 units alike.

#include <string>
#include <type_traits>

namespace mw {

// Appends one unit of a JSON string's text: a quote and a backslash with a
// backslash before them, a control code as \u00XX, any other as it stands.
template <class Char>
void AppendJsonUnit(std::basic_string<Char>& out, Char unit) {
  const auto code = static_cast<std::make_unsigned_t<Char>>(unit);
  if (unit == Char('"') || unit == Char('\\')) {
    out += Char('\\');
    out += unit;
  } else if (code < 0x20) {
    constexpr char kHex[] = "0123456789abcdef";
    for (const char c : {'\\', 'u', '0', '0', kHex[code >> 4], kHex[code & 0xF]}) out += Char(c);
  } else {
    out += unit;
  }
}

}  // namespace mw
