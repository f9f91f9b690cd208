#pragma once

// The application, in two generations told apart by its first bytes.
//
// The older receivers': a 384-byte header used as raw bytes.
//
//   offset  size  field
//   0       8     magic "TFAPMIPS", no terminator
//   64      64    title (the name)
//   128     64    author
//   192     128   subject (the description)
//   320     64    comments (by convention the build date)
//
// A text ends at its first NUL or at the end of its field. The later
// receivers': an ELF file (tap/tap_elf.h) with the same four texts and a
// version, each in a section of its own.

#include <cstddef>
#include <cstdint>
#include <string>

#include "property/property_table.h"
#include "property/raw_header.h"
#include "property/read_result.h"
#include "property/set_table.h"
#include "property/store_table.h"
#include "tap/tap_declared.h"
#include "tap/tap_elf.h"

namespace mw {

inline constexpr std::size_t kTapHeaderSize = 384;

enum class TapFormat : std::uint8_t { Header, Elf };

// The older header's bytes as read, or an ELF application's texts.
struct TapHeader {
  TapFormat format;
  std::uint8_t bytes[kTapHeaderSize];
  TapElf elf;
};

inline constexpr RawField kTapTitle{64, 64};
inline constexpr RawField kTapAuthor{128, 64};
inline constexpr RawField kTapSubject{192, 128};
inline constexpr RawField kTapComments{320, 64};

// Whether the header starts with "TFAPMIPS".
bool HasTapMagic(const TapHeader& header);

// Reads either generation: the first 384 bytes (no more, and no size query,
// for the older header); an ELF file, which may be shorter, by offset.
ReadResult ReadTapHeader(ByteSource& source, TapHeader& header);

// A text on the property-set face: the older header's bytes as they stand,
// an ELF application's decoded text.
template <const RawField& Field, TapText Text>
void TapSetText(const TapHeader& header, std::int64_t fileSize, SetValue& value) {
  if (header.format == TapFormat::Header) return RawSetText<TapHeader, Field>(header, fileSize, value);
  value.form = TextForm::Utf16;
  std::char_traits<char16_t>::copy(value.wide, header.elf.texts[static_cast<std::size_t>(Text)], kMaxTextLength + 1);
}

// An ELF application's text on the store face: no value when it is empty.
bool TapElfStoreText(const TapElf& elf, TapText text, StoreValue& value);

// The same text on the store face: no value when it is empty.
template <const RawField& Field, TapText Text>
bool TapStoreText(const TapHeader& header, std::int64_t fileSize, StoreValue& value) {
  if (header.format == TapFormat::Header) return RawStoreText<TapHeader, Field>(header, fileSize, value);
  return TapElfStoreText(header.elf, Text, value);
}

// Only an ELF application has a version, and not every one.
bool TapStoreVersion(const TapHeader& header, std::int64_t fileSize, StoreValue& value);

// The name, the author, the description, the build-date text and the
// version; the property-set face lists title, subject, comments and author
// of the summary set, in that order, with the older header's bytes as they
// stand, and no version.
inline constexpr PropertyRow<TapHeader> kTapRows[] = {
    {&kTitleKey, StoreType::Text, TapStoreText<kTapTitle, TapText::Title>, SetType::Text, 1,
     TapSetText<kTapTitle, TapText::Title>},
    {&kAuthorKey, StoreType::TextList, TapStoreText<kTapAuthor, TapText::Author>, SetType::Text, 4,
     TapSetText<kTapAuthor, TapText::Author>},
    {&kSubjectKey, StoreType::Text, TapStoreText<kTapSubject, TapText::Subject>, SetType::Text, 2,
     TapSetText<kTapSubject, TapText::Subject>},
    {&kCommentKey, StoreType::Text, TapStoreText<kTapComments, TapText::Comments>, SetType::Text, 3,
     TapSetText<kTapComments, TapText::Comments>},
    {&kProductVersionKey, StoreType::Text, TapStoreVersion},
};
inline constexpr auto kTapSetRows = SetRowsOf<kTapRows>();
inline constexpr auto kTapStoreRows = StoreRowsOf<kTapRows>();

// The application as a file kind; its registration and what Explorer shows of
// it are declared in tap/CMakeLists.txt.
struct TapKind : TapDeclared {
  using Header = TapHeader;
  static constexpr std::size_t kHeaderSize = kTapHeaderSize;
  // An ELF application may be shorter than the older header, and is read
  // where its sections are.
  static constexpr std::size_t kShortestFile = kElfHeaderSize;
  static constexpr bool kReadsByOffset = true;
  static constexpr SetTable<Header> kSetRows{kTapSetRows};
  static constexpr StoreTable<Header> kStoreRows{kTapStoreRows};

  static ReadResult Read(ByteSource& source, Header& header, std::int64_t&) { return ReadTapHeader(source, header); }
  // The command's word for where the values were.
  static const char* FormatName(const Header& header) { return header.format == TapFormat::Elf ? "elf" : "header"; }
};

}  // namespace mw
