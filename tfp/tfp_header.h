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

inline constexpr std::size_t kTfpHeaderSize = 768;

// The firmware patch header exactly as read; its fields are views at fixed
// offsets (see tfp_header.cpp).
struct TfpHeader {
  std::uint8_t bytes[kTfpHeaderSize];
};

// Reads the header of the firmware patch at `path` into `header`. False for
// every failure: open, size, a file shorter than 768 bytes, the read, and a
// file that begins with the bytes 1A 50 46 54. After a refused first word
// `header` holds the bytes read.
bool ReadTfpHeader(const PathChar* path, TfpHeader& header);

// The same test on header bytes already read.
bool AcceptTfpHeader(std::span<const std::uint8_t, kTfpHeaderSize> bytes, TfpHeader& header);

// The version as comments ("Version N") and as the revision number ("N");
// N is the version byte plus one.
void TfpVersionComments(const TfpHeader& header, std::int64_t, PropertyValue& value);
void TfpRevision(const TfpHeader& header, std::int64_t, PropertyValue& value);
bool TfpStoreVersionComments(const TfpHeader& header, std::int64_t, StoreValue& value);
bool TfpStoreRevision(const TfpHeader& header, std::int64_t, StoreValue& value);

// Title, subject, author, the version as comments and as the revision
// number, in that order.
inline constexpr PropertyRow<TfpHeader> kTfpProperties[] = {
    {kSummaryInformation, 2, ValueType::Text, RawHeaderText<TfpHeader, 88>},
    {kSummaryInformation, 3, ValueType::Text, RawHeaderText<TfpHeader, 248>},
    {kSummaryInformation, 4, ValueType::Text, RawHeaderText<TfpHeader, 8>},
    {kSummaryInformation, 6, ValueType::Text, TfpVersionComments},
    {kSummaryInformation, 9, ValueType::Text, TfpRevision},
};
inline PropertyTable<TfpHeader> TfpProperties() { return kTfpProperties; }

inline constexpr StoreRow<TfpHeader> kTfpStoreProperties[] = {
    {&kTitleKey, StoreType::Text, RawHeaderStoreText<TfpHeader, 88>},
    {&kAuthorKey, StoreType::TextList, RawHeaderStoreText<TfpHeader, 8>},
    {&kSubjectKey, StoreType::Text, RawHeaderStoreText<TfpHeader, 248>},
    {&kCommentKey, StoreType::Text, TfpStoreVersionComments},
    {&kRevisionNumberKey, StoreType::Text, TfpStoreRevision},
};

// What Explorer shows of a firmware patch: title, author, subject and
// comment, and its revision in the Details tab.
inline constexpr auto kTfpViewLists = DocumentViewLists(
    "prop:System.PropGroup.Description;System.Title;System.Subject;System.Comment;System.Document.RevisionNumber;"
    "System.PropGroup.Origin;System.Author;" MARROWICK_FILE_SYSTEM_GROUP);

// The firmware patch as a file kind.
struct TfpKind {
  using Header = TfpHeader;
  static constexpr const char* kName = "firmware patch";
  static constexpr const char* kExtension = ".tfp";
  static constexpr std::size_t kHeaderSize = kTfpHeaderSize;
  static constexpr Guid kPropSetClass = {0x4355E485, 0x9E6B, 0x49F5, {0x9E, 0x47, 0xBF, 0xEE, 0x72, 0xC3, 0x93, 0x01}};
  static constexpr Guid kStoreClass = {0xDF98A009, 0x8F2D, 0x4E85, {0x97, 0xF9, 0x8A, 0x77, 0x40, 0xC7, 0x92, 0xF9}};
  static constexpr unsigned kPropSetScript = IDR_TFPFILE;
  static constexpr unsigned kStoreScript = IDR_TFPSTORE;
  static constexpr PropertyTable<Header> kProperties{kTfpProperties};
  // Whether any value needs the file's size (a stream's Stat is not free).
  static constexpr bool kUsesFileSize = false;
  static constexpr StoreTable<Header> kStoreProperties{kTfpStoreProperties};
  static constexpr ShellViews kShellViews{"tfpfile", kTfpViewLists, nullptr};

  // It has no use for the file size.
  static bool Read(const PathChar* path, Header& header, std::int64_t&) { return ReadTfpHeader(path, header); }
  static bool Accept(std::span<const std::uint8_t, kHeaderSize> bytes, Header& header) {
    return AcceptTfpHeader(bytes, header);
  }
};

}  // namespace mw
