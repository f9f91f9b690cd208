/*
 * Exercises ReadRecHeader on files written to a temporary directory, and on two sample recordings.
 * The synthetic cases build bytes with a builder, write them with TempDir, and pass the path to
 * ReadFile, which folds the result, the header and the size into one value to check. Recordings
 * with their own header, and streams described by a .inf beside them, take the same route. The
 * last test also sends the header through the property-set rows, so it covers the texts as well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tests/test_files.h"
#include "rec/rec_header.h"
#include "rec/rec_properties.h"
#include "rec/tests/rec_fixture.h"

namespace mw {
namespace {

using test::RecBuilder;

// Gives a file of exactly `size` bytes: as much of the builder's header as fits, then 0x55 as
// filler. A size below kRecHeaderSize cuts the header off instead of failing, which the short-file
// cases rely on.
std::vector<std::uint8_t> FileOf(const RecBuilder& builder, std::size_t size) {
  std::vector<std::uint8_t> file(size, 0x55);
  std::copy_n(builder.bytes().begin(), std::min(size, kRecHeaderSize), file.begin());
  return file;
}

struct Read {
  bool ok;
  RecHeader header;
  std::int64_t fileSize;
};

Read ReadFile(const std::filesystem::path& path) {
  Read read{};
  // A size of -1 is no real file's, so a test that expects a size, even 0, fails if the reader
  // leaves it unset.
  read.fileSize = -1;
  // Every result other than Read becomes false, so these tests do not tell a short file from a
  // refused one.
  read.ok = ReadRecHeader(path.c_str(), read.header, read.fileSize) == ReadResult::Read;
  return read;
}

TEST(ReadRecHeader, AcceptsAFileOfExactlyTheHeaderSizeOrMore) {
  test::TempDir dir;
  // The exact size guards the boundary; the sizes above it show that bytes after the header do no
  // harm. Satellite and 90 minutes are what RecBuilder gives when nothing is changed.
  for (const std::size_t size : {kRecHeaderSize, kRecHeaderSize + 1, std::size_t{1 << 20}}) {
    SCOPED_TRACE(size);
    const Read read = ReadFile(dir.Write("r.rec", FileOf(RecBuilder(), size)));
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.fileSize, static_cast<std::int64_t>(size));
    EXPECT_EQ(read.header.delivery, Delivery::Satellite);
    EXPECT_EQ(read.header.durationMinutes, 90);
  }
}

TEST(ReadRecHeader, RefusesAShortFileButReportsItsSize) {
  test::TempDir dir;
  // Covers nothing at all, the four magic bytes alone, and one byte too few. The size must be
  // right in each case although the header is refused.
  for (const std::size_t size : {std::size_t{0}, std::size_t{4}, kRecHeaderSize - 1}) {
    SCOPED_TRACE(size);
    const Read read = ReadFile(dir.Write("r.rec", FileOf(RecBuilder(), size)));
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.fileSize, static_cast<std::int64_t>(size));
  }
}

TEST(ReadRecHeader, RefusesWhatIsNotARecognisedRecording) {
  struct Case {
    const char* what;
    RecBuilder builder;
  };
  // Each builder departs from the accepted default in one place, and the files have the full
  // header size, so the refusal cannot come from the length.
  const Case cases[] = {
      {"lower-case magic", RecBuilder().Bytes(0, "tfrc")},
      {"last magic byte off", RecBuilder().Bytes(3, "C")},
      {"first magic byte off", RecBuilder().Bytes(0, "X")},
      {"unrecognised receiver", RecBuilder().Satellite(0, 0, 0)},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(ReadFile(dir.Write("r.rec", FileOf(c.builder, kRecHeaderSize))).ok);
  }
}

TEST(ReadRecHeader, ReadsAStreamsHeaderBesideIt) {
  // Three 188-byte packets' worth of 0x47, the transport stream sync byte. There is no recording
  // header in it, so what the reader learns must come from the .inf.
  const std::vector<std::uint8_t> stream(3 * 188, 0x47);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> inf;  // none: no .inf
    bool accepted;
  };
  const Case cases[] = {
      {"a .inf", test::InfBuilder().bytes(), true},
      {"a .inf that ends with the extended text", test::InfBuilder().Size(kRecInfSize).bytes(), true},
      {"a .inf with a tool's bytes after it", test::InfBuilder().Size(0x850 + 2048).bytes(), true},
      {"no .inf", {}, false},
      {"a .inf one byte short", test::InfBuilder().Size(kRecInfSize - 1).bytes(), false},
      {"an empty .inf", test::InfBuilder().Size(0).bytes(), false},
      {"another magic", test::InfBuilder().Bytes(0, "TFRc").bytes(), false},
      {"the older header's version", test::InfBuilder().Le16(4, 0x5010).bytes(), false},
      {"version 0x8001", test::InfBuilder().Le16(4, 0x8001).bytes(), false},
      {"60 seconds of duration", test::InfBuilder().Duration(10, 60).bytes(), false},
      {"a start at second 60", test::InfBuilder().Start(53914, 18, 15, 60).bytes(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory for each case keeps the .inf of one case from lying beside the recording of
    // the next, which would spoil "no .inf".
    test::TempDir dir;
    const auto path = dir.Write("r.rec", stream);
    // Both "no .inf" and "an empty .inf" carry an empty vector, so the label tells them apart.
    // Changing that label here or in the table alone would leave the empty file unwritten and test
    // the missing one twice.
    if (!c.inf.empty() || std::string_view(c.what) == "an empty .inf") dir.Write("r.rec.inf", c.inf);
    const Read read = ReadFile(path);
    EXPECT_EQ(read.ok, c.accepted);
    EXPECT_EQ(read.fileSize, 3 * 188) << "the size of the recording itself";
    // A refused file's header has no values to rely on, so the checks below are for accepted ones.
    if (!c.accepted) continue;
    EXPECT_EQ(read.header.format, RecFormat::Inf);
    EXPECT_EQ(read.header.durationMinutes, 45);
  }
}

TEST(ReadRecHeader, TakesNoInfForAFileOfItsOwnHeaderOrNoStream) {
  test::TempDir dir;
  // The .inf says 7 hours and the recording's own header 90 minutes, so the duration read shows
  // which of the two was used.
  dir.Write("own.rec.inf", test::InfBuilder().Duration(7, 0).bytes());
  const Read own = ReadFile(dir.Write("own.rec", FileOf(RecBuilder(), kRecHeaderSize + 188)));
  ASSERT_TRUE(own.ok);
  EXPECT_EQ(own.header.format, RecFormat::OwnHeader);
  EXPECT_EQ(own.header.durationMinutes, 90);
  // This .inf is one that the previous test accepts beside a stream, so the refusal comes from the
  // recording's content: 4096 letters with no 0x47 among them.
  dir.Write("text.rec.inf", test::InfBuilder().bytes());
  EXPECT_FALSE(ReadFile(dir.Write("text.rec", std::vector<std::uint8_t>(4096, 'x'))).ok) << "no sync byte";
  EXPECT_FALSE(ReadFile(dir.path() / "none.rec").ok);
}

TEST(ReadRecHeader, OpensTheFileNamedEvenOutsideTheAnsiCodePage) {
  test::TempDir dir;
  dir.Write("cat.rec", FileOf(RecBuilder().Duration(1), kRecHeaderSize));
  // U+0101 is not in code page 1252, where a best-fit conversion makes it a plain "a". A reader
  // that narrowed the path could then open cat.rec, so the two files differ in duration: 1 minute
  // there, 2 here.
  const auto path = dir.Write(std::filesystem::path(u8"c\u0101t.rec"), FileOf(RecBuilder().Duration(2), kRecHeaderSize));
  const Read read = ReadFile(path);
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.header.durationMinutes, 2);
}

std::string Text(const SetTable<RecHeader>& table, const FormatId& fmtid, std::uint32_t pid,
                 const RecHeader& header, std::int64_t size) {
  const auto* row = FindProperty(table, fmtid, pid);
  // A missing row gets a text of its own, so that it cannot pass for a row whose text is empty.
  if (row == nullptr) return "<none>";
  SetValue value{};
  row->make(header, size, value);
  return value.text;
}

TEST(ReadRecHeader, ReadsRealRecordings) {
  struct Sample {
    const char* file;
    Delivery delivery;
    const char* service;
    const char* title;
    const char* subject;
    const char* commentsStart;
  };
  // The expected texts are code page 1252 bytes, as the set rows give them: \xFC is a u with
  // umlaut.
  const Sample samples[] = {
      {"tf5000-orf2-reconstructed.rec", Delivery::Satellite, "ORF2", "Help TV", "Help TV",
       "- Sexentzug f\xFCr Raser"},
      {"tf5800-bbctwo-reconstructed.rec", Delivery::Terrestrial, "BBC TWO", "Wimbledon 2006", "Sport",
       "The action continues"},
  };
  for (const auto& s : samples) {
    SCOPED_TRACE(s.file);
    const Read read = ReadFile(test::SamplePath(s.file));
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.header.delivery, s.delivery);
    const auto table = RecKind::kSetRows;
    EXPECT_EQ(Text(table, kSummaryInformation, 4, read.header, read.fileSize), s.service);
    EXPECT_EQ(Text(table, kMediaFileSummaryInformation, 4, read.header, read.fileSize), s.service);
    EXPECT_EQ(Text(table, kSummaryInformation, 2, read.header, read.fileSize), s.title);
    EXPECT_EQ(Text(table, kSummaryInformation, 3, read.header, read.fileSize), s.subject);
    // Searching backwards from position 0 can match at 0 alone, so this tests for a prefix; any
    // other outcome is npos.
    EXPECT_EQ(Text(table, kSummaryInformation, 6, read.header, read.fileSize).rfind(s.commentsStart, 0), 0u);
  }
}

}  // namespace
}  // namespace mw
