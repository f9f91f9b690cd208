// The recording header, written big-endian by the receiver.
//
//   offset      size  field
//   0           4     magic "TFrc"
//   4           2     version; 0x5010 widens the service name to 28 bytes
//   8           2     durationMinutes
//   12          2     serviceType: 0 TV, 1 radio
//   28          28|24 serviceName
//   T = 56|52         tuning block: 16 satellite, 16 terrestrial, 24 long
//                     terrestrial, 12 cable, 16 unrecognised
//   E = T + len       event block, 1592 bytes:
//     E+8       4     event start: MJD (16 bits), hour, minute
//     E+17      1     eventNameLength
//     E+19      257   eventName (first eventNameLength bytes), then eventText
//     E+294     2     extendedTextLength
//     E+300     1024  extendedText
//     E+1328    1     scrambling: 0 free, 1 scrambled, 2 descrambled, 3 partly
//
// Other bytes are neither kept nor read. The largest layout ends at 1671.

#include <cstring>

#include "platform/byte_order.h"
#include "rec/rec_header.h"

namespace mw {

namespace {

constexpr std::uint16_t kWideServiceNameVersion = 0x5010;
constexpr std::size_t kServiceNameOffset = 28;
constexpr std::size_t kNarrowServiceNameSize = 24;
constexpr std::size_t kEventBlockSize = 1592;
constexpr std::size_t kLargestEventOffset = 56 + 24;
static_assert(kLargestEventOffset + kEventBlockSize <= kRecHeaderSize);

// The long terrestrial form is told apart by two numbers at fixed offsets,
// wherever the tuning block starts.
constexpr std::size_t kLongTestFirst = 84;
constexpr std::size_t kLongTestSecond = 88;

bool InRange(std::uint32_t value, std::uint32_t low, std::uint32_t high) {
  return value >= low && value <= high;
}

// Plausibility scores, 0 to 3, of the tuning block `t` read as each
// delivery.
int SatelliteScore(const std::uint8_t* t) {
  return InRange(ReadBe32(t + 4), 10700, 12800) + InRange(ReadBe16(t + 8), 2000, 30000) +
         ((t[1] & 0x6F) == 0);
}

int CableScore(const std::uint8_t* t) {
  return InRange(ReadBe32(t + 0), 47000, 862000) + InRange(ReadBe16(t + 4), 2000, 30000) +
         (t[10] <= 4);
}

int TerrestrialScore(const std::uint8_t* t) {
  const std::uint32_t f = ReadBe32(t + 4);
  return (InRange(f, 174000, 230000) || InRange(f, 470000, 862000)) + InRange(t[2], 6, 8) +
         (t[10] <= 1);
}

bool IsLongTerrestrial(const std::uint8_t* raw) {
  const std::uint32_t a = ReadBe16(raw + kLongTestFirst);
  const std::uint32_t b = ReadBe16(raw + kLongTestSecond);
  return a != 0 && b != 0 && (b == a || b == a + 1);
}

Delivery DetectDelivery(const std::uint8_t* raw, const std::uint8_t* t) {
  const bool satellite = SatelliteScore(t) == 3;
  const bool cable = CableScore(t) == 3;
  const bool terrestrial = TerrestrialScore(t) == 3;
  if (satellite + cable + terrestrial != 1) return Delivery::Unrecognised;
  if (satellite) return Delivery::Satellite;
  if (cable) return Delivery::Cable;
  return IsLongTerrestrial(raw) ? Delivery::TerrestrialLong : Delivery::Terrestrial;
}

// Fills the tuning fields of `delivery` and returns the tuning block's
// length.
std::size_t ParseTuning(Delivery delivery, const std::uint8_t* t, RecHeader& header) {
  switch (delivery) {
    case Delivery::Satellite:
      header.frequency = ReadBe32(t + 4);
      header.symbolRate = ReadBe16(t + 8);
      return 16;
    case Delivery::Terrestrial:
      header.frequency = ReadBe32(t + 4);
      return 16;
    case Delivery::TerrestrialLong:
      header.frequency = ReadBe32(t + 4);
      return 24;
    case Delivery::Cable:
      header.frequency = ReadBe32(t + 0);
      header.symbolRate = ReadBe16(t + 4);
      return 12;
    case Delivery::Unrecognised:
    case Delivery::Later:
      break;
  }
  return 16;
}

void ParseEvent(const std::uint8_t* e, RecHeader& header) {
  CopyEventTexts(e, header);
  header.startMjd = ReadBe16(e + 8);
  header.startHour = e[10];
  header.startMinute = e[11];
  header.extendedTextLength = ReadBe16(e + 294);
  header.scrambling = e[1328];
}

}  // namespace

void CopyEventTexts(const std::uint8_t* e, RecHeader& header) {
  const std::uint8_t* area = e + 19;
  header.eventNameLength = e[17];
  const std::size_t nameLength = header.eventNameLength;
  std::memcpy(header.eventName, area, nameLength);
  std::memcpy(header.eventText, area + nameLength, kEventNameAreaSize - nameLength);
  std::memcpy(header.extendedText, e + 300, kExtendedTextSize);
}

Delivery ParseRecHeader(std::span<const std::uint8_t, kRecHeaderSize> bytes, RecHeader& header) {
  const std::uint8_t* raw = bytes.data();
  std::memset(&header, 0, sizeof header);
  header.delivery = Delivery::Unrecognised;
  header.magic = ReadBe32(raw);
  if (header.magic != kRecMagic) return header.delivery;

  header.version = ReadBe16(raw + 4);
  header.durationMinutes = ReadBe16(raw + 8);
  header.serviceType = ReadBe16(raw + 12);
  const bool wide = header.version == kWideServiceNameVersion;
  std::memcpy(header.serviceName, raw + kServiceNameOffset, wide ? kServiceNameSize : kNarrowServiceNameSize);

  const std::uint8_t* tuning = raw + (wide ? 56 : 52);
  header.delivery = DetectDelivery(raw, tuning);
  const std::size_t tuningLength = ParseTuning(header.delivery, tuning, header);
  ParseEvent(tuning + tuningLength, header);
  return header.delivery;
}

bool AcceptRecHeader(std::span<const std::uint8_t, kRecHeaderSize> raw, RecHeader& header) {
  if (std::memcmp(raw.data(), "TFrc", 4) != 0) return false;
  return ParseRecHeader(raw, header) != Delivery::Unrecognised;
}

}  // namespace mw
