#include "tap/tap_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kind/tests/kind_test_support.h"
#include "platform/tests/test_files.h"

namespace mw {
namespace {

using Bytes = std::vector<std::uint8_t>;

void Put(Bytes& bytes, std::size_t offset, std::string_view text) {
  std::memcpy(bytes.data() + offset, text.data(), text.size());
}

// A valid application of `size` bytes with its four texts.
Bytes Application(std::size_t size = kTapHeaderSize) {
  Bytes bytes(size, 0);
  Put(bytes, 0, "TFAPMIPS");
  Put(bytes, 64, "Title");
  Put(bytes, 128, "Author");
  Put(bytes, 192, "Subject");
  Put(bytes, 320, "Comments");
  return bytes;
}

TapHeader HeaderOf(const Bytes& bytes) {
  TapHeader header;
  std::memcpy(header.bytes, bytes.data(), kTapHeaderSize);
  return header;
}

std::string Text(const TapHeader& header, std::uint32_t pid) {
  return test::TextOf(TapProperties(), kSummaryInformation, pid, header);
}

TEST(ReadTapHeader, AcceptsTheHeaderSizeAndMore) {
  test::TempDir dir;
  for (const std::size_t size : {kTapHeaderSize, kTapHeaderSize + 1, std::size_t{70000}}) {
    SCOPED_TRACE(size);
    TapHeader header{};
    ASSERT_TRUE(ReadTapHeader(dir.Write("a.tap", Application(size)).c_str(), header));
    EXPECT_EQ(std::memcmp(header.bytes, Application().data(), kTapHeaderSize), 0);
  }
}

TEST(ReadTapHeader, RefusesShortFilesAndOtherMagics) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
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
    EXPECT_FALSE(ReadTapHeader(dir.Write("a.tap", c.bytes).c_str(), header));
  }
}

TEST(ReadTapHeader, RefusesWhatCannotBeOpened) {
  test::TempDir dir;
  TapHeader header{};
  EXPECT_FALSE(ReadTapHeader(nullptr, header));
  EXPECT_FALSE(ReadTapHeader((dir.path() / "missing.tap").c_str(), header));
  EXPECT_FALSE(ReadTapHeader(dir.path().c_str(), header));
}

TEST(ReadTapHeader, RefusesAFileHeldOpenForWriting) {
#ifndef _WIN32
  GTEST_SKIP() << "POSIX has no share modes; the Windows builds test this";
#else
  test::TempDir dir;
  const auto path = dir.Write("a.tap", Application());
  test::WriterHold writer(path);
  ASSERT_TRUE(writer.ok());
  TapHeader header{};
  EXPECT_FALSE(ReadTapHeader(path.c_str(), header));
#endif
}

TEST(TapProperties, GiveTheFourTextsUnfiltered) {
  Bytes bytes = Application();
  Put(bytes, 64, "Tab\there\x01\x1F");
  Put(bytes, 192, "\xE9t\xE9 \x80\x9F\xFF");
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

TEST(TapProperties, ATextWithoutNulRunsOnButEndsWithTheHeader) {
  Bytes bytes(kTapHeaderSize, 'x');
  const TapHeader header = HeaderOf(bytes);
  EXPECT_EQ(Text(header, 2).size(), 384u - 64);
  EXPECT_EQ(Text(header, 4).size(), 384u - 128);
  EXPECT_EQ(Text(header, 3).size(), 384u - 192);
  EXPECT_EQ(Text(header, 6).size(), 384u - 320);

  Put(bytes, 100, std::string_view("\0", 1));
  EXPECT_EQ(Text(HeaderOf(bytes), 2).size(), 100u - 64) << "title ends at the NUL in the next slot";
}

TEST(TapProperties, ListTheSummarySetOnly) {
  using test::ListEntry;
  EXPECT_EQ(test::ListOf(TapProperties(), kSummaryInformation),
            (std::vector<ListEntry>{{2, ValueType::Text}, {3, ValueType::Text}, {6, ValueType::Text}, {4, ValueType::Text}}));
  EXPECT_TRUE(test::ListOf(TapProperties(), kAudioSummaryInformation).empty());
  EXPECT_TRUE(test::ListOf(TapProperties(), kMediaFileSummaryInformation).empty());
  TapHeader header{};
  for (const std::uint32_t pid : {0u, 1u, 5u, 7u, 9u}) EXPECT_EQ(Text(header, pid), "<none>") << pid;
}

}  // namespace
}  // namespace mw
