/*
 * Loads either generation of application from one first read of up to 384 bytes and gives its
 * texts to the store face. ReadTapHeader sets the format, and the text and version functions rely
 * on it to know which member holds the values.
 */
#include "tap/tap_header.h"

#include <cstring>

namespace mw {

bool HasTapMagic(const TapHeader& header) { return std::memcmp(header.bytes, "TFAPMIPS", 8) == 0; }

// A short file goes into a buffer of its own, so that it leaves the header
// as it was, as the other kinds do.
ReadResult ReadTapHeader(ByteSource& source, TapHeader& header) {
  std::uint8_t raw[kTapHeaderSize] = {};
  std::uint32_t got = 0;
  const SourceRead read = source.ReadAt(0, raw, kTapHeaderSize, got);
  if (read == SourceRead::Failed) return ReadResult::CannotRead;
  // Must come before the check for a short read, because an ELF file may have fewer than 384
  // bytes.
  if (HasElfMagic(raw, got)) {
    // A local copy, so a failure partway leaves the caller's header untouched.
    TapElf elf;
    const ReadResult result = ReadTapElf(source, raw, got, elf);
    if (result != ReadResult::Read) return result;
    header.format = TapFormat::Elf;
    header.elf = elf;
    return result;
  }
  if (read == SourceRead::Short) return ReadResult::TooShort;
  header.format = TapFormat::Header;
  std::memcpy(header.bytes, raw, kTapHeaderSize);
  return HasTapMagic(header) ? ReadResult::Read : ReadResult::Refused;
}

bool TapElfStoreText(const TapElf& elf, TapText text, StoreValue& value) {
  value.form = TextForm::Utf16;
  const char16_t* chosen = elf.texts[static_cast<std::size_t>(text)];
  std::char_traits<char16_t>::copy(value.utf16, chosen, kMaxTextLength + 1);
  return chosen[0] != 0;
}

bool TapStoreVersion(const TapHeader& header, std::int64_t, StoreValue& value) {
  return header.format == TapFormat::Elf && TapElfStoreText(header.elf, TapText::Version, value);
}

}  // namespace mw
