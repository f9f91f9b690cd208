// The later receivers' applications: the ELF reader over a table of files,
// each one valid application with one named change.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tests/test_files.h"
#include "property/named_file.h"
#include "property/tests/kind_test_support.h"
#include "property/utf8.h"
#include "tap/tap_header.h"
#include "tap/tests/elf_tap_fixture.h"

namespace mw {
namespace {

using test::ElfTap;

// A source that counts what is asked of it.
class CountingSource final : public ByteSource {
 public:
  explicit CountingSource(const std::vector<std::uint8_t>& content) : inner_(content) {}
  SourceRead ReadAt(std::uint64_t offset, void* buffer, std::uint32_t length, std::uint32_t& got) override {
    ++reads;
    // Adds the length requested, not the length received, so that a read sized by a false claim
    // shows up even if it comes back short.
    asked += length;
    return inner_.ReadAt(offset, buffer, length, got);
  }
  bool Size(std::int64_t& size) override {
    ++sizes;
    return inner_.Size(size);
  }
  int reads = 0, sizes = 0;
  std::uint64_t asked = 0;

 private:
  MemorySource inner_;
};

// What the store face gives, by key name, as UTF-8.
std::vector<std::pair<std::string, std::string>> StoreValues(const TapHeader& header) {
  // Rows whose `make` returns false are left out, so a missing value shows as a missing pair when
  // the lists are compared.
  std::vector<std::pair<std::string, std::string>> values;
  for (const auto& row : TapKind::kStoreRows) {
    auto value = std::make_unique<StoreValue>();
    if (row.make(header, -1, *value)) values.emplace_back(row.key->name, Utf8Text(*value));
  }
  return values;
}

using Values = std::vector<std::pair<std::string, std::string>>;

// The valid application's texts, in the order of the kind's store rows.
Values ValidValues() {
  // The store rows drive the outer loop because the comparison depends on order, and kValidTexts
  // follows the file's sections instead: its version comes second.
  Values values;
  for (const auto& row : TapKind::kStoreRows) {
    for (const test::ValidText& text : test::kValidTexts) {
      if (std::string_view(text.key) == row.key->name) values.emplace_back(text.key, text.text);
    }
  }
  return values;
}
const Values kValid = ValidValues();

// The valid values with one changed: nullopt drops the pair, a string replaces its text, and the
// order stays. An unknown key changes nothing, so a misspelt one leaves the list as it was.
Values With(std::string key, std::optional<std::string> value) {
  Values values;
  for (const auto& [k, v] : kValid) {
    if (k != key) {
      values.emplace_back(k, v);
    } else if (value) {
      values.emplace_back(k, *value);
    }
  }
  return values;
}

// Takes a plain function pointer, so the lambdas passed here cannot capture.
ElfTap Changed(void (*change)(ElfTap&)) {
  ElfTap tap = ElfTap::Valid();
  change(tap);
  return tap;
}

// `values` counts only when `result` is Read; the refused cases leave it empty.
struct Case {
  const char* what;
  std::vector<std::uint8_t> bytes;
  ReadResult result;
  Values values = {};
};

// Each case starts from a fresh ElfTap::Valid(), so no change carries over to the next. Two tests
// run the list: one from memory, one through real files.
std::vector<Case> Cases() {
  std::vector<Case> cases;
  cases.push_back({"valid, little-endian", ElfTap::Valid().Build(), ReadResult::Read, kValid});
  cases.push_back({"valid, big-endian", Changed([](ElfTap& t) { t.bigEndian = true; }).Build(), ReadResult::Read, kValid});
  // Losing any one text must leave the other four as they were; only the id is required.
  for (const test::ValidText& text : test::kValidTexts) {
    ElfTap tap = ElfTap::Valid();
    tap.Without(text.section);
    cases.push_back({text.section, tap.Build(), ReadResult::Read, With(text.key, std::nullopt)});
  }
  cases.push_back({"a version of 8 bytes", ElfTap::Valid().Text("._tap_program_version", "V1.02", 8).Build(),
                   ReadResult::Read, With("System.Software.ProductVersion", "V1.02")});
  // The 64 letters fill the section, and the version's text follows directly in the file, so a
  // read past the section's end would show up in the title.
  cases.push_back({"a full section without NUL",
                   ElfTap::Valid().Text("._tap_program_name", std::string(64, 'N')).Build(), ReadResult::Read,
                   With("System.Title", std::string(64, 'N'))});
  // 0xF6 followed by "r" is not UTF-8, so the whole text is taken as code page 1252, where 0xF6 is
  // "ö".
  cases.push_back({"Latin-1", ElfTap::Valid().Text("._tap_author_name", "J\xF6rg").Build(), ReadResult::Read,
                   With("System.Author", "Jörg")});
  // The last character lies above U+FFFF and so passes through a surrogate pair on its way to the
  // store value.
  cases.push_back({"UTF-8", ElfTap::Valid().Text("._tap_author_name", "J\xC3\xBCrgen \xF0\x9F\x93\xBA").Build(),
                   ReadResult::Read, With("System.Author", "Jürgen 📺")});
  // Single codes go, not whole escape sequences: the printable "]0;x" stays, while tab, CR and LF
  // vanish without leaving a space.
  cases.push_back({"control codes dropped",
                   ElfTap::Valid().Text("._tap_description", "\x1B]0;x\x07One\tTwo\r\nThree\x7F", 128).Build(),
                   ReadResult::Read, With("System.Subject", "]0;xOneTwoThree")});
  // U+0085 (next line) and U+009B (CSI) in UTF-8, and 1252's unassigned 0x81.
  cases.push_back({"C1 control codes dropped",
                   ElfTap::Valid().Text("._tap_description", "A\xC2\x85" "B\xC2\x9B" "2J\xC2\xA0" "C", 128).Build(),
                   ReadResult::Read, With("System.Subject", "AB2J\u00A0C")});
  // The filter sees the decoded character: 0x80 becomes the euro sign, U+20AC, and stays, although
  // the byte itself lies in the C1 range.
  cases.push_back({"C1 control codes dropped from code page 1252",
                   ElfTap::Valid().Text("._tap_description", "A\x81" "B\x80", 128).Build(), ReadResult::Read,
                   With("System.Subject", "AB\u20AC")});
  // The section is there but holds 64 NULs; the store face treats that like a missing one.
  cases.push_back({"an empty text is no value", ElfTap::Valid().Text("._tap_etcinfo", "").Build(), ReadResult::Read,
                   With("System.Comment", std::nullopt)});
  cases.push_back({"a text beyond 1 KiB is cut there",
                   ElfTap::Valid().Text("._tap_description", std::string(3000, 'd'), 3000).Build(), ReadResult::Read,
                   With("System.Subject", std::string(1024, 'd'))});
  cases.push_back({"two sections at one offset", Changed([](ElfTap& t) {
                     // The header, the code and the id come first: 52 + 256 + 4 = 312. The
                     // author's entry keeps its own size of 64 and so reads the title's section.
                     t.Section("._tap_author_name").offset = 52 + 256 + 4;  // the name's bytes
                   }).Build(),
                   ReadResult::Read, With("System.Author", "Cutter V3.6g")});
  // The added section comes later in the table, so its "X" must not replace the author.
  cases.push_back({"the first of two sections of one name", Changed([](ElfTap& t) {
                     t.sections.push_back({"._tap_author_name", {'X', 0}});
                   }).Build(),
                   ReadResult::Read, kValid});

  cases.push_back({"64-bit", Changed([](ElfTap& t) { t.elfClass = 2; }).Build(), ReadResult::Refused});
  {
    // Patched after Build, since ElfTap can express just the two known byte orders.
    auto bytes = ElfTap::Valid().Build();
    bytes[5] = 3;
    cases.push_back({"an unknown byte order", bytes, ReadResult::Refused});
  }
  cases.push_back({"no ._tap_id (a library renamed)", ElfTap::Valid().Without("._tap_id").Build(),
                   ReadResult::Refused});
  // The eight bytes are really in the file, so it is the size alone that refuses it.
  cases.push_back({"an id of 8 bytes", Changed([](ElfTap& t) { t.Section("._tap_id").bytes.resize(8); }).Build(),
                   ReadResult::Refused});
  // The table has 11 entries, 440 bytes; starting 100 bytes before the end, it would run 340 past
  // it.
  cases.push_back({"the section table past the end", Changed([](ElfTap& t) {
                     t.shoff = static_cast<std::uint32_t>(t.Build().size() - 100);
                   }).Build(),
                   ReadResult::Refused});
  // In 32 bits, 0xFFFFFFF0 + 440 would wrap to 424, a place inside the file; the 64-bit check does
  // not wrap.
  cases.push_back({"a table that wraps", Changed([](ElfTap& t) { t.shoff = 0xFFFFFFF0u; }).Build(),
                   ReadResult::Refused});
  // The same for a text: 0xFFFFFFF0 + 64 would wrap to 48.
  cases.push_back({"a section that wraps", Changed([](ElfTap& t) {
                     t.Section("._tap_program_name").offset = 0xFFFFFFF0u;
                   }).Build(),
                   ReadResult::Refused});
  // Reading would stop at 1024 bytes, but it is the declared size that has to fit the file.
  cases.push_back({"a section past the end", Changed([](ElfTap& t) {
                     t.Section("._tap_description").size = 0x7FFFFFFFu;
                   }).Build(),
                   ReadResult::Refused});
  // A wanted section without bytes refuses the whole file instead of counting as a missing text.
  cases.push_back({"a text that has no bytes in the file (NOBITS)", Changed([](ElfTap& t) {
                     t.Section("._tap_etcinfo").type = 8;
                   }).Build(),
                   ReadResult::Refused});
  // 200 is below the bound of 256 sections but beyond the 11 that the file has.
  cases.push_back({"e_shstrndx out of range", Changed([](ElfTap& t) { t.shstrndx = 200; }).Build(),
                   ReadResult::Refused});
  // Index 1 is .text, right after the null section; its type is 1, not 3.
  cases.push_back({"e_shstrndx names no string table", Changed([](ElfTap& t) { t.shstrndx = 1; }).Build(),
                   ReadResult::Refused});
  cases.push_back({"e_shnum 0", Changed([](ElfTap& t) { t.shnum = 0; }).Build(), ReadResult::Refused});
  // Above the bound of 256, so it is refused before the table is read.
  cases.push_back({"e_shnum 65535", Changed([](ElfTap& t) { t.shnum = 65535; }).Build(), ReadResult::Refused});
  cases.push_back({"e_shentsize 64", Changed([](ElfTap& t) { t.shentsize = 64; }).Build(), ReadResult::Refused});
  // The names take 135 bytes. The reader has no use for .text, yet a bad name in any entry refuses
  // the file.
  cases.push_back({"a name outside the names' table", Changed([](ElfTap& t) {
                     t.Section(".text").nameOffset = 5000;
                   }).Build(),
                   ReadResult::Refused});
  {
    // The last name loses its NUL: the names' table ends inside it.
    ElfTap tap = ElfTap::Valid();
    auto bytes = tap.Build();
    // Build puts the table at the very end, so its start follows from its length: the listed
    // sections plus the null one and the names' own.
    const std::size_t table = bytes.size() - (tap.sections.size() + 2) * 40;
    std::size_t namesEnd = table;
    while (bytes[namesEnd - 1] == 0) --namesEnd;
    const std::size_t last = table + (tap.sections.size() + 1) * 40;
    // The file is little-endian and small, so the two low bytes hold the whole offset.
    const std::uint32_t namesOffset = bytes[last + 16] | std::uint32_t{bytes[last + 17]} << 8;
    // One byte is enough: the size goes from 135 to 134, which leaves ".shstrtab" without its NUL.
    bytes[last + 20] = static_cast<std::uint8_t>(namesEnd - namesOffset);
    cases.push_back({"a name without its NUL", bytes, ReadResult::Refused});
  }
  {
    // The magic is still there, so the file counts as ELF, but 40 bytes are fewer than the
    // header's 52.
    auto bytes = ElfTap::Valid().Build();
    bytes.resize(40);
    cases.push_back({"shorter than the ELF header", bytes, ReadResult::TooShort});
  }
  return cases;
}

TEST(TapElf, ReadsEveryCaseAsItsRowSays) {
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.what);
    // On the heap, as the five decoded texts alone take about 10 KB; a new one for each case keeps
    // old texts from passing for new ones.
    auto header = std::make_unique<TapHeader>();
    MemorySource source(c.bytes);
    std::int64_t unused = 0;
    ASSERT_EQ(TapKind::Read(source, *header, unused), c.result);
    if (c.result != ReadResult::Read) continue;
    EXPECT_EQ(header->format, TapFormat::Elf);
    EXPECT_EQ(StoreValues(*header), c.values);
  }
}

// The same list read through a real file; here the results alone are compared.
TEST(TapElf, ReadsAFileByNameAlike) {
  test::TempDir dir;
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.what);
    auto header = std::make_unique<TapHeader>();
    std::int64_t unused = 0;
    EXPECT_EQ(ReadNamedFile<TapKind>(dir.Write("a.tap", c.bytes).c_str(), *header, unused), c.result);
  }
}

TEST(TapElf, TheSetFaceGivesTheSameUnicodeTexts) {
  auto header = std::make_unique<TapHeader>();
  const auto bytes = ElfTap::Valid().Text("._tap_author_name", "J\xC3\xBCrgen").Build();
  MemorySource source(bytes);
  std::int64_t unused = 0;
  ASSERT_EQ(TapKind::Read(source, *header, unused), ReadResult::Read);
  // The numbers are the summary set's property ids: 2 title, 3 subject, 4 author, 6 comments.
  EXPECT_EQ(test::TextOf(TapKind::kSetRows, kSummaryInformation, 2, *header), "Cutter V3.6g");
  EXPECT_EQ(test::TextOf(TapKind::kSetRows, kSummaryInformation, 4, *header), "Jürgen");
  EXPECT_EQ(test::TextOf(TapKind::kSetRows, kSummaryInformation, 3, *header), "Cuts recordings on the receiver");
  EXPECT_EQ(test::TextOf(TapKind::kSetRows, kSummaryInformation, 6, *header), "Sep 24 2024");
  auto empty = std::make_unique<TapHeader>();
  const auto bare = ElfTap::Valid().Without("._tap_author_name").Build();
  MemorySource bareSource(bare);
  ASSERT_EQ(TapKind::Read(bareSource, *empty, unused), ReadResult::Read);
  // Unlike the store face, which leaves a missing text out, the set face gives an empty one.
  EXPECT_EQ(test::TextOf(TapKind::kSetRows, kSummaryInformation, 4, *empty), "") << "an empty value, as ever";
}

TEST(TapElf, ReadsAFewSmallPiecesWhateverTheFileClaims) {
  // The valid file: its start, the section table, the names, the texts.
  {
    const auto bytes = ElfTap::Valid().Build();
    CountingSource source(bytes);
    auto header = std::make_unique<TapHeader>();
    std::int64_t unused = 0;
    ASSERT_EQ(TapKind::Read(source, *header, unused), ReadResult::Read);
    // The id and the texts span 388 bytes, within the 8192 that one read may take.
    EXPECT_EQ(source.reads, 4);
    EXPECT_EQ(source.sizes, 1);
  }
  // Texts far apart take a read each; a huge file claims nothing it gets.
  for (const bool apart : {false, true}) {
    ElfTap tap = ElfTap::Valid();
    // Three million bytes push the build-date section far from the rest, so the span is too wide
    // for one read, though just 1024 bytes of this text are wanted.
    tap.Text("._tap_description", std::string(2000, 'd'), 3000000);
    // Claims about 134 million bytes in a file of some 3 million; the bounds check refuses it
    // before any text is read.
    if (!apart) tap.Section("._tap_description").size = 0x7FFFFFF;
    auto bytes = tap.Build();
    CountingSource source(bytes);
    auto header = std::make_unique<TapHeader>();
    std::int64_t unused = 0;
    const ReadResult result = TapKind::Read(source, *header, unused);
    EXPECT_EQ(result, apart ? ReadResult::Read : ReadResult::Refused);
    // The reader's own limits stay well below this: 384 + 10240 + 4096 + 8192 = 22912 bytes.
    EXPECT_LE(source.asked, 64u * 1024) << apart;
    if (apart) {
      EXPECT_EQ(source.reads, 3 + 6) << "one for each text and the id after the first three";
    }
  }
}

TEST(TapElf, TheOlderHeaderIsReadAsEver) {
  // The fields after the title stay zero, so author, subject and comments are empty and give no
  // values below.
  std::vector<std::uint8_t> bytes(kTapHeaderSize, 0);
  std::memcpy(bytes.data(), "TFAPMIPS", 8);
  std::memcpy(bytes.data() + 64, "Old", 3);
  CountingSource source(bytes);
  auto header = std::make_unique<TapHeader>();
  std::int64_t unused = 0;
  ASSERT_EQ(TapKind::Read(source, *header, unused), ReadResult::Read);
  EXPECT_EQ(header->format, TapFormat::Header);
  EXPECT_EQ(source.reads, 1);
  EXPECT_EQ(source.sizes, 0) << "no size query for the older header";
  EXPECT_EQ(StoreValues(*header), (Values{{"System.Title", "Old"}})) << "and no version";
}

}  // namespace
}  // namespace mw
