/*
 * Runs a DVB text decoder over byte strings and compares the UTF-16 it gives with the text
 * expected. Decode wraps the raw call and cuts its buffer to the length returned. One test walks a
 * table of inputs: table selectors, accents, control codes, line breaks, and bad or cut sequences.
 * The other passes views that end before their literal does, to see that the size alone bounds the
 * reading.
 */
#include "rec/dvb_to_unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace mw {
namespace {

std::u16string Decode(std::string_view bytes) {
  // The decoder is told no output size, so the room must be there beforehand: one UTF-16 unit for
  // each input byte and one more. The filler U+AAAA shows up in the comparison if the decoder
  // counts a unit it did not write.
  std::u16string out(bytes.size() + 1, u'\xAAAA');
  out.resize(DecodeDvbText(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), out.data()));
  return out;
}

TEST(DvbToUnicode, DecodesEachTableExactly) {
  struct Case {
    const char* what;
    std::string_view bytes;
    std::u16string text;
  };
  // Rows with a NUL inside give their length, since a string_view made from a bare literal would
  // stop there. A literal is split where a hex escape would swallow the next letter, as in "\xC1"
  // "a". An accent byte stands before its letter but a combining mark after it, so C3 71 becomes
  // q, U+0302.
  const Case cases[] = {
      {"plain", "Plain", u"Plain"},
      {"empty", "", u""},
      {"a selector alone", "\x05", u""},
      {"ISO 8859-9, its own letters", "\x05\xDD\xFD\xF0", u"\u0130\u0131\u011F"},
      {"ISO 8859-15 by the long selector", std::string_view("\x10\x00\x0F\xA4\xBD", 5), u"\u20AC\u0153"},
      {"a long selector naming no table", std::string_view("\x10\x00\x0C" "ab\xE9", 6), u"ab\uFFFD"},
      {"a long selector cut short", std::string_view("\x10\x00", 2), u""},
      {"an undefined byte of ISO 8859-7", "\x03\xAE", u"\uFFFD"},
      {"an accent before a letter", "\xC1" "a\xCF" "c", u"\u00E0\u010D"},
      {"an accent without a precomposed letter", "\xC3q", u"q\u0302"},
      {"an accent at the end", "a\xC2", u"a"},
      {"an accent before a control code", "\xC2\x8A" "b", u"\nb"},
      {"the signs of the default table", "\xA4\xA8\xB4\xD4\xE9\xFB", u"\u20AC\u00A4\u00D7\u2122\u00D8\u00DF"},
      {"control codes", "a\x01\x1F\x80\x86" "b\x87\x9F" "c", u"abc"},
      {"line breaks", "one\x8Atwo", u"one\ntwo"},
      {"text after a NUL", std::string_view("kept\0lost", 9), u"kept"},
      {"UTF-8 with a bad byte and a cut sequence", "\x15" "a\xFF" "b\xE2\x82", u"a\uFFFDb\uFFFD"},
      {"UTF-8 overlong", "\x15\xC0\xAF", u"\uFFFD\uFFFD"},
      {"UCS-2 with an odd byte left", std::string_view("\x11\x00\x41\x00", 4), u"A"},
      {"UCS-2 with a lone surrogate", std::string_view("\x11\xD8\x00\x00\x42", 5), u"\uFFFDB"},
      {"a table not carried keeps ASCII", "\x13" "ab\xB0\xA1", u"ab\uFFFD\uFFFD"},
      {"a field that starts with its end", std::string_view("\0Old", 4), u""},
      {"each accent before a space", "\xC1 \xC2 \xC3 \xC4 \xC5 \xC6 \xC7 \xC8 \xCA \xCB \xCD \xCE \xCF ",
       u"`\u00B4^~\u00AF\u02D8\u02D9\u00A8\u02DA\u00B8\u02DD\u02DB\u02C7"},
      {"two accents before a letter: the second holds", "\xC2\xC8" "e", u"\u00EB"},
      {"an accent before what is no letter", "\xC2" "1\xC3\xB0\xC8-", u"1\u00B0-"},
      {"the codes the default table leaves free", "\xA6\xC9" "a\xCC" "b", u"\uFFFD\uFFFDa\uFFFDb"},
      {"DEL in an 8-bit table", "a\x7F" "b", u"ab"},
      {"C0 codes in an 8-bit table, but for its line break", "a\x09\x0A" "b\x1B", u"a\nb"},
      // Later receivers write UTF-8 without a selector, with CR LF.
      {"UTF-8 without a selector", "\xC3\x9C" "bertragung", u"\u00DC" "bertragung"},
      {"UTF-8 without a selector, lines by CR LF", "* \xC3\x9C" "ber\r\n* live", u"* \u00DC" "ber\n* live"},
      {"U+008A in UTF-8 without a selector", "a\xC2\x8A" "b", u"a\nb"},
      {"UTF-8 with a bad sequence stays in the default table", "\xC3\x9C" "ber \xC8" "e\xC2", u"ber \u00EB"},
      {"UTF-8 after the NUL does not count", std::string_view("\xC8" "e\0\xC3\x9C", 5), u"\u00EB"},
      {"UTF-8 by its selector, lines by CR LF", "\x15\xC3\x9C\r\nx", u"\u00DC\nx"},
      {"CR LF, LF and CR in the default table", "a\r\nb\nc\rd", u"a\nb\nc\nd"},
      {"empty lines", "a\r\n\r\nb\r\r\nc\n\nd", u"a\n\nb\n\nc\n\nd"},
      {"CR LF in ISO 8859", "\x05" "a\r\nb", u"a\nb"},
      {"CR LF in UCS-2", std::string_view("\x11\x00\x61\x00\x0D\x00\x0A\x00\x62", 9), u"a\nb"},
      {"UTF-8 line break, tab and controls", "\x15" "a\nb\tc\x1B\x7F" "d", u"a\nb cd"},
      {"UCS-2 line break, tab and controls", std::string_view("\x11\x00\x0A\x00\x09\x00\x7F\x00\x01\x00\x8A", 11),
       u"\n \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // EXPECT rather than ASSERT, so one failing row does not hide the rows after it.
    EXPECT_EQ(Decode(c.bytes), c.text);
  }
}

TEST(DvbToUnicode, ReadsNothingPastItsSize) {
  // The bytes past the size would add text; they must not be read.
  const std::string_view bytes("ab\xC2" "e", 4);
  // The view ends on the accent byte C2, which has no letter to join and is dropped. Reading one
  // byte further would give U+00E9 after "ab".
  EXPECT_EQ(Decode(bytes.substr(0, 3)), u"ab");
  // Selector 15, then C3 alone: the cut sequence gives one U+FFFD. With the BC behind it, the
  // result would be U+00FC.
  EXPECT_EQ(Decode(std::string_view("\x15\xC3\xBC", 2)), u"\uFFFD");
}

}  // namespace
}  // namespace mw
