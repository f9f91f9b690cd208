#pragma once

// The application: a 384-byte header used as raw bytes.
//
//   offset  size  field
//   0       8     magic "TFAPMIPS", no terminator
//   64      64    title (the name)
//   128     64    author
//   192     128   subject (the description)
//   320     64    comments (by convention the build date)
//
// A text ends at its first NUL or at the end of its field.

#include <cstddef>

#include "kind/raw_header.h"
#include "kind/set_table.h"
#include "kind/shell_views.h"
#include "kind/store_table.h"
#include "tap/tap_declared.h"

namespace mw {

inline constexpr std::size_t kTapHeaderSize = 384;
using TapHeader = RawHeader<kTapHeaderSize>;

inline constexpr RawField kTapTitle{64, 64};
inline constexpr RawField kTapAuthor{128, 64};
inline constexpr RawField kTapSubject{192, 128};
inline constexpr RawField kTapComments{320, 64};

// Whether the header starts with "TFAPMIPS".
bool HasTapMagic(const TapHeader& header);

// Title, subject, comments and author of the summary set, in that order.
inline constexpr SetRow<TapHeader> kTapSetRows[] = {
    {kSummaryInformation, 2, SetType::Text, RawSetText<TapHeader, kTapTitle>},
    {kSummaryInformation, 3, SetType::Text, RawSetText<TapHeader, kTapSubject>},
    {kSummaryInformation, 6, SetType::Text, RawSetText<TapHeader, kTapComments>},
    {kSummaryInformation, 4, SetType::Text, RawSetText<TapHeader, kTapAuthor>},
};

// The name, the author, the description and the build-date text.
inline constexpr StoreRow<TapHeader> kTapStoreRows[] = {
    {&kTitleKey, StoreType::Text, RawStoreText<TapHeader, kTapTitle>},
    {&kAuthorKey, StoreType::TextList, RawStoreText<TapHeader, kTapAuthor>},
    {&kSubjectKey, StoreType::Text, RawStoreText<TapHeader, kTapSubject>},
    {&kCommentKey, StoreType::Text, RawStoreText<TapHeader, kTapComments>},
};

// What Explorer shows of an application: title, author, subject and comment.
inline constexpr auto kTapViewLists = DocumentViewLists(
    "prop:System.PropGroup.Description;System.Title;System.Subject;System.Comment;System.PropGroup.Origin;"
    "System.Author;" MARROWICK_FILE_SYSTEM_GROUP);

// The application as a file kind; its registration is declared in
// tap/CMakeLists.txt.
struct TapKind : TapDeclared, RawHeaderKind<kTapHeaderSize, HasTapMagic> {
  static constexpr SetTable<Header> kSetRows{kTapSetRows};
  static constexpr StoreTable<Header> kStoreRows{kTapStoreRows};
  static constexpr ShellViews kShellViews{kProgId, kTapViewLists, nullptr};
};

}  // namespace mw
