#pragma once

// The applications of the later receivers: 32-bit ELF shared objects whose
// metadata sits in sections found by name.
//
//   ELF header (52 bytes; numbers in the byte order of EI_DATA)
//   offset  size  field
//   0       4     0x7F 'E' 'L' 'F'
//   4       1     EI_CLASS: 1 (32-bit) only
//   5       1     EI_DATA: 1 little-endian, 2 big-endian
//   32      4     e_shoff: where the section table starts
//   46      2     e_shentsize: 40
//   48      2     e_shnum: how many sections
//   50      2     e_shstrndx: the section of the section names
//
//   section header (40 bytes)
//   0       4     sh_name: offset of its name in the names' section
//   4       4     sh_type: 3 a string table, 8 NOBITS (no bytes in the file)
//   16      4     sh_offset
//   20      4     sh_size
//
//   section                 text           value
//   ._tap_id                4-byte number  required, exactly 4 bytes
//   ._tap_program_name      up to 64       title
//   ._tap_author_name       up to 64       author
//   ._tap_description       up to 128      subject
//   ._tap_etcinfo           up to 64       comments (the build date)
//   ._tap_program_version   up to 64       version; often missing
//
// A text runs to its first NUL or its section's end.

#include <cstddef>
#include <cstdint>

#include "property/read_result.h"
#include "property/set_value.h"

namespace mw {

inline constexpr std::size_t kElfHeaderSize = 52;

// The texts an ELF application gives, in the order of their sections above.
enum class TapText : std::uint8_t { Title, Author, Subject, Comments, Version };
inline constexpr std::size_t kTapTexts = 5;

// What is read of an ELF application: its texts decoded to UTF-16 (UTF-8
// where the bytes are valid UTF-8, otherwise code page 1252; C0 and C1
// control codes dropped), which of them it has, and its id.
struct TapElf {
  char16_t texts[kTapTexts][kMaxTextLength + 1];
  bool has[kTapTexts];
  std::uint32_t id;
};

// The most the reader reads of a file, whatever the file says: the table of
// at most 256 sections, 4 KiB of section names, 1 KiB of each text.
inline constexpr std::size_t kMostElfSections = 256;
inline constexpr std::size_t kMostElfNames = 4096;

// Whether the first bytes of a file are an ELF file's.
bool HasElfMagic(const std::uint8_t* bytes, std::size_t length);

// Reads the application whose first `length` bytes (the ELF header among
// them) are `start`; the rest comes from `source` by offset, each offset
// and size checked against the source's size. Refused: not 32-bit, an
// unknown byte order, a section table that is not whole inside the file or
// larger than the bound, section names outside their table, a section
// taken that lies outside the file or has no bytes in it, and no `._tap_id`
// of 4 bytes.
ReadResult ReadTapElf(ByteSource& source, const std::uint8_t* start, std::size_t length, TapElf& elf);

}  // namespace mw
