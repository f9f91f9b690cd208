#include "tool/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "tool/file_values.h"

namespace mw::tool {

namespace {

struct Entry {
  std::string name;
  unsigned char type;  // d_type: DT_UNKNOWN where the file system does not say
};

// One folder on the way from the root down to the one being read. Its
// entries come from its stream while it is the deepest; once a subfolder is
// entered, the rest of them wait in memory and the stream is closed, so that
// no level keeps a descriptor but the one being read (and the folder a link
// led from, to come back to).
struct Level {
  std::string path;  // as shown
  dev_t device;
  ino_t inode;
  DIR* stream;                // while it is read from the file system
  std::vector<Entry> rest;    // once it is not
  std::size_t next = 0;
  int cameFrom = -1;          // the folder a link led here from, kept open
};

std::string Reason(int error) {
  return error == ELOOP ? "a symbolic-link loop, not followed" : std::strerror(error);
}

// The path the kernel knows for an open descriptor, however long it is.
std::string PathOf(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t length = readlink(link.c_str(), buffer.data(), buffer.size());
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(length));
    buffer.resize(buffer.size() * 2);
  }
}

bool Inside(const std::string& path, const std::string& tree) {
  return !path.empty() && (path == tree || (path.size() > tree.size() && path.compare(0, tree.size(), tree) == 0 &&
                                            (tree == "/" || path[tree.size()] == '/')));
}

// Where `name` in `folder` leads, as a path the kernel knows.
std::string Target(int folder, const char* name) {
  const int target = openat(folder, name, O_PATH | O_CLOEXEC);
  if (target < 0) return {};
  std::string path = PathOf(target);
  close(target);
  return path;
}

}  // namespace

void Walk(const std::string& root, const WalkOptions& options,
          const std::function<bool(const std::string& path, int folder, std::uint64_t folderNumber,
                                   const char* name)>& file,
          const std::function<void(const std::string& path, const std::string& reason)>& error) {
  std::vector<Level> levels;
  int fd = -1;  // the deepest level's folder
  std::uint64_t fdNumber = 0;  // counts the folders `fd` has named
  // Opens `name` in `parent` as the next level down; false when it cannot be
  // listed, which is reported.
  auto enter = [&](int parent, const char* name, const std::string& path, bool byLink) {
    const int child = openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (child < 0) {
      error(path, std::strerror(errno));
      return false;
    }
    struct stat status;
    // Looking up "." in it needs the right to enter it, which listing alone
    // does not.
    if (fstatat(child, ".", &status, 0) != 0) {
      error(path, errno == EACCES ? "can be listed but not entered" : std::strerror(errno));
      close(child);
      return false;
    }
    for (const auto& level : levels) {
      if (level.device == status.st_dev && level.inode == status.st_ino) {
        error(path, "a symbolic-link loop, not followed");
        close(child);
        return false;
      }
    }
    const int streamFd = openat(child, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* stream = streamFd < 0 ? nullptr : fdopendir(streamFd);
    if (stream == nullptr) {
      error(path, std::strerror(errno));
      if (streamFd >= 0) close(streamFd);
      close(child);
      return false;
    }
    if (!levels.empty() && levels.back().stream != nullptr) {
      // The level above waits in memory from now on.
      Level& above = levels.back();
      for (const dirent* entry; (entry = readdir(above.stream)) != nullptr;) {
        above.rest.push_back({entry->d_name, entry->d_type});
      }
      closedir(above.stream);
      above.stream = nullptr;
    }
    levels.push_back({path, status.st_dev, status.st_ino, stream, {}, 0, byLink ? parent : -1});
    if (parent != AT_FDCWD && !byLink) close(parent);
    fd = child;
    ++fdNumber;
    return true;
  };
  // Ends the walk early: every stream and descriptor it holds is closed.
  auto stop = [&]() {
    for (const auto& level : levels) {
      if (level.stream != nullptr) closedir(level.stream);
      if (level.cameFrom >= 0) close(level.cameFrom);
    }
    levels.clear();
    close(fd);
  };
  // Back up from the deepest level to the one above, or end the walk.
  auto leave = [&]() {
    Level& done = levels.back();
    if (done.stream != nullptr) closedir(done.stream);
    const int cameFrom = done.cameFrom;
    levels.pop_back();
    if (levels.empty()) {
      close(fd);
      return;
    }
    int parent = cameFrom;
    if (parent < 0) {
      parent = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      struct stat status;
      if (parent < 0 || fstat(parent, &status) != 0 || status.st_dev != levels.back().device ||
          status.st_ino != levels.back().inode) {
        error(levels.back().path, "moved while it was listed");
        if (parent >= 0) close(parent);
        stop();
        return;
      }
    }
    close(fd);
    fd = parent;
    ++fdNumber;
  };
  // The next entry of the deepest level, false at its end.
  auto next = [&](Entry& entry) {
    Level& level = levels.back();
    if (level.stream == nullptr) {
      if (level.next == level.rest.size()) return false;
      entry = std::move(level.rest[level.next++]);
      return true;
    }
    errno = 0;
    const dirent* found = readdir(level.stream);
    if (found == nullptr) {
      if (errno != 0) error(level.path, std::strerror(errno));
      return false;
    }
    entry = {found->d_name, found->d_type};
    return true;
  };

  if (!enter(AT_FDCWD, root.c_str(), root, false)) return;
  const std::string tree = PathOf(fd);
  Entry entry;
  while (!levels.empty()) {
    if (!next(entry)) {
      leave();
      continue;
    }
    const std::string& name = entry.name;
    if (name == "." || name == "..") continue;
    const std::string& parent = levels.back().path;
    const std::string path = parent + (parent.back() == '/' ? "" : "/") + name;
    const bool known = Listed(fd, name);
    // Most file systems say what an entry is; the rest are asked.
    switch (entry.type) {
      case DT_REG:
        if (known && !file(path, fd, fdNumber, name.c_str())) return stop();
        continue;
      case DT_DIR:
        if (!options.recursive) continue;
        break;
      case DT_FIFO:
      case DT_CHR:
      case DT_BLK:
      case DT_SOCK:
        // Refused by what the folder says of it, never opened.
        if (known) error(path, NotAFile(static_cast<unsigned>(DTTOIF(entry.type))));
        continue;
      default:
        break;
    }
    struct stat status;
    if (fstatat(fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      error(path, errno == ENOENT ? "vanished while the folder was listed" : std::strerror(errno));
      continue;
    }
    const bool link = S_ISLNK(status.st_mode);
    if (link) {
      if (fstatat(fd, name.c_str(), &status, 0) != 0) {
        // A link that leads nowhere matters only where a file was meant.
        if (known) error(path, Reason(errno));
        continue;
      }
      if (!options.follow && !Inside(Target(fd, name.c_str()), tree)) continue;
    }
    if (S_ISDIR(status.st_mode)) {
      if (options.recursive) enter(fd, name.c_str(), path, link);
      continue;
    }
    if (!known) continue;
    if (!S_ISREG(status.st_mode)) {
      error(path, NotAFile(status.st_mode));
      continue;
    }
    if (!file(path, fd, fdNumber, name.c_str())) return stop();
  }
}

}  // namespace mw::tool
