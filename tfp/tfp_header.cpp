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

#include "platform/read_only_file.h"

namespace mw {

namespace {

// No genuine first word is known; only this one marks a file that is not a
// patch.
constexpr std::uint8_t kRefusedFirstBytes[4] = {0x1A, 0x50, 0x46, 0x54};
constexpr std::size_t kVersionOffset = 760;

unsigned ShownVersion(const TfpHeader& h) { return unsigned{h.bytes[kVersionOffset]} + 1; }

void Comments(const TfpHeader& h, std::int64_t, PropertyValue& v) {
  std::snprintf(v.text, sizeof v.text, "Version %u", ShownVersion(h));
}

void Revision(const TfpHeader& h, std::int64_t, PropertyValue& v) {
  std::snprintf(v.text, sizeof v.text, "%u", ShownVersion(h));
}

constexpr PropertyRow<TfpHeader> kTable[] = {
    {kSummaryInformation, 2, ValueType::Text, RawHeaderText<TfpHeader, 88>},
    {kSummaryInformation, 3, ValueType::Text, RawHeaderText<TfpHeader, 248>},
    {kSummaryInformation, 4, ValueType::Text, RawHeaderText<TfpHeader, 8>},
    {kSummaryInformation, 6, ValueType::Text, Comments},
    {kSummaryInformation, 9, ValueType::Text, Revision},
};

}  // namespace

bool ReadTfpHeader(const PathChar* path, TfpHeader& header) {
  if (!ReadRawHeader(path, header.bytes)) return false;
  return std::memcmp(header.bytes, kRefusedFirstBytes, 4) != 0;
}

PropertyTable<TfpHeader> TfpProperties() { return kTable; }

}  // namespace mw
