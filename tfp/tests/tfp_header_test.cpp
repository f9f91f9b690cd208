/*
 * Checks what is taken for a firmware patch and how its texts and version byte are shown. Read
 * goes through a temporary file and ReadNamedFile, so size and first word decide. HeaderOf copies
 * bytes straight into a header and skips both checks. The property tests work on such headers or
 * on zeroed ones and ask the summary set by number: 2 title, 3 subject, 4 author, 6 version
 * comments, 9 revision.
 */
#include "tfp/tfp_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tests/test_files.h"
#include "property/named_file.h"
#include "property/tests/kind_test_support.h"
#include "tfp/tests/tfp_fixture.h"

namespace mw {
namespace {

using Bytes = std::vector<std::uint8_t>;

void Put(Bytes& bytes, std::size_t offset, std::string_view text) {
  std::memcpy(bytes.data() + offset, text.data(), text.size());
}

// A firmware patch of `size` bytes with its texts and version byte 4.
Bytes Patch(std::size_t size = kTfpHeaderSize) {
  return test::TfpBuilder()
      .Text(kTfpAuthor, "Author")
      .Text(kTfpTitle, "Title")
      .Text(kTfpSubject, "Subject")
      .Byte(kTfpVersionOffset, 4)
      .File(size);
}

// The copy fills the whole header, so it needs no initial value; the bytes passed must number at
// least 768.
TfpHeader HeaderOf(const Bytes& bytes) {
  TfpHeader header;
  std::memcpy(header.bytes, bytes.data(), kTfpHeaderSize);
  return header;
}

std::string Text(const TfpHeader& header, std::uint32_t pid) {
  return test::TextOf(TfpKind::kSetRows, kSummaryInformation, pid, header);
}

bool Read(const test::TempDir& dir, const Bytes& bytes) {
  TfpHeader header{};
  std::int64_t unused = 0;
  return ReadNamedFile<TfpKind>(dir.Write("p.tfp", bytes).c_str(), header, unused) == ReadResult::Read;
}

TEST(TfpRead, RefusesOnlyTheOneFirstWordAndShortFiles) {
  struct Case {
    const char* what;
    std::string_view first;
    std::size_t size;
    bool accepted;
  };
  // The refused word is 1A 50 46 54 in file order. The same bytes reversed, and a word that
  // differs only in its last byte, are accepted, so all four must match in that order.
  const Case cases[] = {
      {"768 bytes", "\x01\x02\x03\x04", 768, true},
      {"longer", "\x01\x02\x03\x04", 4096, true},
      {"767 bytes", "\x01\x02\x03\x04", 767, false},
      {"1A 50 46 54", "\x1A" "PFT", 768, false},
      {"1A 50 46 54, long file", "\x1A" "PFT", 100000, false},
      {"54 46 50 1A", "TFP\x1A", 768, true},
      {"four zero bytes", std::string_view("\0\0\0\0", 4), 768, true},
      {"1A 50 46 55", "\x1A" "PFU", 768, true},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = Patch(c.size);
    Put(bytes, 0, c.first);
    EXPECT_EQ(Read(dir, bytes), c.accepted);
  }
}

TEST(TfpProperties, GiveTheTextsUnfiltered) {
  Bytes bytes = Patch();
  Put(bytes, kTfpTitle.offset, "Ti\x01tle \xE9\x85");
  const TfpHeader header = HeaderOf(bytes);
  EXPECT_EQ(Text(header, 2), "Ti\x01tle \xE9\x85");
  EXPECT_EQ(Text(header, 3), "Subject");
  EXPECT_EQ(Text(header, 4), "Author");
}

TEST(TfpProperties, ShowTheVersionByteplusOneWithoutSign) {
  struct Case {
    std::uint8_t byte;
    const char* number;
  };
  // Read as signed, 128 would show as -127; added up in eight bits, 255 would show as 0 instead of
  // 256.
  for (const Case c : {Case{0, "1"}, Case{4, "5"}, Case{127, "128"}, Case{128, "129"}, Case{255, "256"}}) {
    Bytes bytes = Patch();
    // Replaces the 4 that Patch put there. The offset is written as a number, so a changed
    // kTfpVersionOffset fails here.
    bytes[760] = c.byte;
    const TfpHeader header = HeaderOf(bytes);
    EXPECT_EQ(Text(header, 6), std::string("Version ") + c.number);
    EXPECT_EQ(Text(header, 9), c.number);
  }
}

TEST(TfpProperties, AZeroHeaderGivesEmptyTextsAndVersionOne) {
  TfpHeader zero{};
  for (const std::uint32_t pid : {2u, 3u, 4u}) EXPECT_EQ(Text(zero, pid), "") << pid;
  EXPECT_EQ(Text(zero, 6), "Version 1");
  EXPECT_EQ(Text(zero, 9), "1");
}

TEST(TfpProperties, ATextWithoutNulEndsWithItsField) {
  // The version byte is 'x' too: the subject ends at 248 + 512 = 760, and running on by one byte
  // would give 513 letters.
  const TfpHeader header = HeaderOf(Bytes(kTfpHeaderSize, 'x'));
  EXPECT_EQ(Text(header, 4), std::string(80, 'x'));
  EXPECT_EQ(Text(header, 2), std::string(160, 'x'));
  EXPECT_EQ(Text(header, 3), std::string(512, 'x')) << "not into the version byte";
}

TEST(TfpProperties, ListTheSummarySetOnly) {
  using test::ListEntry;
  // The order follows the ranks 1 to 5 in kTfpRows, not the sequence of its rows, where the author
  // precedes the subject.
  EXPECT_EQ(test::ListOf(TfpKind::kSetRows, kSummaryInformation),
            (std::vector<ListEntry>{{2, SetType::Text}, {3, SetType::Text}, {4, SetType::Text},
                                    {6, SetType::Text}, {9, SetType::Text}}));
  EXPECT_TRUE(test::ListOf(TfpKind::kSetRows, kAudioSummaryInformation).empty());
  const TfpHeader header{};
  for (const std::uint32_t pid : {0u, 1u, 5u, 7u, 8u, 10u}) EXPECT_EQ(Text(header, pid), "<none>") << pid;
}

}  // namespace
}  // namespace mw
