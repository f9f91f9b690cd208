#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mw::test {

// One section of an ELF application for tests; the fields left empty take
// the values that the layout gives.
struct ElfSection {
  ElfSection(std::string sectionName, std::vector<std::uint8_t> content, std::uint32_t sectionType = 1)
      : name(std::move(sectionName)), bytes(std::move(content)), type(sectionType) {}

  std::string name;
  std::vector<std::uint8_t> bytes;
  std::uint32_t type = 1;  // PROGBITS
  std::optional<std::uint32_t> offset, size, nameOffset;
};

// The texts of the valid application, in the order of its sections: the
// section, the key its text is given under, the text and the section's
// width. A value that a new section gives is a row here.
struct ValidText {
  const char* section;
  const char* key;
  const char* text;
  std::size_t width;
};
inline constexpr ValidText kValidTexts[] = {
    {"._tap_program_name", "System.Title", "Cutter V3.6g", 64},
    {"._tap_program_version", "System.Software.ProductVersion", "V3.6g", 64},
    {"._tap_author_name", "System.Author", "FireBird", 64},
    {"._tap_description", "System.Subject", "Cuts recordings on the receiver", 128},
    {"._tap_etcinfo", "System.Comment", "Sep 24 2024", 64},
};

// A later receiver's application as tests need one: the ELF header, a
// little code, the sections in order (a null section before them, the
// section names after them), the section table at the end. Any field of
// the header can be set to what a case needs.
struct ElfTap {
  bool bigEndian = false;
  std::uint8_t elfClass = 1;  // 32-bit
  std::vector<ElfSection> sections;
  std::optional<std::uint32_t> shoff;
  std::optional<std::uint16_t> shentsize, shnum, shstrndx;

  // A valid one: a little code, an id, the texts of kValidTexts, a header
  // and a .bss.
  static ElfTap Valid();

  // The section called `name`, which must be there.
  ElfSection& Section(std::string_view name);
  // Drops the section called `name`.
  ElfTap& Without(std::string_view name);
  // Sets the text of section `name` to `text`, padded with NULs to `width`.
  ElfTap& Text(std::string_view name, std::string_view text, std::size_t width = 64);

  std::vector<std::uint8_t> Build() const;
};

}  // namespace mw::test
