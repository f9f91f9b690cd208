/*
 * Checks the parser that turns the raw bytes of a recording header into a RecHeader. RecBuilder
 * supplies a valid header, a test changes a few bytes of it, and Parse or ParseRecHeader reads the
 * result. The tests follow the parser's decisions: the magic, the version that sets the tuning
 * offset, the kind of tuning block, and the event block, whose place depends on that kind. Several
 * also check that bytes which hold no data come out as zero.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "rec/rec_header.h"
#include "rec/tests/rec_fixture.h"

namespace mw {
namespace {

using test::RecBuilder;

// strnlen stops at the first NUL or at the field's end, so a field filled to its last byte can be
// read as well.
std::string Field(const std::uint8_t* field, std::size_t size) {
  const auto* text = reinterpret_cast<const char*>(field);
  return std::string(text, strnlen(text, size));
}

// Drops the returned delivery; callers look at header.delivery, which the first test shows to be
// the same. The record starts out uninitialised, so what the tests read is what the parser wrote.
RecHeader Parse(const RecBuilder& builder) {
  RecHeader header;
  ParseRecHeader(builder.bytes(), header);
  return header;
}

TEST(ParseRecHeader, ReadsTheFieldsOfAValidHeaderInHostOrder) {
  RecBuilder builder;
  // Be16 changes the version bytes alone. Nothing has to move, because the tuning block stays at
  // 52.
  builder.Be16(4, 0x1234);  // any version other than 0x5010
  RecHeader header;
  EXPECT_EQ(ParseRecHeader(builder.bytes(), header), Delivery::Satellite);
  EXPECT_EQ(header.delivery, Delivery::Satellite);
  // The letters T, F, r, c are 54 46 72 63, read with the first byte as the highest.
  EXPECT_EQ(header.magic, 0x54467263u);
  EXPECT_EQ(header.version, 0x1234);
  EXPECT_EQ(header.durationMinutes, 90);
  EXPECT_EQ(Field(header.serviceName, sizeof header.serviceName), RecBuilder::kService);
  EXPECT_EQ(header.frequency, 11954u);
  EXPECT_EQ(header.symbolRate, 27500);
  EXPECT_EQ(header.eventNameLength, RecBuilder::kName.size());
  EXPECT_EQ(Field(header.eventName, sizeof header.eventName), RecBuilder::kName);
  EXPECT_EQ(Field(header.eventText, sizeof header.eventText), RecBuilder::kText);
  EXPECT_EQ(Field(header.extendedText, sizeof header.extendedText), RecBuilder::kExtended);
}

// The tune step is a plain function pointer, so the lambdas in the table may not capture;
// everything they need is in the builder.
struct DetectionCase {
  const char* what;
  void (*tune)(RecBuilder&);
  Delivery expected;
};

// Each range at both ends and just outside; the satellite flag mask.
const DetectionCase kDetection[] = {
    {"satellite, upper ends, flags 0x90", [](RecBuilder& b) { b.Satellite(12800, 2000, 0x90); }, Delivery::Satellite},
    {"satellite, lower ends, flags 0", [](RecBuilder& b) { b.Satellite(10700, 30000, 0x00); }, Delivery::Satellite},
    {"satellite F4 12801", [](RecBuilder& b) { b.Satellite(12801, 2000, 0x90); }, Delivery::Unrecognised},
    {"satellite F4 10699", [](RecBuilder& b) { b.Satellite(10699, 2000, 0x90); }, Delivery::Unrecognised},
    {"satellite symbol rate 1999", [](RecBuilder& b) { b.Satellite(12000, 1999, 0); }, Delivery::Unrecognised},
    {"satellite symbol rate 30001", [](RecBuilder& b) { b.Satellite(12000, 30001, 0); }, Delivery::Unrecognised},
    {"satellite flags 0x81", [](RecBuilder& b) { b.Satellite(12800, 2000, 0x81); }, Delivery::Unrecognised},
    {"satellite flags 0x40", [](RecBuilder& b) { b.Satellite(12800, 2000, 0x40); }, Delivery::Unrecognised},
    {"satellite flags 0x20", [](RecBuilder& b) { b.Satellite(12800, 2000, 0x20); }, Delivery::Unrecognised},
    {"terrestrial VHF lower ends", [](RecBuilder& b) { b.Terrestrial(174000, 6, 0); }, Delivery::Terrestrial},
    {"terrestrial VHF upper end", [](RecBuilder& b) { b.Terrestrial(230000, 8, 1); }, Delivery::Terrestrial},
    {"terrestrial UHF lower end", [](RecBuilder& b) { b.Terrestrial(470000, 6, 1); }, Delivery::Terrestrial},
    {"terrestrial UHF upper end", [](RecBuilder& b) { b.Terrestrial(862000, 7, 0); }, Delivery::Terrestrial},
    {"terrestrial F4 173999", [](RecBuilder& b) { b.Terrestrial(173999, 8, 0); }, Delivery::Unrecognised},
    {"terrestrial F4 230001", [](RecBuilder& b) { b.Terrestrial(230001, 8, 0); }, Delivery::Unrecognised},
    {"terrestrial F4 469999", [](RecBuilder& b) { b.Terrestrial(469999, 8, 0); }, Delivery::Unrecognised},
    {"terrestrial F4 862001", [](RecBuilder& b) { b.Terrestrial(862001, 8, 0); }, Delivery::Unrecognised},
    {"terrestrial bandwidth 5", [](RecBuilder& b) { b.Terrestrial(500000, 5, 0); }, Delivery::Unrecognised},
    {"terrestrial bandwidth 9", [](RecBuilder& b) { b.Terrestrial(500000, 9, 0); }, Delivery::Unrecognised},
    {"terrestrial byte 10 is 2", [](RecBuilder& b) { b.Terrestrial(500000, 8, 2); }, Delivery::Unrecognised},
    {"cable lower ends", [](RecBuilder& b) { b.Cable(47000, 2000, 4); }, Delivery::Cable},
    {"cable upper ends", [](RecBuilder& b) { b.Cable(862000, 30000, 0); }, Delivery::Cable},
    {"cable F0 46999", [](RecBuilder& b) { b.Cable(46999, 30000, 4); }, Delivery::Unrecognised},
    {"cable F0 862001", [](RecBuilder& b) { b.Cable(862001, 30000, 4); }, Delivery::Unrecognised},
    {"cable symbol rate 1999", [](RecBuilder& b) { b.Cable(400000, 1999, 4); }, Delivery::Unrecognised},
    {"cable symbol rate 30001", [](RecBuilder& b) { b.Cable(400000, 30001, 4); }, Delivery::Unrecognised},
    {"cable byte 10 is 5", [](RecBuilder& b) { b.Cable(400000, 6900, 5); }, Delivery::Unrecognised},
    {"an empty tuning block", [](RecBuilder& b) { b.Satellite(0, 0, 0xFF); }, Delivery::Unrecognised},
    {"two points in each delivery",
     [](RecBuilder& b) {
       // Satellite: flags and symbol rate; terrestrial: F4 and byte 10;
       // cable: F0 (0x0000C000) and byte 10.
       b.Satellite(500000, 2000, 0x00).Byte(b.tuning() + 2, 0xC0);
     },
     Delivery::Unrecognised},
};

// The last row shows why near matches must not win. F4 is 500000, or 00 07 A1 20, and C0 at T + 2
// makes F0 49152. Satellite then fails only on F4, terrestrial only on the bandwidth 0xC0, and
// cable only on its symbol rate, read from T + 4 as 7. Each has two of three points, and the
// answer is Unrecognised.
TEST(ParseRecHeader, DecidesTheDeliveryOnlyWhenOneScoreIsFull) {
  for (const auto& c : kDetection) {
    SCOPED_TRACE(c.what);
    RecBuilder builder;
    c.tune(builder);
    // Only the delivery is compared, so it does not matter that the event block stays at 68 even
    // for cable.
    EXPECT_EQ(Parse(builder).delivery, c.expected);
  }
}

// The rows amount to one rule: the form is long when A and B are both nonzero and B is A or A + 1.
// So 5, 6 is long, while 5, 7 and 6, 5 are not.
struct LongCase {
  std::uint16_t a, b;
  Delivery expected;
};

// The pair at file offsets 84 and 88 tells the long terrestrial form apart.
const LongCase kLongForm[] = {
    {0, 0, Delivery::Terrestrial},
    {5, 7, Delivery::Terrestrial},
    {6, 5, Delivery::Terrestrial},
    {0, 1, Delivery::Terrestrial},      // A must not be 0
    {1, 0, Delivery::Terrestrial},      // nor B
    {65535, 0, Delivery::Terrestrial},  // A + 1 does not wrap to 0
    {5, 5, Delivery::TerrestrialLong},
    {5, 6, Delivery::TerrestrialLong},
    {65535, 65535, Delivery::TerrestrialLong},
};

TEST(ParseRecHeader, TellsTheLongTerrestrialFormByTheNumbersAt84And88) {
  for (const auto& c : kLongForm) {
    SCOPED_TRACE(::testing::Message() << "A=" << c.a << " B=" << c.b);
    RecBuilder builder;
    // Version first, since Terrestrial writes at the offset it selects, here 56.
    builder.Version(0x5010).Terrestrial(500000, 8, 0);
    const bool isLong = c.expected == Delivery::TerrestrialLong;
    // The event block starts at 80 in the long form and at 72 in the short one. Event clears from
    // there on, over 84 and 88, so the two numbers have to be written after it.
    builder.Event(builder.tuning() + (isLong ? 24 : 16), "Name", "Text", "Long").Be16(84, c.a).Be16(88, c.b);
    const RecHeader header = Parse(builder);
    EXPECT_EQ(header.delivery, c.expected);
    // The frequency is at the same place in both forms, so it must come out right whichever is
    // chosen.
    EXPECT_EQ(header.frequency, 500000u);
    // In the long form 84 and 88 are E+4 and E+8, kept bytes; in the short
    // form 88 and 89 are E+16 and E+17, the name length, so only the long
    // form keeps its event intact here.
    if (isLong) {
      EXPECT_EQ(Field(header.eventName, sizeof header.eventName), "Name");
      EXPECT_EQ(Field(header.extendedText, sizeof header.extendedText), "Long");
    }
  }
}

TEST(ParseRecHeader, TheLongTestReadsFixedOffsetsWhereverTheTuningBlockIs) {
  // Version 0x5000, 24-byte block: 84 and 88 are E+8 and E+12.
  RecBuilder builder;
  // 300 and 301 are A and A + 1, so the form is long and the event block is sought at 76. If the
  // test moved along with the tuning block, it would look at 80 and 84 here, find 0 for A and take
  // the short form.
  builder.Terrestrial(200000, 7, 1).Event(52 + 24, "Late", "", "").Be16(84, 300).Be16(88, 301);
  const RecHeader header = Parse(builder);
  EXPECT_EQ(header.delivery, Delivery::TerrestrialLong);
  EXPECT_EQ(Field(header.eventName, sizeof header.eventName), "Late");
}

// The length is the distance from the tuning block to the event block: 52 + 16 = 68, but 52 + 12 =
// 64 for cable. An unrecognised block counts as 16 long, so its event and duration are still read.
TEST(ParseRecHeader, PlacesTheEventBlockAfterEachDeliverysTuningBlock) {
  struct Case {
    const char* what;
    void (*tune)(RecBuilder&);
    std::size_t length;
    Delivery delivery;
  };
  const Case cases[] = {
      {"satellite", [](RecBuilder& b) { b.Satellite(11000, 22000, 0); }, 16, Delivery::Satellite},
      {"terrestrial", [](RecBuilder& b) { b.Terrestrial(500000, 8, 0); }, 16, Delivery::Terrestrial},
      {"cable", [](RecBuilder& b) { b.Cable(47000, 30000, 4); }, 12, Delivery::Cable},
      {"unrecognised", [](RecBuilder& b) { b.Satellite(1, 1, 0xFF); }, 16, Delivery::Unrecognised},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecBuilder builder;
    c.tune(builder);
    // Name, short text and extended text are all checked below, because a wrong block start would
    // shift the three of them together.
    builder.Event(builder.tuning() + c.length, "Here", "and", "there").Duration(45);
    const RecHeader header = Parse(builder);
    EXPECT_EQ(header.delivery, c.delivery);
    EXPECT_EQ(header.durationMinutes, 45);
    EXPECT_EQ(Field(header.eventName, sizeof header.eventName), "Here");
    EXPECT_EQ(Field(header.eventText, sizeof header.eventText), "and");
    EXPECT_EQ(Field(header.extendedText, sizeof header.extendedText), "there");
  }
}

TEST(ParseRecHeader, KeepsOnlyTheTuningFieldsOfItsKind) {
  RecBuilder builder;
  builder.Cable(400000, 6900, 0);
  // Cable's event block begins at 64, so an empty one is written there.
  builder.Event(builder.tuning() + 12, "", "", "");
  RecHeader header = Parse(builder);
  EXPECT_EQ(header.frequency, 400000u);
  EXPECT_EQ(header.symbolRate, 6900);

  // The bytes at T + 8 are where a satellite block has its symbol rate. The value 0xBEEF would
  // show if the parser read them for a terrestrial block too.
  builder.Terrestrial(500000, 8, 0).Be16(builder.tuning() + 8, 0xBEEF);
  header = Parse(builder);
  EXPECT_EQ(header.delivery, Delivery::Terrestrial);
  EXPECT_EQ(header.frequency, 500000u);
  EXPECT_EQ(header.symbolRate, 0) << "terrestrial blocks carry no symbol rate";

  // Both numbers are 1 in the bytes, so the zeros expected below cannot have been copied from the
  // block.
  builder.Satellite(1, 1, 0xFF);
  header = Parse(builder);
  EXPECT_EQ(header.frequency, 0u) << "nothing is read from an unrecognised block";
  EXPECT_EQ(header.symbolRate, 0);
}

TEST(ParseRecHeader, VersionSelectsTheServiceNameWidthAndTuningOffset) {
  const std::string_view name28 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ01";
  struct Case {
    std::uint16_t version;
    std::size_t width;
  };
  // Only the exact value 0x5010 selects the wide form. The others include its two neighbours and
  // 0x1050, which is 0x5010 with its bytes swapped.
  for (const Case c : {Case{0x5010, 28}, Case{0, 24}, Case{0x5000, 24}, Case{0x500F, 24},
                       Case{0x5011, 24}, Case{0x1050, 24}}) {
    SCOPED_TRACE(::testing::Message() << "version " << std::hex << c.version);
    RecBuilder builder;
    // Version moves the tuning and event blocks before the name is written up to the new boundary.
    builder.Version(c.version);
    // A name that runs to the tuning block, with no NUL.
    builder.Bytes(28, name28.substr(0, c.width));
    const RecHeader header = Parse(builder);
    EXPECT_EQ(header.delivery, Delivery::Satellite) << "tuning block found at " << builder.tuning();
    EXPECT_EQ(header.version, c.version);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(header.serviceName), c.width), name28.substr(0, c.width));
    // With a width of 24, the last four bytes of the field must be zero. A parser that copied 28
    // would bring in the start of the tuning block, and its flags 0x80 would appear at index 25.
    for (std::size_t i = c.width; i < kServiceNameSize; ++i) EXPECT_EQ(header.serviceName[i], 0) << i;
    EXPECT_EQ(Field(header.eventName, sizeof header.eventName), RecBuilder::kName);
  }
}

// Name and short text share one area, and the name length is the only border between them. At 0
// the whole area is text; at 255 the text has the last two bytes.
TEST(ParseRecHeader, SplitsTheEventAreaAtTheNameLength) {
  std::string area(257, 'x');
  // The letters change with the position, so text taken from one byte too early or too late does
  // not match.
  for (std::size_t i = 0; i < area.size(); ++i) area[i] = static_cast<char>('A' + i % 26);
  for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{200}, std::size_t{255}}) {
    SCOPED_TRACE(length);
    RecBuilder builder;
    // The area is written straight over the block's name and text, and the length byte at 85 then
    // sets the split without touching the letters.
    builder.Bytes(68 + 19, area).Byte(68 + 17, static_cast<std::uint8_t>(length));
    const RecHeader header = Parse(builder);
    EXPECT_EQ(header.eventNameLength, length);
    EXPECT_EQ(std::memcmp(header.eventName, area.data(), length), 0);
    // ASSERT ends the test at the first stray byte instead of reporting each one that follows.
    for (std::size_t i = length; i < kEventNameAreaSize; ++i) ASSERT_EQ(header.eventName[i], 0) << i;
    const std::size_t textLength = kEventNameAreaSize - length;
    EXPECT_EQ(std::memcmp(header.eventText, area.data() + length, textLength), 0);
    for (std::size_t i = textLength; i < kEventNameAreaSize; ++i) ASSERT_EQ(header.eventText[i], 0) << i;
  }
}

TEST(ParseRecHeader, AWrongMagicLeavesACleanedRecordHoldingOnlyTheMagic) {
  // The first rows differ from the right magic by case, the next four by one step in a single
  // byte, so each of the four bytes has to be compared.
  for (const std::string_view magic : {"tfrc", "TFRC", "TFrC", "UFrc", "TGrc", "TFsc", "TFrd", "\0\0\0\0"}) {
    SCOPED_TRACE(magic);
    RecBuilder builder;
    // The last row's string_view is empty, since its literal begins with a NUL. Taking four bytes
    // from data() still writes the four zeros.
    builder.Bytes(0, std::string(magic.data(), 4));
    RecHeader header;
    // With 0xAB everywhere beforehand, a byte the parser leaves alone differs from the expected
    // record.
    std::memset(&header, 0xAB, sizeof header);
    EXPECT_EQ(ParseRecHeader(builder.bytes(), header), Delivery::Unrecognised);
    RecHeader expected;
    // Clearing with memset covers padding too, which memcmp compares below. The parser therefore
    // has to clear the whole record, not just its fields.
    std::memset(&expected, 0, sizeof expected);
    // Put together by shifts, so the expected number does not depend on the host's byte order:
    // "tfrc" gives 0x74667263.
    expected.magic = (std::uint32_t{builder.bytes()[0]} << 24) | (std::uint32_t{builder.bytes()[1]} << 16) |
                     (std::uint32_t{builder.bytes()[2]} << 8) | builder.bytes()[3];
    EXPECT_EQ(std::memcmp(&header, &expected, sizeof header), 0);
  }
}

// Both headers go into the same record, the one with the longer texts first. Whatever the second
// does not overwrite or clear would remain visible.
TEST(ParseRecHeader, LeavesNothingOfAnEarlierHeader) {
  RecHeader header;
  ParseRecHeader(RecBuilder().Service("A much longer name!").bytes(), header);
  RecBuilder shorter;
  shorter.Service("Short").Event(68, "", "", "");
  ParseRecHeader(shorter.bytes(), header);
  EXPECT_EQ(Field(header.serviceName, sizeof header.serviceName), "Short");
  // "Short" fills indexes 0 to 4; behind it the 19-byte name of the first header must be gone.
  for (std::size_t i = 5; i < kServiceNameSize; ++i) EXPECT_EQ(header.serviceName[i], 0) << i;
  EXPECT_EQ(header.eventName[0], 0);
  EXPECT_EQ(header.extendedText[0], 0);
}

}  // namespace
}  // namespace mw
