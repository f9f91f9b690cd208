#include "tool/unicode_text.h"

#include <gtest/gtest.h>

#include <string>

namespace mw::tool {
namespace {

TEST(UnicodeText, NfcComposesReordersAndKeepsWhatIsNoUtf8) {
  struct Case {
    const char* text;
    const char* nfc;
  } cases[] = {
      {"Cafe\xCC\x81", "Caf\xC3\xA9"},                        // e and a combining acute
      {"\xE2\x84\xAB", "\xC3\x85"},                            // the angstrom sign is A with ring
      {"e\xCC\xA3\xCC\x82", "\xE1\xBB\x87"},                   // e, dot below, circumflex: one letter
      {"e\xCC\x82\xCC\xA3", "\xE1\xBB\x87"},                   // the marks the other way round: the same
      {"\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB", "\xED\x95\x9C"},  // Hangul jamo: one syllable
      {"a\xCC\x81\xCC\x81", "\xC3\xA1\xCC\x81"},               // a second acute stays a mark
      {"\xCE\x91\xCC\x94\xCC\x81", "\xE1\xBC\x8D"},            // Greek, two marks at once
      {"K\xC3\xBC" "che", "K\xC3\xBC" "che"},                  // already NFC
      {"x\xFFy\xCC\x81", "x\xFF\xC3\xBD"},                     // a byte that is no UTF-8 stays
  };
  for (const Case& c : cases) EXPECT_EQ(Nfc(c.text), c.nfc) << c.text;
}

TEST(UnicodeText, CaseFoldingIsFull) {
  EXPECT_EQ(CaseFolded("Stra\xC3\x9F" "e"), "strasse");
  EXPECT_EQ(CaseFolded("\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x8A\xCE\x91"), CaseFolded("\xCF\x83\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1"));
  EXPECT_EQ(CaseFolded("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");
}

TEST(UnicodeText, ACutNeverSplitsAGrapheme) {
  struct Case {
    std::string text;
    std::size_t bytes;
    std::string kept;
  } cases[] = {
      {"abc", 2, "ab"},
      {"ab\xC3\xA9", 3, "ab"},                                      // a letter's bytes
      {"abe\xCC\x81", 3, "ab"},                                     // a mark with its letter
      {"abe\xCC\x81\xCC\xA3x", 5, "ab"},                            // two marks
      {"a\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", 8, "a"},     // a joined emoji sequence
      {"a\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 5, "a"},                 // an emoji and its skin tone
      {"\xF0\x9F\x87\xA6\xF0\x9F\x87\xB9\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 12, "\xF0\x9F\x87\xA6\xF0\x9F\x87\xB9"},  // two flags
      {"abc", 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CutOnGrapheme(c.text, c.bytes), c.kept) << c.text << " " << c.bytes;
}

}  // namespace
}  // namespace mw::tool
