/*
 * Turns NUL-terminated UTF-16 and code page 1252 texts into UTF-8, and decodes UTF-8 one sequence
 * at a time. Both conversions pass each code point through AppendUtf8, and Utf8Text picks between
 * them by the value's form. ReadUtf8Sequence works on a byte range instead, so a NUL does not end
 * it.
 */
#include "property/utf8.h"

namespace mw {

// Does not check `code`: callers keep surrogates and values past 0x10FFFF out.
void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

namespace {

// Bytes 0x80-0x9F of code page 1252; the rest is ISO 8859-1. The five codes
// it leaves free map to the C1 controls, as Windows maps them.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

std::string Utf8FromUtf16(const char16_t* text) {
  std::string out;
  for (const char16_t* p = text; *p != 0; ++p) {
    char32_t code = *p;
    // Reading p[1] stays in bounds, since *p is not the NUL; at the text's end p[1] is the NUL and
    // fails the test.
    if (code >= 0xD800 && code <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; `++p` consumes the second unit.
      code = 0x10000 + ((code - 0xD800) << 10) + (*++p - 0xDC00);
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    AppendUtf8(out, code);
  }
  return out;
}

char16_t FromCp1252(std::uint8_t byte) {
  return byte >= 0x80 && byte <= 0x9F ? kCp1252High[byte - 0x80] : char16_t{byte};
}

std::string Utf8FromCp1252(const char* text) {
  std::string out;
  for (const char* p = text; *p != 0; ++p) AppendUtf8(out, FromCp1252(static_cast<std::uint8_t>(*p)));
  return out;
}

// Needs p < end. The length returned is at least 1, even when invalid, so a caller's loop
// advances.
Utf8Sequence ReadUtf8Sequence(const std::uint8_t* p, const std::uint8_t* end) {
  const std::uint8_t lead = *p;
  std::size_t more = 0;
  char32_t code = 0, least = 0;
  if (lead < 0x80) return {1, lead, true};
  if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1, code = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2, code = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3, code = lead & 0x07, least = 0x10000;
  } else {
    return {1, 0, false};
  }
  std::size_t taken = 0;
  // Stops before a byte that continues nothing: E2 82 41 gives length 2, invalid, leaving 41 for
  // the next call.
  while (taken < more && p + 1 + taken < end && (p[1 + taken] & 0xC0) == 0x80) {
    code = (code << 6) | (p[1 + taken] & 0x3F);
    ++taken;
  }
  // `least` refuses overlong forms: E0 80 AF decodes to 0x2F, below 0x800.
  const bool valid = taken == more && code >= least && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
  return {1 + taken, code, valid};
}

std::string Utf8Text(const StoreValue& value) {
  return value.form == TextForm::Utf16 ? Utf8FromUtf16(value.utf16) : Utf8FromCp1252(value.ansi);
}

}  // namespace mw
