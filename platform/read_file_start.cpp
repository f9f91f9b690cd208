#include "platform/read_only_file.h"

namespace mw {

bool ReadFileStart(const PathChar* path, void* buffer, std::uint32_t length, std::int64_t* fileSize) {
  const ReadOnlyFile file(path);
  if (!file.IsOpen()) return false;
  if (fileSize != nullptr) {
    if (!file.Size(*fileSize)) return false;
    if (*fileSize < std::int64_t{length}) return false;
  }
  return file.ReadFromStart(buffer, length);
}

}  // namespace mw
