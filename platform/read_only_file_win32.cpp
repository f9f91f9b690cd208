#include <windows.h>

#include "platform/read_only_file.h"

namespace mw {

ReadOnlyFile::ReadOnlyFile(const PathChar* path) : handle_(INVALID_HANDLE_VALUE) {
  if (path == nullptr) return;
  handle_ = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  // A pipe or a device (\\.\pipe\x.tap, COM1, or a file name that Windows
  // maps to one) may block a read for ever: only disk files are read.
  if (IsOpen() && GetFileType(handle_) != FILE_TYPE_DISK) {
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }
}

ReadOnlyFile::~ReadOnlyFile() {
  if (IsOpen()) CloseHandle(handle_);
}

bool ReadOnlyFile::IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

bool ReadOnlyFile::Size(std::int64_t& size) const {
  LARGE_INTEGER value;
  if (!GetFileSizeEx(handle_, &value)) return false;
  size = value.QuadPart;
  return true;
}

bool ReadOnlyFile::ReadFromStart(void* buffer, std::uint32_t length) const {
  DWORD read = 0;
  return ReadFile(handle_, buffer, length, &read, nullptr) && read == length;
}

}  // namespace mw
