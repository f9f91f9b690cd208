#include "tool/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "tool/file_values.h"

namespace mw::tool {

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

struct Folder {
  std::string path;
  std::unique_ptr<DIR, DirCloser> dir;
  dev_t device;
  ino_t inode;
};

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

std::string Reason(int error) {
  return error == ELOOP ? "a symbolic-link loop, not followed" : std::strerror(error);
}

bool Inside(const std::string& path, const std::string& tree) {
  return !path.empty() && (path == tree || (path.size() > tree.size() && path.compare(0, tree.size(), tree) == 0 &&
                                            (tree == "/" || path[tree.size()] == '/')));
}

}  // namespace

void Walk(const std::string& root, const WalkOptions& options,
          const std::function<void(const std::string& path, const char* name)>& file,
          const std::function<void(const std::string&, const std::string&)>& error) {
  const std::string tree = RealPath(root);
  const Folder* current = nullptr;
  // Makes `folder` the current one, unless it is already.
  auto InFolder = [&](const Folder& folder) {
    if (current == &folder) return true;
    if (fchdir(dirfd(folder.dir.get())) != 0) return false;
    current = &folder;
    return true;
  };
  std::vector<Folder> open;  // the folders from the root down to the one being read
  auto enter = [&](const std::string& path, const struct stat& status) {
    for (const auto& folder : open) {
      if (folder.device == status.st_dev && folder.inode == status.st_ino) {
        error(path, "a symbolic-link loop, not followed");
        return;
      }
    }
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) {
      error(path, std::strerror(errno));
      return;
    }
    current = nullptr;  // the vector may move its folders
    open.push_back({path, std::unique_ptr<DIR, DirCloser>(dir), status.st_dev, status.st_ino});
  };

  struct stat status;
  if (stat(root.c_str(), &status) != 0) {
    error(root, std::strerror(errno));
    return;
  }
  const int start = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  enter(root, status);
  while (!open.empty()) {
    errno = 0;
    const dirent* entry = readdir(open.back().dir.get());
    if (entry == nullptr) {
      if (errno != 0) error(open.back().path, std::strerror(errno));
      if (current == &open.back()) current = nullptr;
      open.pop_back();
      continue;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string& parent = open.back().path;
    const std::string path = parent + (parent.back() == '/' ? "" : "/") + name;
    // Most file systems say what an entry is; the rest are asked.
    if (entry->d_type == DT_REG) {
      if (KindOf(name) != nullptr && InFolder(open.back())) file(path, entry->d_name);
      continue;
    }
    if (entry->d_type == DT_DIR && !options.recursive) continue;
    if (lstat(path.c_str(), &status) != 0) {
      error(path, errno == ENOENT ? "vanished while the folder was listed" : std::strerror(errno));
      continue;
    }
    if (S_ISLNK(status.st_mode)) {
      if (!options.follow && !Inside(RealPath(path), tree)) {
        // A link out of the tree, or one that leads nowhere.
        if (stat(path.c_str(), &status) != 0 && KindOf(name) != nullptr) error(path, Reason(errno));
        continue;
      }
      if (stat(path.c_str(), &status) != 0) {
        error(path, Reason(errno));
        continue;
      }
    }
    if (S_ISDIR(status.st_mode)) {
      if (options.recursive) enter(path, status);
      continue;
    }
    if (KindOf(name) != nullptr && InFolder(open.back())) file(path, entry->d_name);
  }
  if (fchdir(start) != 0) error(".", std::strerror(errno));
  close(start);
}

}  // namespace mw::tool
