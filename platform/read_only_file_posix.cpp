#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/read_only_file.h"

namespace mw {

// POSIX has no share modes; the Windows build is where sharing is enforced.
ReadOnlyFile::ReadOnlyFile(const PathChar* path) : ReadOnlyFile(AT_FDCWD, path) {}

ReadOnlyFile::ReadOnlyFile(int folder, const char* path) : fd_(-1) {
  if (path == nullptr) {
    error_ = ENOENT;
    return;
  }
  // Without O_NONBLOCK, opening a FIFO waits for a writer, perhaps for ever;
  // a regular file reads the same either way.
  fd_ = openat(folder, path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  // Folders, devices and pipes are refused, as on Windows.
  struct stat status;
  const bool known = fstat(fd_, &status) == 0;
  if (!known || !S_ISREG(status.st_mode)) {
    if (known) {
      notAFile_ = true;
      refusedMode_ = status.st_mode;
    } else {
      error_ = errno;
    }
    close(fd_);
    fd_ = -1;
    if (!known) errno = error_;
    return;
  }
  size_ = status.st_size;
}

ReadOnlyFile::~ReadOnlyFile() {
  if (IsOpen()) close(fd_);
}

bool ReadOnlyFile::IsOpen() const { return fd_ >= 0; }

bool ReadOnlyFile::Size(std::int64_t& size) {
  size = size_;
  return true;
}

SourceRead ReadOnlyFile::ReadAt(std::uint64_t offset, void* buffer, std::uint32_t length, std::uint32_t& got) {
  got = 0;
  while (got < length) {
    if (offset + got > static_cast<std::uint64_t>(INT64_MAX)) return SourceRead::Short;
    const ssize_t read = pread(fd_, static_cast<char*>(buffer) + got, length - got, static_cast<off_t>(offset + got));
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) return SourceRead::Failed;
    if (read == 0) return SourceRead::Short;
    got += static_cast<std::uint32_t>(read);
  }
  return SourceRead::Whole;
}

}  // namespace mw
