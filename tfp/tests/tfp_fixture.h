#pragma once

#include "property/tests/raw_header_builder.h"
#include "tfp/tfp_header.h"

namespace mw::test {

// A firmware patch's header: a first word that is not the refused one,
// every text empty, version byte 0 (shown as 1).
inline RawHeaderBuilder TfpBuilder() {
  return std::move(RawHeaderBuilder(kTfpHeaderSize).Bytes(0, "\x01\x02\x03\x04"));
}

}  // namespace mw::test
