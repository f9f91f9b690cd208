/*
 * Finds an ELF application's metadata by section name and decodes it into fixed buffers.
 * HasElfMagic recognises such a file by its first bytes. ReadTapElf goes from the header to the
 * section table, on to the section names, and last to the texts and the id, checking each offset
 * and size against the file's size before it reads there. It returns at the first failure, so
 * `elf` is complete only when the result is Read.
 */
#include "tap/tap_elf.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"
#include "property/utf8.h"

namespace mw {

namespace {

constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::uint32_t kStringTable = 3;
constexpr std::uint32_t kNoBits = 8;
// Texts lie side by side in every real file: one read takes them all when
// they are this close, and one read each otherwise.
constexpr std::size_t kMostTextSpan = 8192;

// The section names, in the order of TapText; the id's last.
constexpr const char* kSectionNames[kTapTexts + 1] = {
    "._tap_program_name", "._tap_author_name", "._tap_description", "._tap_etcinfo", "._tap_program_version",
    "._tap_id",
};
// One past the texts, so that one array and one loop serve the texts and the id alike.
constexpr std::size_t kIdSection = kTapTexts;

struct Numbers {
  bool big;
  std::uint16_t U16(const std::uint8_t* p) const { return big ? ReadBe16(p) : ReadLe16(p); }
  std::uint32_t U32(const std::uint8_t* p) const { return big ? ReadBe32(p) : ReadLe32(p); }
};

// Whether `size` bytes at `offset` lie inside a file of `fileSize` bytes.
bool Inside(std::uint64_t offset, std::uint64_t size, std::int64_t fileSize) {
  const auto end = static_cast<std::uint64_t>(fileSize);
  // Subtracting instead of forming `offset + size` keeps the test free of overflow.
  return offset <= end && size <= end - offset;
}

// A text as the application's author wrote it: UTF-8 when every byte fits
// UTF-8, since no code page 1252 text of letters does; control codes go,
// C1 as well as C0: a terminal obeys both.
void Decode(const std::uint8_t* p, std::size_t size, char16_t* out) {
  *out = 0;
  // A missing or empty section comes with a null pointer, so this must return before memchr.
  if (size == 0) return;
  const void* nul = std::memchr(p, 0, size);
  const std::uint8_t* end = nul ? static_cast<const std::uint8_t*>(nul) : p + size;
  bool utf8 = true;
  // A first pass picks one encoding for the whole text: a single bad sequence turns all of it to
  // code page 1252.
  for (const std::uint8_t* q = p; q < end && utf8;) {
    const Utf8Sequence sequence = ReadUtf8Sequence(q, end);
    utf8 = sequence.valid;
    q += sequence.length;
  }
  // The output cannot outgrow the input: a byte gives at most one unit and a four-byte sequence
  // two, so `size` units and the NUL fit.
  auto put = [&out](char32_t code) {
    if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) return;
    if (code > 0xFFFF) {
      // U+1F4FA leaves 0xF4FA here, which gives the pair D83D DCFA.
      code -= 0x10000;
      *out++ = static_cast<char16_t>(0xD800 + (code >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
      return;
    }
    *out++ = static_cast<char16_t>(code);
  };
  for (const std::uint8_t* q = p; q < end;) {
    if (utf8) {
      const Utf8Sequence sequence = ReadUtf8Sequence(q, end);
      put(sequence.code);
      q += sequence.length;
    } else {
      put(FromCp1252(*q++));
    }
  }
  *out = 0;
}

}  // namespace

bool HasElfMagic(const std::uint8_t* bytes, std::size_t length) {
  // The literal is in two pieces because "\x7FE" would be taken as one hex escape.
  return length >= 4 && std::memcmp(bytes, "\x7F" "ELF", 4) == 0;
}

ReadResult ReadTapElf(ByteSource& source, const std::uint8_t* start, std::size_t length, TapElf& elf) {
  if (length < kElfHeaderSize) return ReadResult::TooShort;
  if (start[4] != 1 || (start[5] != 1 && start[5] != 2)) return ReadResult::Refused;
  const Numbers numbers{start[5] == 2};
  const std::uint32_t tableOffset = numbers.U32(start + 32);
  const std::uint16_t entrySize = numbers.U16(start + 46);
  const std::uint16_t sections = numbers.U16(start + 48);
  const std::uint16_t namesIndex = numbers.U16(start + 50);
  // With 40-byte entries and at most 256 of them, the table fits its buffer of 10240 bytes.
  if (entrySize != kSectionHeaderSize || sections == 0 || sections > kMostElfSections || namesIndex >= sections) {
    return ReadResult::Refused;
  }
  std::int64_t fileSize = 0;
  if (!source.Size(fileSize)) return ReadResult::CannotRead;
  const std::uint32_t tableSize = sections * std::uint32_t{kSectionHeaderSize};
  if (!Inside(tableOffset, tableSize, fileSize)) return ReadResult::Refused;
  std::uint8_t table[kMostElfSections * kSectionHeaderSize];
  ReadResult read = ReadExactly(source, tableOffset, table, tableSize);
  if (read != ReadResult::Read) return read;

  const std::uint8_t* namesEntry = table + namesIndex * kSectionHeaderSize;
  const std::uint32_t namesOffset = numbers.U32(namesEntry + 16);
  const std::uint32_t namesSize = numbers.U32(namesEntry + 20);
  if (numbers.U32(namesEntry + 4) != kStringTable || namesSize == 0 || namesSize > kMostElfNames ||
      !Inside(namesOffset, namesSize, fileSize)) {
    return ReadResult::Refused;
  }
  std::uint8_t names[kMostElfNames];
  read = ReadExactly(source, namesOffset, names, namesSize);
  if (read != ReadResult::Read) return read;

  struct Taken {
    std::uint32_t offset;
    std::uint32_t size;  // of what is read: at most a text's bound
    bool found;
  };
  Taken taken[kTapTexts + 1] = {};
  for (std::size_t i = 0; i < sections; ++i) {
    const std::uint8_t* entry = table + i * kSectionHeaderSize;
    const std::uint32_t name = numbers.U32(entry);
    // Checked for unrelated sections too, so that strcmp below stops inside `names`.
    if (name >= namesSize || std::memchr(names + name, 0, namesSize - name) == nullptr) return ReadResult::Refused;
    for (std::size_t t = 0; t <= kTapTexts; ++t) {
      // The first section of a name wins; a later one is skipped before its type and bounds are
      // looked at.
      if (taken[t].found || std::strcmp(reinterpret_cast<const char*>(names + name), kSectionNames[t]) != 0) continue;
      const std::uint32_t offset = numbers.U32(entry + 16);
      const std::uint32_t size = numbers.U32(entry + 20);
      if (numbers.U32(entry + 4) == kNoBits || !Inside(offset, size, fileSize)) return ReadResult::Refused;
      // The check above used the declared size; the cut one is what gets read, so 3000 bytes count
      // as 1024.
      taken[t] = {offset, std::min<std::uint32_t>(size, kMaxTextLength), true};
      if (t == kIdSection && size != 4) return ReadResult::Refused;
    }
  }
  if (!taken[kIdSection].found) return ReadResult::Refused;

  // The id is present with 4 bytes by now, so the loop sets both ends and `last - first` cannot go
  // below zero.
  std::uint64_t first = UINT64_MAX, last = 0;
  for (const Taken& t : taken) {
    if (!t.found || t.size == 0) continue;
    first = std::min<std::uint64_t>(first, t.offset);
    last = std::max<std::uint64_t>(last, std::uint64_t{t.offset} + t.size);
  }
  std::uint8_t span[kMostTextSpan];
  // With the id at 308 and the last text ending at 696, a single read of 388 bytes takes them all.
  const bool together = last - first <= kMostTextSpan;
  if (together) {
    read = ReadExactly(source, first, span, static_cast<std::uint32_t>(last - first));
    if (read != ReadResult::Read) return read;
  }
  for (std::size_t t = 0; t <= kTapTexts; ++t) {
    const std::uint8_t* bytes = span;
    if (taken[t].size == 0) {
      bytes = nullptr;
    } else if (together) {
      bytes = span + (taken[t].offset - first);
    } else {
      // `span` is reused: each piece is decoded before the next read overwrites it.
      read = ReadExactly(source, taken[t].offset, span, taken[t].size);
      if (read != ReadResult::Read) return read;
    }
    if (t == kIdSection) {
      elf.id = numbers.U32(bytes);
    } else {
      elf.has[t] = taken[t].found;
      Decode(bytes, taken[t].size, elf.texts[t]);
    }
  }
  return ReadResult::Read;
}

}  // namespace mw
