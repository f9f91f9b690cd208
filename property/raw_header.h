#pragma once

// Kinds whose header is a block of bytes taken as they stand, with text
// fields at fixed offsets: the reader, and the texts of both faces, each
// bounded by its field.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "property/read_result.h"
#include "property/set_value.h"
#include "property/store_table.h"

namespace mw {

template <std::size_t Size>
struct RawHeader {
  std::uint8_t bytes[Size];
};

// A text field: where it starts and how many bytes it may fill.
struct RawField {
  std::size_t offset;
  std::size_t width;
};

// The text of `field`, up to its first NUL or the field's end, with a NUL.
inline std::size_t CopyFieldText(const std::uint8_t* header, const RawField& field, char* text) {
  const std::uint8_t* begin = header + field.offset;
  const void* nul = std::memchr(begin, 0, field.width);
  const std::size_t length = nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - begin) : field.width;
  std::memcpy(text, begin, length);
  text[length] = '\0';
  return length;
}

template <std::size_t Size>
constexpr bool FitsHeader(const RawField& field) {
  return field.offset < Size && field.width <= Size - field.offset && field.width <= kMaxTextLength;
}

// The text of `Field` for the property-set face, bytes as they stand.
template <class Header, const RawField& Field>
void RawSetText(const Header& header, std::int64_t, SetValue& value) {
  static_assert(FitsHeader<sizeof header.bytes>(Field));
  CopyFieldText(header.bytes, Field, value.text);
}

// The text of `Field` for the store face: as the property-set face gives it
// but for its control codes (C0 and DEL), which no title needs and which a
// terminal would obey; no value when it is empty.
template <class Header, const RawField& Field>
bool RawStoreText(const Header& header, std::int64_t, StoreValue& value) {
  static_assert(FitsHeader<sizeof header.bytes>(Field));
  value.form = TextForm::Ansi;
  CopyFieldText(header.bytes, Field, value.ansi);
  char* kept = value.ansi;
  for (const char* p = value.ansi; *p != '\0'; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    if (byte >= 0x20 && byte != 0x7F) *kept++ = *p;
  }
  *kept = '\0';
  return value.ansi[0] != '\0';
}

// What a raw-header kind shares: it reads its first `Size` bytes and keeps
// them when `Accepts` takes them. The read goes without a size query, which
// no value needs: the read alone tells a short file, and it goes into a
// buffer of its own, so that such a file leaves the header as it was; after
// a refusal by `Accepts` the header holds the bytes read.
template <std::size_t Size, bool (*Accepts)(const RawHeader<Size>&)>
struct RawHeaderKind {
  using Header = RawHeader<Size>;
  static constexpr std::size_t kHeaderSize = Size;
  static constexpr bool kReadsByOffset = false;

  static ReadResult Read(ByteSource& source, Header& header, std::int64_t&) {
    std::uint8_t raw[Size];
    const ReadResult read = ReadExactly(source, 0, raw, Size);
    if (read != ReadResult::Read) return read;
    std::memcpy(header.bytes, raw, Size);
    return Accepts(header) ? ReadResult::Read : ReadResult::Refused;
  }
};

}  // namespace mw
