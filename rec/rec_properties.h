#pragma once

#include "platform/property_table.h"
#include "rec/rec_header.h"

namespace mw {

// A recording's properties: four texts of the summary set, duration and bit
// rate of the audio set, the source of the media-file set; each set's rows
// in the order its enumeration lists them.
PropertyTable<RecHeader> RecProperties();

}  // namespace mw

namespace mw {

// The recording as a file kind: its header, its reader, its properties.
struct RecKind {
  using Header = RecHeader;
  static bool Read(const PathChar* path, Header& header, std::int64_t& fileSize) {
    return ReadRecHeader(path, header, fileSize);
  }
  static PropertyTable<Header> Properties() { return RecProperties(); }
};

}  // namespace mw
