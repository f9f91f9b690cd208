#pragma once

// The firmware patch: a 768-byte header used as raw bytes.
//
//   offset  size  field
//   0       4     first word, little-endian; 0x5446501A is refused
//   8       80    author
//   88      160   title
//   248     512   subject
//   760     1     version, shown plus one
//
// A text ends at its first NUL or at the end of its field.

#include <cstddef>
#include <cstdint>

#include "property/property_table.h"
#include "property/raw_header.h"
#include "property/set_table.h"
#include "property/store_table.h"
#include "tfp/tfp_declared.h"

namespace mw {

inline constexpr std::size_t kTfpHeaderSize = 768;
using TfpHeader = RawHeader<kTfpHeaderSize>;

inline constexpr RawField kTfpAuthor{8, 80};
inline constexpr RawField kTfpTitle{88, 160};
inline constexpr RawField kTfpSubject{248, 512};
inline constexpr std::size_t kTfpVersionOffset = 760;

// Whether the header is a patch's: any first word but the refused one.
bool IsTfpPatch(const TfpHeader& header);

// The version as comments ("Version N") and as the revision number ("N");
// N is the version byte plus one.
void TfpVersionComments(const TfpHeader& header, std::int64_t, SetValue& value);
void TfpRevision(const TfpHeader& header, std::int64_t, SetValue& value);
bool TfpStoreVersionComments(const TfpHeader& header, std::int64_t, StoreValue& value);
bool TfpStoreRevision(const TfpHeader& header, std::int64_t, StoreValue& value);

// Title, author, subject, the version as comments and as the revision
// number; the property-set face lists title, subject, author, comments and
// revision number, in that order, with the bytes as they stand.
inline constexpr PropertyRow<TfpHeader> kTfpRows[] = {
    {&kTitleKey, StoreType::Text, RawStoreText<TfpHeader, kTfpTitle>, SetType::Text, 1,
     RawSetText<TfpHeader, kTfpTitle>},
    {&kAuthorKey, StoreType::TextList, RawStoreText<TfpHeader, kTfpAuthor>, SetType::Text, 3,
     RawSetText<TfpHeader, kTfpAuthor>},
    {&kSubjectKey, StoreType::Text, RawStoreText<TfpHeader, kTfpSubject>, SetType::Text, 2,
     RawSetText<TfpHeader, kTfpSubject>},
    {&kCommentKey, StoreType::Text, TfpStoreVersionComments, SetType::Text, 4, TfpVersionComments},
    {&kRevisionNumberKey, StoreType::Text, TfpStoreRevision, SetType::Text, 5, TfpRevision},
};
inline constexpr auto kTfpSetRows = SetRowsOf<kTfpRows>();
inline constexpr auto kTfpStoreRows = StoreRowsOf<kTfpRows>();

// The firmware patch as a file kind; its registration and what Explorer shows of
// it are declared in tfp/CMakeLists.txt.
struct TfpKind : TfpDeclared, RawHeaderKind<kTfpHeaderSize, IsTfpPatch> {
  static constexpr SetTable<Header> kSetRows{kTfpSetRows};
  static constexpr StoreTable<Header> kStoreRows{kTfpStoreRows};
};

}  // namespace mw
