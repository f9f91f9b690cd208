#include "tool/whole_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace mw::tool {

namespace {

// Renames `temporary` to `name` unless something is there by then. Where the
// file system cannot rename that way (some network ones), a hard link does
// the same; where it has none either, the name is looked at just before.
int RenameNew(int folder, const std::string& temporary, const std::string& name) {
  if (renameat2(folder, temporary.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
  if (linkat(folder, temporary.c_str(), folder, name.c_str(), 0) == 0) {
    unlinkat(folder, temporary.c_str(), 0);
    return 0;
  }
  if (errno == EEXIST) return -1;
  struct stat status;
  if (fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
    errno = EEXIST;
    return -1;
  }
  return renameat(folder, temporary.c_str(), folder, name.c_str());
}

}  // namespace

WholeFile::~WholeFile() {
  if (fd_ >= 0) close(fd_);
  if (!temporary_.empty()) unlinkat(folder_, temporary_.c_str(), 0);
}

// A name that no one else uses: made with O_EXCL, so it is ours alone.
int WholeFile::Open() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random()));
    const std::string temporary = "." + name_ + suffix;
    fd_ = openat(folder_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ >= 0) {
      temporary_ = temporary;
      return fd_;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

bool WholeFile::Write(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(fd_, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      if (wrote == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

bool WholeFile::Commit(bool replace) {
  if (fsync(fd_) != 0) return false;
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) return false;
  const int renamed = replace ? renameat(folder_, temporary_.c_str(), folder_, name_.c_str())
                              : RenameNew(folder_, temporary_, name_);
  if (renamed != 0) return false;
  temporary_.clear();
  // The rename itself reaches the disk with the folder.
  fsync(folder_);
  return true;
}

}  // namespace mw::tool
