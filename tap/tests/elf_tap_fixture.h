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

  // A valid one: a name, an author, a description, a build date, a version
  // of 64 bytes each (128 for the description), an id, and a .bss.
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
