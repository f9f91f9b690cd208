/*
 * Reads the first bytes of a file, named by a path or relative to an open folder; both forms pass
 * a temporary ReadOnlyFile to one helper.
 */
#include "platform/read_only_file.h"

namespace mw {

namespace {

bool ReadStart(ReadOnlyFile&& file, void* buffer, std::uint32_t length, std::int64_t* fileSize) {
  if (!file.IsOpen()) return false;
  if (fileSize != nullptr) {
    if (!file.Size(*fileSize)) return false;
    // When no size is asked for, ReadAt's Short refuses a file this small instead.
    if (*fileSize < std::int64_t{length}) return false;
  }
  std::uint32_t got = 0;
  return file.ReadAt(0, buffer, length, got) == SourceRead::Whole;
}

}  // namespace

bool ReadFileStart(const PathChar* path, void* buffer, std::uint32_t length, std::int64_t* fileSize) {
  return ReadStart(ReadOnlyFile(path), buffer, length, fileSize);
}

#ifndef _WIN32
bool ReadFileStart(int folder, const char* path, void* buffer, std::uint32_t length, std::int64_t* fileSize) {
  return ReadStart(ReadOnlyFile(folder, path), buffer, length, fileSize);
}
#endif

}  // namespace mw
