#pragma once

// A copy of a folder's descriptor, shared by those that work in the folder
// after the walk has moved on, and closed with the last of them.

#include <atomic>
#include <cstddef>

#include "tool/system.h"

namespace mw::tool {

struct FolderCopy {
  // Counted in `open`, where given, while it is open.
  explicit FolderCopy(Folder descriptor, std::atomic<std::size_t>* open = nullptr) : fd(descriptor), count(open) {
    if (count != nullptr) ++*count;
  }
  ~FolderCopy() {
    CloseFolder(fd);
    if (count != nullptr) --*count;
  }
  FolderCopy(const FolderCopy&) = delete;
  FolderCopy& operator=(const FolderCopy&) = delete;

  Folder fd;
  std::atomic<std::size_t>* count;
};

}  // namespace mw::tool
