#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/path.h"
#include "platform/read_only_file.h"

namespace mw {

// A header kept as the bytes read, taken without a size query: the read
// alone refuses a short file, and it goes into a buffer of its own so that
// such a file leaves `header` as it was.
template <std::size_t Size>
bool ReadRawHeader(const PathChar* path, std::uint8_t (&header)[Size]) {
  std::uint8_t raw[Size];
  if (!ReadFileStart(path, raw, Size, nullptr)) return false;
  std::memcpy(header, raw, Size);
  return true;
}

}  // namespace mw
