/*
 * Checks which files are accepted as applications and how the four header texts come out. The
 * TapRead tests write bytes to a temporary folder and go through ReadNamedFile, so length and
 * magic count. The TapProperties tests copy bytes straight into a TapHeader, which skips both
 * checks, and ask the summary set for a text by its property number. Put alters bytes in place
 * beforehand, so a test can change one field and keep the rest.
 */
#include "tap/tap_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tests/test_files.h"
#include "property/named_file.h"
#include "property/tests/kind_test_support.h"
#include "tap/tests/tap_fixture.h"

namespace mw {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Overwrites in place and adds no NUL: the caller keeps offset plus length within the vector, and
// a text shorter than the old one would leave the old one's tail behind it.
void Put(Bytes& bytes, std::size_t offset, std::string_view text) {
  std::memcpy(bytes.data() + offset, text.data(), text.size());
}

// A valid application of `size` bytes with its four texts.
Bytes Application(std::size_t size = kTapHeaderSize) {
  Bytes bytes = test::TapBuilder()
                    .Text(kTapTitle, "Title")
                    .Text(kTapAuthor, "Author")
                    .Text(kTapSubject, "Subject")
                    .Text(kTapComments, "Comments")
                    .File(size);
  return bytes;
}

// Takes the reader's place: it sets the format by hand and needs at least kTapHeaderSize bytes,
// since it copies that many.
TapHeader HeaderOf(const Bytes& bytes) {
  TapHeader header{};
  header.format = TapFormat::Header;
  std::memcpy(header.bytes, bytes.data(), kTapHeaderSize);
  return header;
}

bool Read(const std::filesystem::path& path, TapHeader& header) {
  std::int64_t unused = 0;
  return ReadNamedFile<TapKind>(path.c_str(), header, unused) == ReadResult::Read;
}

std::string Text(const TapHeader& header, std::uint32_t pid) {
  return test::TextOf(TapKind::kSetRows, kSummaryInformation, pid, header);
}

TEST(TapRead, AcceptsTheHeaderSizeAndMore) {
  test::TempDir dir;
  for (const std::size_t size : {kTapHeaderSize, kTapHeaderSize + 1, std::size_t{70000}}) {
    SCOPED_TRACE(size);
    TapHeader header{};
    ASSERT_TRUE(Read(dir.Write("a.tap", Application(size)).c_str(), header));
    EXPECT_EQ(std::memcmp(header.bytes, Application().data(), kTapHeaderSize), 0);
  }
}

TEST(TapRead, RefusesShortFilesAndOtherMagics) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  // Size and texts stay valid, so a refusal can only come from the magic.
  auto withMagic = [](std::string_view magic) {
    Bytes bytes = Application();
    Put(bytes, 0, magic);
    return bytes;
  };
  const Case cases[] = {
      {"383 bytes", Application(383)},
      {"empty", Bytes()},
      {"lower case", withMagic("tfapmips")},
      {"one letter lower", withMagic("TFAPMIPs")},
      {"first byte off", withMagic("XFAPMIPS")},
      {"ARM, not MIPS", withMagic("TFAPARM ")},
      {"seven bytes then NUL", withMagic(std::string_view("TFAPMIP\0", 8))},
      {"a recording", withMagic("TFrc\0\0\0\0")},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TapHeader header{};
    EXPECT_FALSE(Read(dir.Write("a.tap", c.bytes).c_str(), header));
  }
}

TEST(TapProperties, GiveTheFourTextsUnfiltered) {
  Bytes bytes = Application();
  // Ten bytes cover the five of "Title", so nothing of the old text is left behind the new one.
  Put(bytes, kTapTitle.offset, "Tab\there\x01\x1F");
  Put(bytes, kTapSubject.offset, "\xE9t\xE9 \x80\x9F\xFF");
  const TapHeader header = HeaderOf(bytes);
  EXPECT_EQ(Text(header, 2), "Tab\there\x01\x1F");
  EXPECT_EQ(Text(header, 3), "\xE9t\xE9 \x80\x9F\xFF");
  EXPECT_EQ(Text(header, 4), "Author");
  EXPECT_EQ(Text(header, 6), "Comments");
}

TEST(TapProperties, AnEmptyFieldIsAnEmptyText) {
  TapHeader zero{};
  for (const std::uint32_t pid : {2u, 3u, 4u, 6u}) EXPECT_EQ(Text(zero, pid), "") << pid;
}

TEST(TapProperties, ATextWithoutNulEndsWithItsField) {
  // There is no NUL anywhere, so only the field's width can end a text.
  Bytes bytes(kTapHeaderSize, 'x');
  Put(bytes, kTapTitle.offset, std::string(kTapTitle.width, 'T'));
  Put(bytes, kTapAuthor.offset, std::string(kTapAuthor.width, 'A'));
  const TapHeader header = HeaderOf(bytes);
  EXPECT_EQ(Text(header, 2), std::string(64, 'T')) << "not into the author";
  EXPECT_EQ(Text(header, 4), std::string(64, 'A'));
  EXPECT_EQ(Text(header, 3), std::string(128, 'x'));
  EXPECT_EQ(Text(header, 6), std::string(64, 'x'));

  // The title starts at offset 64, so a NUL at 100 leaves 100 - 64 = 36 letters.
  Put(bytes, 100, std::string_view("\0", 1));
  EXPECT_EQ(Text(HeaderOf(bytes), 2), std::string(36, 'T')) << "a NUL inside the field still ends it";
}

TEST(TapProperties, ListTheSummarySetOnly) {
  using test::ListEntry;
  // Order counts in this comparison: the comments (6) come before the author (4).
  EXPECT_EQ(test::ListOf(TapKind::kSetRows, kSummaryInformation),
            (std::vector<ListEntry>{{2, SetType::Text}, {3, SetType::Text}, {6, SetType::Text}, {4, SetType::Text}}));
  EXPECT_TRUE(test::ListOf(TapKind::kSetRows, kAudioSummaryInformation).empty());
  EXPECT_TRUE(test::ListOf(TapKind::kSetRows, kMediaFileSummaryInformation).empty());
  TapHeader header{};
  for (const std::uint32_t pid : {0u, 1u, 5u, 7u, 9u}) EXPECT_EQ(Text(header, pid), "<none>") << pid;
}

}  // namespace
}  // namespace mw
