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

template <std::size_t Offset>
void Text(const TapHeader& h, std::int64_t, PropertyValue& v) {
  static_assert(kTapHeaderSize - Offset <= kMaxTextLength);
  CopyHeaderText(h.bytes + Offset, h.bytes + kTapHeaderSize, v);
}

constexpr PropertyRow<TapHeader> kTable[] = {
    {kSummaryInformation, 2, ValueType::Text, Text<64>},
    {kSummaryInformation, 3, ValueType::Text, Text<192>},
    {kSummaryInformation, 6, ValueType::Text, Text<320>},
    {kSummaryInformation, 4, ValueType::Text, Text<128>},
};

}  // namespace

bool ReadTapHeader(const PathChar* path, TapHeader& header) {
  // Without a size to report, the read alone refuses a short file; it goes
  // into a buffer of its own so that such a file leaves `header` as it was.
  std::uint8_t raw[kTapHeaderSize];
  if (!ReadFileStart(path, raw, kTapHeaderSize, nullptr)) return false;
  std::memcpy(header.bytes, raw, kTapHeaderSize);
  return std::memcmp(header.bytes, "TFAPMIPS", 8) == 0;
}

PropertyTable<TapHeader> TapProperties() { return kTable; }

}  // namespace mw
