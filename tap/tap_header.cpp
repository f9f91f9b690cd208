#include "tap/tap_header.h"

#include <cstring>

namespace mw {

bool HasTapMagic(const TapHeader& header) { return std::memcmp(header.bytes, "TFAPMIPS", 8) == 0; }

}  // namespace mw
