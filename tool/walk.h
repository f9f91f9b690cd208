#pragma once

#include <functional>
#include <string>

namespace mw::tool {

struct WalkOptions {
  bool recursive = false;
  // Follow symbolic links wherever they lead; without it, only links whose
  // target lies inside the folder being listed are followed.
  bool follow = false;
};

// Lists the folder `root` in the order its entries are found, streaming:
// `file` gets the path of every entry named like a file of a known kind (it
// may still turn out to be something else), `error` every entry that cannot
// be listed with the reason, and `file` a name relative to the folder being
// read as well, which is the current folder while it runs (a short name is
// a short lookup for the kernel). Subfolders are entered with `recursive`; a
// link loop is reported, not followed. The current folder is restored.
void Walk(const std::string& root, const WalkOptions& options,
          const std::function<void(const std::string& path, const char* name)>& file,
          const std::function<void(const std::string&, const std::string&)>& error);

}  // namespace mw::tool
