/*
 * Checks the table that turns a parsed recording header into property values, looked up by format
 * id and property id. Row finds an entry, Text and Number call its make function on a header and
 * return what it wrote, and the tests compare that with the header's contents. The last two tests
 * look at the table itself: which pairs have no row, and in what order the rows of a set come.
 */
#include "rec/rec_properties.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "rec/tests/rec_fixture.h"

namespace mw {
namespace {

using test::RecBuilder;

// A property set the table has no rows for, used to show that a matching pid alone finds nothing.
constexpr FormatId kDocSummaryInformation = {
    0xD5CDD502, 0x2E9C, 0x101B, {0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE}};

RecHeader Parse(const RecBuilder& builder) {
  RecHeader header;
  ParseRecHeader(builder.bytes(), header);
  return header;
}

const SetRow<RecHeader>* Row(const FormatId& fmtid, std::uint32_t pid) {
  return FindProperty(RecKind::kSetRows, fmtid, pid);
}

std::string Text(const FormatId& fmtid, std::uint32_t pid, const RecHeader& header) {
  const auto* row = Row(fmtid, pid);
  if (row == nullptr || row->type != SetType::Text) return "<no text>";
  SetValue value;
  // Filled with '~', so a text that make leaves without its closing NUL comes back with extra
  // characters. The marker "<no text>" above keeps a missing row apart from an empty text.
  std::memset(value.text, 0x7E, sizeof value.text);
  row->make(header, 0, value);
  return value.text;
}

// The row is used without a null check, so the pair must be one the table has. The preset number
// shows when make writes nothing.
std::uint64_t Number(const FormatId& fmtid, std::uint32_t pid, const RecHeader& header, std::int64_t size) {
  const auto* row = Row(fmtid, pid);
  SetValue value{};
  value.number = 0xDEADBEEF;
  row->make(header, size, value);
  return value.number;
}

TEST(RecProperties, GiveTheTextsOfTheHeader) {
  // The event name starts with a three-byte selector that contains a NUL, so its length, 7, is
  // given. The selector counts towards the stored name length but does not appear in the property.
  const RecHeader header = Parse(RecBuilder().Service("\x05ORF2").Event(68, std::string_view("\x10\x00\x01News", 7), "\x05Short", "A\x8Along text"));
  EXPECT_EQ(Text(kSummaryInformation, 2, header), "News");
  EXPECT_EQ(Text(kSummaryInformation, 3, header), "Short");
  EXPECT_EQ(Text(kSummaryInformation, 6, header), "Along text");
  EXPECT_EQ(Text(kSummaryInformation, 4, header), "ORF2");
  EXPECT_EQ(Text(kMediaFileSummaryInformation, 4, header), "ORF2");
}

TEST(RecProperties, EveryTextEndsWithinItsField) {
  const std::string full(1024, 'x');
  RecBuilder builder;
  // Version comes first because it moves the event block to 72. Name and short text together fill
  // 255 + 2 = 257 bytes with no NUL between them, so a title that ignored its length would come
  // out longer than 255.
  builder.Version(0x5010).Bytes(28, full.substr(0, 28)).Event(72, full.substr(0, 255), full.substr(0, 2), full);
  const RecHeader wide = Parse(builder);
  EXPECT_EQ(Text(kSummaryInformation, 4, wide).size(), 28u);
  EXPECT_EQ(Text(kMediaFileSummaryInformation, 4, wide).size(), 28u);
  EXPECT_EQ(Text(kSummaryInformation, 2, wide).size(), 255u);
  EXPECT_EQ(Text(kSummaryInformation, 3, wide).size(), 2u);
  EXPECT_EQ(Text(kSummaryInformation, 6, wide).size(), 1024u);

  // The 24-byte form: the name stops where the tuning block begins.
  RecBuilder narrow;
  narrow.Bytes(28, full.substr(0, 24));
  EXPECT_EQ(Text(kSummaryInformation, 4, Parse(narrow)).size(), 24u);

  // No name at all: the whole area is the short text.
  RecBuilder nameless;
  nameless.Event(68, "", full.substr(0, 257), "");
  const RecHeader header = Parse(nameless);
  EXPECT_EQ(Text(kSummaryInformation, 2, header), "");
  EXPECT_EQ(Text(kSummaryInformation, 3, header).size(), 257u);
}

// Durations count 100-nanosecond units, 600000000 to the minute. The bit rate is size * 8 /
// (minutes * 60), rounded down: 15648 / 5400 gives 2. It is a 32-bit property, so larger quotients
// keep their low 32 bits.
TEST(RecProperties, DurationAndBitRate) {
  struct Case {
    std::uint16_t minutes;
    std::int64_t size;
    std::uint64_t duration;
    std::uint64_t bitRate;
  };
  const Case cases[] = {
      {0, 1000000000, 0, 0},                  // no duration, no rate
      {90, 1956, 54000000000, 2},             // 15648 bits in 5400 s
      {60, 1000000000, 36000000000, 2222222}, // 8e9 bits in 3600 s
      {1, 60, 600000000, 8},
      {65535, 0, 65535ull * 600000000, 0},
      // 2^43 bits in 60 s is more than 32 bits hold: the low 32 bits remain.
      {1, std::int64_t{1} << 40, 600000000, static_cast<std::uint32_t>((std::uint64_t{1} << 43) / 60)},
      // The largest size: its product with 8 wraps 64 bits, the quotient is
      // exact, and its low 32 bits remain.
      {1, INT64_MAX, 600000000, static_cast<std::uint32_t>(1229782938247303440ull)},
      {65535, INT64_MAX, 65535ull * 600000000, static_cast<std::uint32_t>(18765284782899ull)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.minutes << " minutes, " << c.size << " bytes");
    const RecHeader header = Parse(RecBuilder().Duration(c.minutes));
    EXPECT_EQ(Number(kAudioSummaryInformation, 3, header, c.size), c.duration);
    EXPECT_EQ(Number(kAudioSummaryInformation, 4, header, c.size), c.bitRate);
  }
}

TEST(RecProperties, AZeroHeaderGivesEmptyTextsAndZeroNumbers) {
  RecHeader header;
  // This record has not been through the parser. Its zero duration must not become a divisor in
  // the bit rate.
  std::memset(&header, 0, sizeof header);
  for (const std::uint32_t pid : {2u, 3u, 6u, 4u}) EXPECT_EQ(Text(kSummaryInformation, pid, header), "");
  EXPECT_EQ(Text(kMediaFileSummaryInformation, 4, header), "");
  EXPECT_EQ(Number(kAudioSummaryInformation, 3, header, 0), 0u);
  EXPECT_EQ(Number(kAudioSummaryInformation, 4, header, 0), 0u);
}

TEST(RecProperties, OtherPidsAndSetsHaveNoValue) {
  struct Case {
    const FormatId* fmtid;
    std::uint32_t pid;
  };
  // Several pids exist in another set: 2 and 6 belong to the summary set but not to the audio one.
  // A search by pid alone would find them.
  const Case cases[] = {
      {&kSummaryInformation, 1},  // the code page is the storage's own answer
      {&kSummaryInformation, 5},
      {&kSummaryInformation, 0},
      {&kSummaryInformation, 0xFFFFFFFF},
      {&kAudioSummaryInformation, 2},
      {&kAudioSummaryInformation, 6},
      {&kMediaFileSummaryInformation, 2},
      {&kMediaFileSummaryInformation, 3},
      {&kDocSummaryInformation, 2},
      {&kDocSummaryInformation, 4},
  };
  for (const auto& c : cases) EXPECT_EQ(Row(*c.fmtid, c.pid), nullptr) << c.pid;
}

TEST(RecProperties, ListEachSetInItsOrder) {
  struct Entry {
    std::uint32_t pid;
    SetType type;
    // Lets the vectors of entries below be compared as a whole.
    bool operator==(const Entry&) const = default;
  };
  // Collects a set's rows in table order and checks on the way that CountProperties arrives at the
  // same number.
  auto list = [](const FormatId& fmtid) {
    std::vector<Entry> entries;
    for (const auto& row : RecKind::kSetRows) {
      if (row.fmtid == fmtid) entries.push_back({row.pid, row.type});
    }
    EXPECT_EQ(entries.size(), CountProperties(RecKind::kSetRows, fmtid));
    return entries;
  };
  // The order is that of the table, not of the pids: 4 comes after 6.
  EXPECT_EQ(list(kSummaryInformation),
            (std::vector<Entry>{{2, SetType::Text}, {3, SetType::Text}, {6, SetType::Text}, {4, SetType::Text}}));
  EXPECT_EQ(list(kAudioSummaryInformation), (std::vector<Entry>{{3, SetType::UInt64}, {4, SetType::UInt32}}));
  EXPECT_EQ(list(kMediaFileSummaryInformation), (std::vector<Entry>{{4, SetType::Text}}));
  EXPECT_TRUE(list(kDocSummaryInformation).empty());
}

}  // namespace
}  // namespace mw
