#include <windows.h>

#include "platform/read_only_file.h"

namespace mw {

ReadOnlyFile::ReadOnlyFile(const PathChar* path) : handle_(INVALID_HANDLE_VALUE) {
  if (path == nullptr) return;
  handle_ = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  if (!IsOpen()) {
    error_ = static_cast<int>(GetLastError());
    return;
  }
  // A pipe or a device (\\.\pipe\x.tap, COM1, or a file name that Windows
  // maps to one) may block a read for ever: only disk files are read.
  const DWORD type = GetFileType(handle_);
  if (type != FILE_TYPE_DISK) {
    notAFile_ = true;
    refusedMode_ = type;
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }
}

ReadOnlyFile::~ReadOnlyFile() {
  if (IsOpen()) CloseHandle(handle_);
}

bool ReadOnlyFile::IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

bool ReadOnlyFile::Size(std::int64_t& size) {
  LARGE_INTEGER value;
  if (!GetFileSizeEx(handle_, &value)) return false;
  size = value.QuadPart;
  return true;
}

// A read where the file pointer stands goes without an OVERLAPPED, which
// costs Wine a server request of its own; elsewhere the offset goes in
// one, which a handle opened for synchronous use takes as the place to read
// from, and the pointer moves on past what it read.
SourceRead ReadOnlyFile::ReadAt(std::uint64_t offset, void* buffer, std::uint32_t length, std::uint32_t& got) {
  got = 0;
  while (got < length) {
    const std::uint64_t at = offset + got;
    OVERLAPPED place = {};
    place.Offset = static_cast<DWORD>(at);
    place.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD read = 0;
    if (!ReadFile(handle_, static_cast<char*>(buffer) + got, length - got, &read, at == position_ ? nullptr : &place)) {
      return GetLastError() == ERROR_HANDLE_EOF ? SourceRead::Short : SourceRead::Failed;
    }
    position_ = at + read;
    if (read == 0) return SourceRead::Short;
    got += read;
  }
  return SourceRead::Whole;
}

}  // namespace mw
