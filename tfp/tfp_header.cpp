// The firmware patch header, 768 bytes, used as raw bytes:
//
//   offset  size  field
//   0       4     first word, little-endian; 0x5446501A is refused
//   8       80    author
//   88      160   title
//   248     512   subject
//   760     1     version, shown plus one
//
// Texts end at their first NUL; one without a NUL runs on into the next
// field and ends, at the latest, with the header's last byte.

#include "tfp/tfp_header.h"

#include <cstdio>
#include <cstring>

#include "kind/raw_header.h"

namespace mw {

namespace {

// No genuine first word is known; only this one marks a file that is not a
// patch.
constexpr std::uint8_t kRefusedFirstBytes[4] = {0x1A, 0x50, 0x46, 0x54};
constexpr std::size_t kVersionOffset = 760;

unsigned ShownVersion(const TfpHeader& h) { return unsigned{h.bytes[kVersionOffset]} + 1; }

bool IsPatch(const TfpHeader& header) { return std::memcmp(header.bytes, kRefusedFirstBytes, 4) != 0; }

}  // namespace

void TfpVersionComments(const TfpHeader& h, std::int64_t, PropertyValue& v) {
  std::snprintf(v.text, sizeof v.text, "Version %u", ShownVersion(h));
}

void TfpRevision(const TfpHeader& h, std::int64_t, PropertyValue& v) {
  std::snprintf(v.text, sizeof v.text, "%u", ShownVersion(h));
}

bool TfpStoreVersionComments(const TfpHeader& h, std::int64_t, StoreValue& v) {
  v.form = TextForm::Ansi;
  std::snprintf(v.ansi, sizeof v.ansi, "Version %u", ShownVersion(h));
  return true;
}

bool TfpStoreRevision(const TfpHeader& h, std::int64_t, StoreValue& v) {
  v.form = TextForm::Ansi;
  std::snprintf(v.ansi, sizeof v.ansi, "%u", ShownVersion(h));
  return true;
}

bool ReadTfpHeader(const PathChar* path, TfpHeader& header) {
  if (!ReadRawHeader(path, header.bytes)) return false;
  return IsPatch(header);
}

bool AcceptTfpHeader(std::span<const std::uint8_t, kTfpHeaderSize> bytes, TfpHeader& header) {
  std::memcpy(header.bytes, bytes.data(), kTfpHeaderSize);
  return IsPatch(header);
}

}  // namespace mw
