#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/path.h"
#include "platform/property_table.h"

namespace mw {

inline constexpr std::size_t kTfpHeaderSize = 768;

// The firmware patch header exactly as read; its fields are views at fixed
// offsets (see tfp_header.cpp).
struct TfpHeader {
  std::uint8_t bytes[kTfpHeaderSize];
};

// Reads the header of the firmware patch at `path` into `header`. False for
// every failure: open, size, a file shorter than 768 bytes, the read, and a
// file that begins with the bytes 1A 50 46 54. After a refused first word
// `header` holds the bytes read.
bool ReadTfpHeader(const PathChar* path, TfpHeader& header);

// Title, subject, author, the version as comments ("Version N") and as the
// revision number ("N"), in that order; N is the version byte plus one.
PropertyTable<TfpHeader> TfpProperties();

}  // namespace mw

namespace mw {

// The firmware patch as a file kind; it has no use for the file size.
struct TfpKind {
  using Header = TfpHeader;
  static bool Read(const PathChar* path, Header& header, std::int64_t&) { return ReadTfpHeader(path, header); }
  static PropertyTable<Header> Properties() { return TfpProperties(); }
};

}  // namespace mw
