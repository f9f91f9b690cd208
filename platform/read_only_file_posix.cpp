#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/read_only_file.h"

namespace mw {

// POSIX has no share modes; the Windows build is where sharing is enforced.
ReadOnlyFile::ReadOnlyFile(const PathChar* path) : fd_(-1) {
  if (path == nullptr) return;
  fd_ = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) return;
  // CreateFile refuses folders; so do we, and devices and pipes with them.
  struct stat status;
  if (fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd_);
    fd_ = -1;
  }
}

ReadOnlyFile::~ReadOnlyFile() {
  if (IsOpen()) close(fd_);
}

bool ReadOnlyFile::IsOpen() const { return fd_ >= 0; }

bool ReadOnlyFile::Size(std::int64_t& size) const {
  struct stat status;
  if (fstat(fd_, &status) != 0) return false;
  size = status.st_size;
  return true;
}

bool ReadOnlyFile::ReadFromStart(void* buffer, std::uint32_t length) const {
  const ssize_t read = pread(fd_, buffer, length, 0);
  return read >= 0 && static_cast<std::uint64_t>(read) == length;
}

}  // namespace mw
