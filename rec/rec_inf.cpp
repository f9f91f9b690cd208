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
//   0x02A   24    service name
//   E = 0x044     event block, laid out as in a file's own header:
//     E+17  1     event name length
//     E+19  257   event name, then the short text
//   0x16A   2     extended text length
//   0x170   1024  extended text
//
// The receiver writes 0x850 bytes and tools may add more; nothing past the
// extended text is read.

#include <cstring>

#include "rec/rec_header.h"

namespace mw {

namespace {

constexpr std::uint16_t kInfVersion = 0x8000;
constexpr std::size_t kVersionOffset = 0x004;
constexpr std::size_t kStartSecondOffset = 0x006;
constexpr std::size_t kStartOffset = 0x008;
constexpr std::size_t kDurationMinutesOffset = 0x00C;
constexpr std::size_t kDurationSecondsOffset = 0x00E;
constexpr std::size_t kServiceNameOffset = 0x02A;
constexpr std::size_t kServiceNameBytes = 24;
constexpr std::size_t kEventOffset = 0x044;
constexpr std::size_t kEventNameLengthOffset = kEventOffset + 17;
constexpr std::size_t kEventNameOffset = kEventOffset + 19;
constexpr std::size_t kExtendedTextLengthOffset = 0x16A;
constexpr std::size_t kExtendedTextOffset = 0x170;
static_assert(kExtendedTextOffset + kExtendedTextSize == kRecInfSize);
static_assert(kEventNameOffset + kEventNameAreaSize <= kExtendedTextLengthOffset);

std::uint16_t ReadLe16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

std::uint32_t ReadLe32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

}  // namespace

bool AcceptRecInf(std::span<const std::uint8_t, kRecInfSize> bytes, RecHeader& header) {
  const std::uint8_t* raw = bytes.data();
  if (std::memcmp(raw, "TFrc", 4) != 0 || ReadLe16(raw + kVersionOffset) != kInfVersion) return false;
  const std::uint16_t durationSeconds = ReadLe16(raw + kDurationSecondsOffset);
  const std::uint8_t startSecond = raw[kStartSecondOffset];
  if (durationSeconds > 59 || startSecond > 59) return false;

  std::memset(&header, 0, sizeof header);
  header.kind = ReceiverKind::Later;
  header.format = RecFormat::Inf;
  header.magic = kRecMagic;
  header.version = kInfVersion;
  header.durationMinutes = ReadLe16(raw + kDurationMinutesOffset);
  header.durationSeconds = durationSeconds;
  std::memcpy(header.serviceName, raw + kServiceNameOffset, kServiceNameBytes);
  header.eventNameLength = raw[kEventNameLengthOffset];
  const std::size_t nameLength = header.eventNameLength;
  std::memcpy(header.eventName, raw + kEventNameOffset, nameLength);
  std::memcpy(header.eventText, raw + kEventNameOffset + nameLength, kEventNameAreaSize - nameLength);
  header.extendedTextLength = ReadLe16(raw + kExtendedTextLengthOffset);
  std::memcpy(header.extendedText, raw + kExtendedTextOffset, kExtendedTextSize);
  const std::uint32_t start = ReadLe32(raw + kStartOffset);
  header.startMjd = static_cast<std::uint16_t>(start >> 16);
  header.startHour = static_cast<std::uint8_t>(start >> 8);
  header.startMinute = static_cast<std::uint8_t>(start);
  header.startSecond = startSecond;
  return true;
}

}  // namespace mw
