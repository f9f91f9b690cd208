#include "rec/dvb_to_8bit.h"

namespace mw {

namespace {

// How many leading bytes select a character table: 0x10 and the two bytes
// after it, or one byte from 0x01 to 0x1F.
std::int32_t SelectorLength(std::uint8_t first) {
  if (first == 0x10) return 3;
  if (first >= 0x01 && first <= 0x1F) return 1;
  return 0;
}

bool IsControlCode(std::uint8_t byte) { return byte < 0x20 || (byte >= 0x80 && byte <= 0x9F); }

}  // namespace

void CleanDvbText(char* dst, const std::uint8_t* src, std::int32_t maxLength) {
  // With nothing to look at, not even the selector byte is read.
  const std::int32_t start = maxLength > 0 ? SelectorLength(src[0]) : 0;
  for (std::int32_t i = start; i < maxLength && src[i] != 0; ++i) {
    if (!IsControlCode(src[i])) *dst++ = static_cast<char>(src[i]);
  }
  *dst = '\0';
}

}  // namespace mw
