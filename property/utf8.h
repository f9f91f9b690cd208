#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "property/store_table.h"

namespace mw {

// UTF-8 forms of the texts a kind makes, for tools that print them outside
// Windows: UTF-16 as it stands (a lone surrogate becomes U+FFFD), and 8-bit
// texts read as Windows code page 1252, the ANSI code page of the receivers'
// users and of the tests.
std::string Utf8FromUtf16(const char16_t* text);
std::string Utf8FromCp1252(const char* text);
std::string Utf8Text(const StoreValue& value);

// `code` (a Unicode scalar value) added to `out` as UTF-8.
void AppendUtf8(std::string& out, char32_t code);

// One UTF-8 sequence at `p` (before `end`): a lead byte and the
// continuation bytes after it, as many as its length asks for. It is valid
// when they make a character: none missing, no overlong form, no
// surrogate, nothing past U+10FFFF.
struct Utf8Sequence {
  std::size_t length;  // bytes taken, at least 1
  char32_t code;
  bool valid;
};
Utf8Sequence ReadUtf8Sequence(const std::uint8_t* p, const std::uint8_t* end);

// The character of a byte of Windows code page 1252.
char16_t FromCp1252(std::uint8_t byte);

}  // namespace mw
