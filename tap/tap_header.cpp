// The application header, 384 bytes, used as raw bytes:
//
//   offset  size  field
//   0       8     magic "TFAPMIPS", no terminator
//   64      64    title (the name)
//   128     64    author
//   192     128   subject (the description)
//   320     64    comments (by convention the build date)
//
// Texts end at their first NUL; one without a NUL runs on into the next
// field and ends, at the latest, with the header's last byte.

#include "tap/tap_header.h"

#include <cstring>

#include "kind/raw_header.h"

namespace mw {

namespace {

bool HasMagic(const TapHeader& header) { return std::memcmp(header.bytes, "TFAPMIPS", 8) == 0; }

}  // namespace

bool ReadTapHeader(const PathChar* path, TapHeader& header) {
  if (!ReadRawHeader(path, header.bytes)) return false;
  return HasMagic(header);
}

bool AcceptTapHeader(std::span<const std::uint8_t, kTapHeaderSize> bytes, TapHeader& header) {
  std::memcpy(header.bytes, bytes.data(), kTapHeaderSize);
  return HasMagic(header);
}

}  // namespace mw
