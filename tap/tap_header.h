#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/path.h"
#include "platform/property_table.h"

namespace mw {

inline constexpr std::size_t kTapHeaderSize = 384;

// The application header exactly as read; its fields are views at fixed
// offsets (see tap_header.cpp).
struct TapHeader {
  std::uint8_t bytes[kTapHeaderSize];
};

// Reads the header of the application at `path` into `header`. False for
// every failure: open, size, a file shorter than 384 bytes, the read, and
// bytes 0-7 other than "TFAPMIPS". After a refused magic `header` holds the
// bytes read.
bool ReadTapHeader(const PathChar* path, TapHeader& header);

// Title, subject, comments and author of the summary set, in that order.
PropertyTable<TapHeader> TapProperties();

}  // namespace mw

namespace mw {

// The application as a file kind; it has no use for the file size.
struct TapKind {
  using Header = TapHeader;
  static bool Read(const PathChar* path, Header& header, std::int64_t&) { return ReadTapHeader(path, header); }
  static PropertyTable<Header> Properties() { return TapProperties(); }
};

}  // namespace mw
