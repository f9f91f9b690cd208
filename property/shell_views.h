#pragma once

// What the Explorer of Windows Vista and later shows of a kind's files: the
// property lists of its views, in canonical property names, which the
// property stores' registration writes beside the file type.

#include <array>
#include <span>

namespace mw {

// One registry value of a file type: a view's name ("FullDetails") and its
// list ("prop:System.Title;..."), or a layout's name ("delta").
struct ViewList {
  const char* name;
  const char* value;
};

struct ShellViews {
  const char* progId;                 // the file type the set face registers
  std::span<const ViewList> lists;
  const char* kind;                   // its KindMap entry ("recordedtv"), or null
};

// The views of a kind whose files read like documents (applications,
// patches): title, author, subject and comment; `fullDetails` is the
// Details tab's list, which kinds tell apart, as a kind with more values
// may tell its preview's apart.
inline constexpr const char* kDocumentPreviewDetails =
    "prop:*System.Title;*System.Author;*System.Subject;*System.Comment;System.Size;System.DateModified";

constexpr std::array<ViewList, 10> DocumentViewLists(const char* fullDetails,
                                                     const char* previewDetails = kDocumentPreviewDetails) {
  return {{
      {"FullDetails", fullDetails},
      {"PreviewDetails", previewDetails},
      {"PreviewTitle", "prop:System.Title;System.ItemTypeText"},
      {"InfoTip", "prop:System.ItemTypeText;*System.Title;*System.Author;*System.Subject;System.Size"},
      {"TileInfo", "prop:*System.Title;*System.Author"},
      {"ExtendedTileInfo", "prop:System.ItemTypeText;*System.Title;*System.Author;System.Size"},
      {"ContentViewModeForBrowse",
       "prop:~System.ItemNameDisplay;*System.Title;~System.Author;~System.Subject;~System.DateModified;~System.Size"},
      {"ContentViewModeLayoutPatternForBrowse", "delta"},
      {"ContentViewModeForSearch",
       "prop:~System.ItemNameDisplay;*System.Title;~System.Author;~System.ItemFolderPathDisplay;~System.DateModified;"
       "~System.Size"},
      {"ContentViewModeLayoutPatternForSearch", "delta"},
  }};
}

// The file system's group of a Details tab, last in every kind's.
#define MARROWICK_FILE_SYSTEM_GROUP                                                                              \
  "System.PropGroup.FileSystem;System.ItemNameDisplay;System.ItemTypeText;System.ItemFolderPathDisplay;System.Size;" \
  "System.DateCreated;System.DateModified;System.FileAttributes;System.FileOwner"

// The file system's own properties, which the shell gives for every file
// and a list may name beside a kind's store keys.
inline constexpr const char* kFileSystemProperties[] = {
    "System.ItemNameDisplay", "System.ItemTypeText", "System.ItemFolderPathDisplay", "System.Size",
    "System.DateCreated",     "System.DateModified", "System.FileAttributes",        "System.FileOwner",
};

}  // namespace mw
