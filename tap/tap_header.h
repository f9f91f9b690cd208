#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "kind/property_table.h"
#include "kind/shell_views.h"
#include "kind/store_table.h"
#include "platform/path.h"
#include "resources/resource_ids.h"

namespace mw {

inline constexpr std::size_t kTapHeaderSize = 384;

// The application header exactly as read; its fields are views at fixed
// offsets (see tap_header.cpp).
struct TapHeader {
  std::uint8_t bytes[kTapHeaderSize];
};

// Reads the header of the application at `path` into `header`. False for
// every failure: open, size, a file shorter than 384 bytes, the read, and
// bytes 0-7 other than "TFAPMIPS". After a refused magic `header` holds the
// bytes read.
bool ReadTapHeader(const PathChar* path, TapHeader& header);

// The same test on header bytes already read.
bool AcceptTapHeader(std::span<const std::uint8_t, kTapHeaderSize> bytes, TapHeader& header);

// Title, subject, comments and author of the summary set, in that order.
inline constexpr PropertyRow<TapHeader> kTapProperties[] = {
    {kSummaryInformation, 2, ValueType::Text, RawHeaderText<TapHeader, 64>},
    {kSummaryInformation, 3, ValueType::Text, RawHeaderText<TapHeader, 192>},
    {kSummaryInformation, 6, ValueType::Text, RawHeaderText<TapHeader, 320>},
    {kSummaryInformation, 4, ValueType::Text, RawHeaderText<TapHeader, 128>},
};
inline PropertyTable<TapHeader> TapProperties() { return kTapProperties; }

// The name, the author, the description and the build-date text.
inline constexpr StoreRow<TapHeader> kTapStoreProperties[] = {
    {&kTitleKey, StoreType::Text, RawHeaderStoreText<TapHeader, 64>},
    {&kAuthorKey, StoreType::TextList, RawHeaderStoreText<TapHeader, 128>},
    {&kSubjectKey, StoreType::Text, RawHeaderStoreText<TapHeader, 192>},
    {&kCommentKey, StoreType::Text, RawHeaderStoreText<TapHeader, 320>},
};

// What Explorer shows of an application: title, author, subject and comment.
inline constexpr auto kTapViewLists = DocumentViewLists(
    "prop:System.PropGroup.Description;System.Title;System.Subject;System.Comment;System.PropGroup.Origin;"
    "System.Author;" MARROWICK_FILE_SYSTEM_GROUP);

// The application as a file kind.
struct TapKind {
  using Header = TapHeader;
  static constexpr const char* kName = "application";
  static constexpr const char* kExtension = ".tap";
  static constexpr std::size_t kHeaderSize = kTapHeaderSize;
  static constexpr Guid kPropSetClass = {0x4771CE51, 0x9590, 0x4373, {0x85, 0xDF, 0x7C, 0x73, 0x67, 0xBB, 0x86, 0x11}};
  static constexpr Guid kStoreClass = {0x873664B9, 0x5708, 0x4537, {0xBF, 0xF5, 0x47, 0x25, 0x3E, 0xBE, 0x71, 0xB0}};
  static constexpr unsigned kPropSetScript = IDR_TAPFILE;
  static constexpr unsigned kStoreScript = IDR_TAPSTORE;
  static constexpr PropertyTable<Header> kProperties{kTapProperties};
  // Whether any value needs the file's size (a stream's Stat is not free).
  static constexpr bool kUsesFileSize = false;
  static constexpr StoreTable<Header> kStoreProperties{kTapStoreProperties};
  static constexpr ShellViews kShellViews{"tapfile", kTapViewLists, nullptr};

  // It has no use for the file size.
  static bool Read(const PathChar* path, Header& header, std::int64_t&) { return ReadTapHeader(path, header); }
  static bool Accept(std::span<const std::uint8_t, kHeaderSize> bytes, Header& header) {
    return AcceptTapHeader(bytes, header);
  }
};

}  // namespace mw
