#include "platform/read_only_file.h"
#include "rec/rec_header.h"

namespace mw {

bool ReadRecHeader(const PathChar* path, RecHeader& header, std::int64_t& fileSize) {
  std::uint8_t raw[kRecHeaderSize];
  if (!ReadFileStart(path, raw, kRecHeaderSize, &fileSize)) return false;
  return AcceptRecHeader(raw, header);
}

}  // namespace mw
