// DVB texts (ETSI EN 300 468, annex A) to Unicode.

#include "rec/dvb_to_unicode.h"

#include "property/utf8.h"
#include "rec/dvb_tables.h"

namespace mw {

namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr char16_t kLineBreak = 0x000A;

enum class Table { Default, Iso8859, Ucs2, Utf8, Unsupported };

struct Selection {
  Table table;
  int part;            // of ISO/IEC 8859
  std::size_t length;  // selector bytes
};

Selection Select(const std::uint8_t* src, std::size_t size) {
  const std::uint8_t first = src[0];
  if (first >= 0x20) return {Table::Default, 0, 0};
  if (first >= 0x01 && first <= 0x0B && first != 0x08) return {Table::Iso8859, first + 4, 1};
  if (first == 0x10) {
    if (size < 3) return {Table::Unsupported, 0, size};
    const int part = (src[1] << 8) | src[2];
    if (part >= 1 && part <= 16 && part != 12) return {Table::Iso8859, part, 3};
    return {Table::Unsupported, 0, 3};
  }
  if (first == 0x11) return {Table::Ucs2, 0, 1};
  if (first == 0x15) return {Table::Utf8, 0, 1};
  if (first == 0x1F) return {Table::Unsupported, 0, size < 2 ? size : 2};
  return {Table::Unsupported, 0, 1};
}

// What a code, as its table gives it, becomes: dropped (0) when it is a
// control code, U+000A for DVB's line break and for CR and LF, which
// receivers write between a description's lines in every table. The
// Unicode tables have their own tab as well.
char16_t Visible(char32_t code, bool unicode) {
  if (code == 0x8A || code == 0xE08A || code == 0x0A || code == 0x0D) return kLineBreak;
  if (unicode && code == 0x09) return u' ';
  if (code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F) || (code >= 0xE080 && code <= 0xE09F)) return 0;
  return static_cast<char16_t>(code);
}

class Writer {
 public:
  explicit Writer(char16_t* dst) : begin_(dst), out_(dst) {}
  void Unicode() { unicode_ = true; }
  void Put(char32_t code) {
    if (code > 0xFFFF) {
      code -= 0x10000;
      *out_++ = static_cast<char16_t>(0xD800 + (code >> 10));
      *out_++ = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
      return;
    }
    if (code >= 0xD800 && code <= 0xDFFF) code = kReplacement;
    // CR LF is one line break.
    const bool lineFeedAfterCr = afterCr_ && code == 0x0A;
    afterCr_ = code == 0x0D;
    if (lineFeedAfterCr) return;
    const char16_t visible = Visible(code, unicode_);
    if (visible != 0) *out_++ = visible;
  }
  std::size_t Finish() {
    *out_ = 0;
    return static_cast<std::size_t>(out_ - begin_);
  }

 private:
  char16_t* begin_;
  char16_t* out_;
  bool unicode_ = false;
  bool afterCr_ = false;
};

char16_t Composed(std::uint8_t accent, std::uint8_t letter) {
  for (std::size_t i = 0; i < kAccentedLetterCount; ++i) {
    if (kAccentedLetters[i].accent == accent && kAccentedLetters[i].letter == letter) return kAccentedLetters[i].composed;
  }
  return 0;
}

bool IsAccent(std::uint8_t byte) { return byte >= 0xA0 && kDefaultUpperHalf[byte - 0xA0] == 0; }

bool IsAsciiLetter(std::uint8_t byte) { return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z'); }

// An accent belongs to the letter after it. Before a space it is the accent
// on its own (broadcasters write 0xC2 0x20 for an apostrophe); before
// anything else, another accent included, it is dropped and what follows
// stands alone.
void DecodeDefault(const std::uint8_t* p, const std::uint8_t* end, Writer& out) {
  for (; p < end && *p != 0; ++p) {
    const std::uint8_t byte = *p;
    if (byte < 0xA0) {
      out.Put(byte);
      continue;
    }
    if (!IsAccent(byte)) {
      out.Put(kDefaultUpperHalf[byte - 0xA0]);
      continue;
    }
    const std::uint8_t next = p + 1 < end ? p[1] : 0;
    if (next == ' ') {
      out.Put(kSpacingAccents[byte - 0xC1]);
      ++p;
    } else if (IsAsciiLetter(next)) {
      const char16_t composed = Composed(byte, next);
      out.Put(composed != 0 ? composed : next);
      if (composed == 0) out.Put(kAccentMarks[byte - 0xC1]);
      ++p;
    }
  }
}

void DecodeIso8859(int part, const std::uint8_t* p, const std::uint8_t* end, Writer& out) {
  for (; p < end && *p != 0; ++p) out.Put(*p < 0xA0 ? *p : kIso8859UpperHalves[part][*p - 0xA0]);
}

// EN 300 468 says nothing of surrogates under 0x11: UCS-2 has none, so each
// half of a pair becomes U+FFFD.
void DecodeUcs2(const std::uint8_t* p, const std::uint8_t* end, Writer& out) {
  for (; end - p >= 2; p += 2) {
    const char16_t unit = static_cast<char16_t>((p[0] << 8) | p[1]);
    if (unit == 0) return;
    out.Put(unit);
  }
}

// Receivers of the later generation write UTF-8 without its selector. The
// default table cannot give such a text: its accents (0xC1 to 0xCF) stand
// before a letter below 0x80, never before a continuation byte, so a text
// that is UTF-8 throughout and has one sequence of several bytes is read
// as UTF-8.
bool IsUtf8WithoutSelector(const std::uint8_t* p, const std::uint8_t* end) {
  bool multiByte = false;
  while (p < end && *p != 0) {
    const Utf8Sequence sequence = ReadUtf8Sequence(p, end);
    if (!sequence.valid) return false;
    multiByte = multiByte || sequence.length > 1;
    p += sequence.length;
  }
  return multiByte;
}

// Invalid UTF-8 is not EN 300 468's concern. Here a sequence that makes no
// character becomes one U+FFFD; that is not Unicode's maximal-subpart rule
// (which would give E0 80 80 three), and it is kept as it is.
void DecodeUtf8(const std::uint8_t* p, const std::uint8_t* end, Writer& out) {
  while (p < end && *p != 0) {
    const Utf8Sequence sequence = ReadUtf8Sequence(p, end);
    out.Put(sequence.valid ? sequence.code : kReplacement);
    p += sequence.length;
  }
}

void DecodeUnsupported(const std::uint8_t* p, const std::uint8_t* end, Writer& out) {
  for (; p < end && *p != 0; ++p) out.Put(*p < 0x80 ? *p : kReplacement);
}

}  // namespace

std::size_t DecodeDvbText(const std::uint8_t* src, std::size_t size, char16_t* dst) {
  Writer out(dst);
  // A field that starts with its end is empty, whatever an earlier text left
  // behind it.
  if (size == 0 || src[0] == 0) return out.Finish();
  const Selection selection = Select(src, size);
  const std::uint8_t* begin = src + selection.length;
  const std::uint8_t* end = src + size;
  switch (selection.table) {
    case Table::Default:
      if (IsUtf8WithoutSelector(begin, end)) {
        out.Unicode();
        DecodeUtf8(begin, end, out);
      } else {
        DecodeDefault(begin, end, out);
      }
      break;
    case Table::Iso8859:
      DecodeIso8859(selection.part, begin, end, out);
      break;
    case Table::Ucs2:
      out.Unicode();
      DecodeUcs2(begin, end, out);
      break;
    case Table::Utf8:
      out.Unicode();
      DecodeUtf8(begin, end, out);
      break;
    case Table::Unsupported:
      DecodeUnsupported(begin, end, out);
      break;
  }
  return out.Finish();
}

}  // namespace mw
