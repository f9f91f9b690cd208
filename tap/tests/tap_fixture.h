#pragma once

#include "property/tests/raw_header_builder.h"
#include "tap/tap_header.h"

namespace mw::test {

// An older application's header: the magic, every text empty.
inline RawHeaderBuilder TapBuilder() { return std::move(RawHeaderBuilder(kTapHeaderSize).Bytes(0, "TFAPMIPS")); }

}  // namespace mw::test
