// The application header, 384 bytes, used as raw bytes:
//
//   offset  size  field
//   0       8     magic "TFAPMIPS", no terminator
//   64      64    title
//   128     64    author
//   192     128   subject
//   320     64    comments
//
// Texts end at their first NUL; one without a NUL runs on into the next
// field and ends, at the latest, with the header's last byte.

#include "tap/tap_header.h"

#include <cstring>

#include "platform/read_only_file.h"

namespace mw {

namespace {

constexpr PropertyRow<TapHeader> kTable[] = {
    {kSummaryInformation, 2, ValueType::Text, RawHeaderText<TapHeader, 64>},
    {kSummaryInformation, 3, ValueType::Text, RawHeaderText<TapHeader, 192>},
    {kSummaryInformation, 6, ValueType::Text, RawHeaderText<TapHeader, 320>},
    {kSummaryInformation, 4, ValueType::Text, RawHeaderText<TapHeader, 128>},
};

}  // namespace

bool ReadTapHeader(const PathChar* path, TapHeader& header) {
  if (!ReadRawHeader(path, header.bytes)) return false;
  return std::memcmp(header.bytes, "TFAPMIPS", 8) == 0;
}

PropertyTable<TapHeader> TapProperties() { return kTable; }

}  // namespace mw
