#pragma once

// What the Explorer of Windows Vista and later shows of a kind's files: the
// property lists of its views, in canonical property names, which the
// property stores' registration writes beside the file type. Each kind
// declares them in its CMakeLists.txt (see cmake/kinds.cmake).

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

// The file system's own properties, which the shell gives for every file
// and a list may name beside a kind's store keys.
inline constexpr const char* kFileSystemProperties[] = {
    "System.ItemNameDisplay", "System.ItemTypeText", "System.ItemFolderPathDisplay", "System.Size",
    "System.DateCreated",     "System.DateModified", "System.FileAttributes",        "System.FileOwner",
};

}  // namespace mw
