#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/byte_source.h"
#include "platform/path.h"

namespace mw {

// A file opened for reading with read sharing only: while another handle
// holds it open for writing, it cannot be opened. Closed when this goes.
// A failed open or read leaves the system's error where the system puts it
// (GetLastError, errno).
class ReadOnlyFile final : public ByteSource {
 public:
  // A null path, a missing file, a folder, a pipe or a device, or a refused
  // open leave it closed.
  explicit ReadOnlyFile(const PathChar* path);
#ifndef _WIN32
  // `path` relative to the open folder `folder` (or AT_FDCWD), so that a
  // walk needs neither the working directory nor long paths.
  ReadOnlyFile(int folder, const char* path);
#endif
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  bool IsOpen() const;
  // Why it is closed: the system's error of a failed open (errno,
  // GetLastError), or an entry that is no regular file (a disk file on
  // Windows), whose type is kept (st_mode; GetFileType's answer).
  int OpenError() const { return error_; }
  bool NotAFile() const { return notAFile_; }
  unsigned RefusedMode() const { return refusedMode_; }

  // The size of the whole file in bytes.
  bool Size(std::int64_t& size) override;

  // Reads at `offset`, one system call for a whole read; a short one is
  // followed by one more, which tells the end from a slow medium.
  SourceRead ReadAt(std::uint64_t offset, void* buffer, std::uint32_t length, std::uint32_t& got) override;

 private:
  int error_ = 0;
  bool notAFile_ = false;
  unsigned refusedMode_ = 0;
#ifdef _WIN32
  void* handle_;
  std::uint64_t position_ = 0;  // the file pointer's
#else
  int fd_;
  std::int64_t size_ = 0;  // from the open's own check
#endif
};

}  // namespace mw
