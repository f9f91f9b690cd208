#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tool/system.h"

namespace mw::tool {

struct WalkOptions {
  bool recursive = false;
  // Follow symbolic links wherever they lead; without it, only links whose
  // target lies inside the folder being listed are followed.
  bool follow = false;
  // Open and read the subfolders that come next on threads of their own,
  // ahead of the walk: over a network each folder costs a few round trips.
  bool foldersAhead = false;
};

// Whether the entry `name` of the open folder `folder` is one to read.
using WalkWanted = std::function<bool(Folder folder, const std::string& name)>;
using WalkFile = std::function<bool(const std::string& path, Folder folder, std::uint64_t folderNumber, const char* name)>;
using WalkError = std::function<void(const std::string& path, const std::string& reason)>;

// Lists the folder `root` in the order its entries are found, streaming,
// depth first. `file` gets every entry that `wanted` takes and that is, or
// may be, a regular file: the path to show and, for reading it,
// the open folder it is in (with a number that changes whenever the
// descriptor names another folder, so that a reader may keep a copy of it
// for the files that follow) and its name there; it answers whether to go
// on.
// `error` gets every entry that cannot be listed, with the reason. The walk
// never changes the working directory and names nothing by a long path: it
// holds a few descriptors whatever the depth (one more for each link it
// followed on the way down). Subfolders are entered with `recursive`; a link
// loop is reported, not followed; a subfolder moved while it was listed is
// reported, and the walk goes on with the rest. When a folder cannot be
// opened for want of descriptors, `relieve` (where given) is asked to close
// what it can, and the folder is opened again.
void Walk(const std::string& root, const WalkOptions& options, const WalkWanted& wanted, const WalkFile& file,
          const WalkError& error, const std::function<void()>& relieve = {});

}  // namespace mw::tool
