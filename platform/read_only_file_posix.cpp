#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/read_only_file.h"

namespace mw {

// POSIX has no share modes; the Windows build is where sharing is enforced.
ReadOnlyFile::ReadOnlyFile(const PathChar* path) : ReadOnlyFile(AT_FDCWD, path) {}

ReadOnlyFile::ReadOnlyFile(int folder, const char* path) : fd_(-1) {
  if (path == nullptr) return;
  // Without O_NONBLOCK, opening a FIFO waits for a writer, perhaps for ever;
  // a regular file reads the same either way.
  fd_ = openat(folder, path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd_ < 0) return;
  // Folders, devices and pipes are refused, as on Windows.
  struct stat status;
  if (fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd_);
    fd_ = -1;
    return;
  }
  size_ = status.st_size;
}

ReadOnlyFile::~ReadOnlyFile() {
  if (IsOpen()) close(fd_);
}

bool ReadOnlyFile::IsOpen() const { return fd_ >= 0; }

bool ReadOnlyFile::Size(std::int64_t& size) const {
  size = size_;
  return true;
}

bool ReadOnlyFile::ReadFromStart(void* buffer, std::uint32_t length) const {
  const ssize_t read = pread(fd_, buffer, length, 0);
  return read >= 0 && static_cast<std::uint64_t>(read) == length;
}

}  // namespace mw
