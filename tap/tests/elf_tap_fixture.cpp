/*
 * Builds ELF files in memory for the reader's tests. A test starts from ElfTap::Valid, changes
 * sections or header fields, and calls Build, which lays out the contents first, then the section
 * names, then the section table, and fills in the numbers through Writer. Fields set by the test
 * replace the computed numbers without moving any bytes, so a file can claim what it does not
 * hold.
 */
#include "tap/tests/elf_tap_fixture.h"

#include <cstring>
#include <stdexcept>

namespace mw::test {

namespace {

constexpr std::size_t kHeaderSize = 52;
constexpr std::size_t kEntrySize = 40;

class Writer {
 public:
  Writer(std::vector<std::uint8_t>& bytes, bool big) : bytes_(bytes), big_(big) {}
  void U16(std::size_t at, std::uint32_t value) { Put(at, value, 2); }
  void U32(std::size_t at, std::uint32_t value) { Put(at, value, 4); }

 private:
  // Overwrites bytes that must already exist. The value 40 in two bytes becomes 00 28 in
  // big-endian order and 28 00 in little-endian.
  void Put(std::size_t at, std::uint32_t value, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t shift = 8 * (big_ ? n - 1 - i : i);
      bytes_[at + i] = static_cast<std::uint8_t>(value >> shift);
    }
  }
  std::vector<std::uint8_t>& bytes_;
  bool big_;
};

// Never shortens: a text longer than `width` keeps its full length.
std::vector<std::uint8_t> Padded(std::string_view text, std::size_t width) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  if (bytes.size() < width) bytes.resize(width, 0);
  return bytes;
}

}  // namespace

ElfTap ElfTap::Valid() {
  ElfTap tap;
  tap.sections = {{".text", std::vector<std::uint8_t>(256, 0x27)}, {"._tap_id", {0x01, 0x02, 0x00, 0x81}}};
  for (const ValidText& text : kValidTexts) tap.sections.push_back({text.section, Padded(text.text, text.width)});
  tap.sections.push_back({"._tap_header", Padded("TFAPMIPS\x10", 32)});
  tap.sections.push_back({".bss", {}, 8});
  // The entry claims 4096 bytes although the section has none in the file, as NOBITS allows.
  tap.Section(".bss").size = 4096;
  return tap;
}

// Gives the first match; the reference lasts until `sections` is changed.
ElfSection& ElfTap::Section(std::string_view name) {
  for (auto& section : sections) {
    if (section.name == name) return section;
  }
  throw std::out_of_range(std::string(name));
}

ElfTap& ElfTap::Without(std::string_view name) {
  std::erase_if(sections, [&](const ElfSection& s) { return s.name == name; });
  return *this;
}

ElfTap& ElfTap::Text(std::string_view name, std::string_view text, std::size_t width) {
  Section(name).bytes = Padded(text, width);
  return *this;
}

std::vector<std::uint8_t> ElfTap::Build() const {
  std::vector<std::uint8_t> bytes(kHeaderSize, 0);
  std::vector<std::uint32_t> offsets;
  for (const auto& section : sections) {
    while (bytes.size() % 4 != 0) bytes.push_back(0);
    // A NOBITS section gets an offset too, but adds no bytes.
    offsets.push_back(static_cast<std::uint32_t>(bytes.size()));
    if (section.type != 8) bytes.insert(bytes.end(), section.bytes.begin(), section.bytes.end());
  }
  // The leading NUL makes offset 0 the empty name, which the null section uses; ".text" then
  // starts at 1 and "._tap_id" at 7.
  std::string names(1, '\0');
  std::vector<std::uint32_t> nameOffsets;
  for (const auto& section : sections) {
    nameOffsets.push_back(static_cast<std::uint32_t>(names.size()));
    names += section.name + '\0';
  }
  const auto namesName = static_cast<std::uint32_t>(names.size());
  names += std::string(".shstrtab") + '\0';
  const auto namesOffset = static_cast<std::uint32_t>(bytes.size());
  bytes.insert(bytes.end(), names.begin(), names.end());
  while (bytes.size() % 4 != 0) bytes.push_back(0);
  const auto tableOffset = static_cast<std::uint32_t>(bytes.size());
  // Two more than the listed sections: the null one in front and the names' own at the end.
  const std::size_t count = sections.size() + 2;
  bytes.resize(bytes.size() + count * kEntrySize, 0);

  // Created after the last resize, since Put does not grow the vector.
  Writer out(bytes, bigEndian);
  std::memcpy(bytes.data(), "\x7F" "ELF", 4);
  bytes[4] = elfClass;
  bytes[5] = bigEndian ? 2 : 1;
  bytes[6] = 1;
  out.U16(16, 3);  // ET_DYN
  out.U16(18, 8);  // EM_MIPS
  out.U32(20, 1);
  out.U32(32, shoff.value_or(tableOffset));
  out.U16(40, kHeaderSize);
  out.U16(46, shentsize.value_or(kEntrySize));
  out.U16(48, shnum.value_or(static_cast<std::uint16_t>(count)));
  out.U16(50, shstrndx.value_or(static_cast<std::uint16_t>(count - 1)));
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const ElfSection& section = sections[i];
    // Section i has index i + 1, because the zeroed entry 0 is the null section.
    const std::size_t entry = tableOffset + (i + 1) * kEntrySize;
    out.U32(entry, section.nameOffset.value_or(nameOffsets[i]));
    out.U32(entry + 4, section.type);
    out.U32(entry + 8, 2);  // SHF_ALLOC
    out.U32(entry + 16, section.offset.value_or(offsets[i]));
    out.U32(entry + 20, section.size.value_or(static_cast<std::uint32_t>(section.bytes.size())));
    out.U32(entry + 32, 4);
  }
  // No override reaches this entry; a test that needs it wrong patches the built bytes.
  const std::size_t last = tableOffset + (count - 1) * kEntrySize;
  out.U32(last, namesName);
  out.U32(last + 4, 3);  // SHT_STRTAB
  out.U32(last + 16, namesOffset);
  out.U32(last + 20, static_cast<std::uint32_t>(names.size()));
  out.U32(last + 32, 1);
  return bytes;
}

}  // namespace mw::test
