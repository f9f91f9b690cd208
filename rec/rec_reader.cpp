#include <cstring>

#include "platform/read_only_file.h"
#include "rec/rec_header.h"

namespace mw {

bool ReadRecHeader(const PathChar* path, RecHeader& header, std::int64_t& fileSize) {
  const ReadOnlyFile file(path);
  if (!file.IsOpen()) return false;
  if (!file.Size(fileSize)) return false;
  if (fileSize < static_cast<std::int64_t>(kRecHeaderSize)) return false;
  std::uint8_t raw[kRecHeaderSize];
  if (!file.ReadFromStart(raw, kRecHeaderSize)) return false;
  if (std::memcmp(raw, "TFrc", 4) != 0) return false;
  return ParseRecHeader(raw, header) != ReceiverKind::Unrecognised;
}

}  // namespace mw
