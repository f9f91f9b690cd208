// The header of a later receiver's recording, in NAME.rec.inf beside the
// transport stream NAME.rec. All numbers little-endian.
//
//   offset  size  field
//   0x000   4     magic "TFrc"
//   0x004   2     version 0x8000
//   0x006   1     seconds of the recording start (0 from the receiver)
//   0x008   4     recording start: MJD << 16 | hour << 8 | minute
//   0x00C   2     duration, minutes
//   0x00E   2     duration, seconds
//   0x010   2     bits 0-1 scrambling: 0 free, 1 scrambled, 2 descrambled,
//                 3 partly scrambled; other flags
//   0x01D   1     service type: 0 TV, 1 radio
//   0x02A   24    service name
//   E = 0x044     event block, its texts laid out as in a file's own header:
//     E+17  1     event name length
//     E+19  257   event name, then the short text
//     E+294 2     extended text length (0x16A)
//     E+300 1024  extended text (0x170)
//
// The receiver writes 0x850 bytes and tools may add more; nothing past the
// extended text is read.

#include <cstring>

#include "platform/byte_order.h"
#include "rec/rec_header.h"

namespace mw {

namespace {

constexpr std::uint16_t kInfVersion = 0x8000;
constexpr std::size_t kVersionOffset = 0x004;
constexpr std::size_t kStartSecondOffset = 0x006;
constexpr std::size_t kStartOffset = 0x008;
constexpr std::size_t kDurationMinutesOffset = 0x00C;
constexpr std::size_t kDurationSecondsOffset = 0x00E;
constexpr std::size_t kFlagsOffset = 0x010;
constexpr std::size_t kServiceTypeOffset = 0x01D;
constexpr std::size_t kServiceNameOffset = 0x02A;
constexpr std::size_t kServiceNameBytes = 24;
constexpr std::size_t kEventOffset = 0x044;
constexpr std::size_t kExtendedTextLengthOffset = kEventOffset + 294;
constexpr std::size_t kExtendedTextOffset = kEventOffset + 300;
static_assert(kExtendedTextOffset + kExtendedTextSize == kRecInfSize);

}  // namespace

bool AcceptRecInf(std::span<const std::uint8_t, kRecInfSize> bytes, RecHeader& header) {
  const std::uint8_t* raw = bytes.data();
  if (std::memcmp(raw, "TFrc", 4) != 0 || ReadLe16(raw + kVersionOffset) != kInfVersion) return false;
  const std::uint16_t durationSeconds = ReadLe16(raw + kDurationSecondsOffset);
  const std::uint8_t startSecond = raw[kStartSecondOffset];
  if (durationSeconds > 59 || startSecond > 59) return false;

  std::memset(&header, 0, sizeof header);
  header.delivery = Delivery::Later;
  header.format = RecFormat::Inf;
  header.magic = kRecMagic;
  header.version = kInfVersion;
  header.durationMinutes = ReadLe16(raw + kDurationMinutesOffset);
  header.durationSeconds = durationSeconds;
  std::memcpy(header.serviceName, raw + kServiceNameOffset, kServiceNameBytes);
  CopyEventTexts(raw + kEventOffset, header);
  header.extendedTextLength = ReadLe16(raw + kExtendedTextLengthOffset);
  const std::uint32_t start = ReadLe32(raw + kStartOffset);
  header.startMjd = static_cast<std::uint16_t>(start >> 16);
  header.startHour = static_cast<std::uint8_t>(start >> 8);
  header.startMinute = static_cast<std::uint8_t>(start);
  header.startSecond = startSecond;
  header.scrambling = static_cast<std::uint8_t>(ReadLe16(raw + kFlagsOffset) & 3);
  header.serviceType = raw[kServiceTypeOffset];
  return true;
}

}  // namespace mw
