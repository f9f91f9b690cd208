#pragma once

#include <string>

namespace mw::tool {

// A file that the command writes in place of `name` in the open folder
// `folder`, whole or not at all: its bytes go to a new temporary file
// beside it, flushed to disk, then renamed over `name`. Whatever stands at
// `name` is never written through; unless `replace` is given, the rename
// never replaces a file that appeared meanwhile. Abandoned (the temporary
// file removed) unless committed.
class WholeFile {
 public:
  WholeFile(int folder, std::string name) : folder_(folder), name_(std::move(name)) {}
  ~WholeFile();
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  // Creates the temporary file: its descriptor, or -1 with errno.
  int Open();
  bool Write(const std::string& bytes);
  // Flushes, closes and renames; false with errno (EEXIST where something
  // appeared at `name` and `replace` is false).
  bool Commit(bool replace);

 private:
  int folder_;
  std::string name_;
  std::string temporary_;
  int fd_ = -1;
};

}  // namespace mw::tool
