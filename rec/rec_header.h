#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/path.h"

namespace mw {

inline constexpr std::size_t kRecHeaderSize = 1956;
inline constexpr std::uint32_t kRecMagic = 0x54467263;  // "TFrc"

inline constexpr std::size_t kServiceNameSize = 28;
inline constexpr std::size_t kEventNameAreaSize = 257;
inline constexpr std::size_t kExtendedTextSize = 1024;

// The receiver that made a recording, which fixes the tuning block's length.
enum class ReceiverKind : std::uint32_t {
  Unrecognised = 0,
  Satellite = 1,
  Terrestrial = 2,
  Cable = 3,
  TerrestrialLong = 4,
};

// The parsed header: numbers in host order, texts as the bytes of their
// fields, which need not hold a NUL.
struct RecHeader {
  ReceiverKind kind;
  std::uint32_t magic;
  std::uint16_t version;
  std::uint16_t durationMinutes;
  std::uint8_t serviceName[kServiceNameSize];
  std::uint32_t frequency;
  std::uint16_t symbolRate;
  std::uint8_t eventNameLength;
  std::uint8_t eventName[kEventNameAreaSize];
  std::uint8_t eventText[kEventNameAreaSize];
  std::uint8_t extendedText[kExtendedTextSize];
  // The event's start in the receiver's local time: modified Julian day,
  // hour and minute, binary.
  std::uint16_t eventStartMjd;
  std::uint8_t eventStartHour;
  std::uint8_t eventStartMinute;
  // The stored length of the extended text, which may be shorter than the
  // text up to its NUL.
  std::uint16_t extendedTextLength;
};

// Clears `header`, fills it from the 1956 header bytes and returns the
// receiver kind, which it also stores in `header.kind`.
ReceiverKind ParseRecHeader(std::span<const std::uint8_t, kRecHeaderSize> raw, RecHeader& header);

// The same as the reader's test on header bytes already read: true for a
// recording of a recognised receiver.
bool AcceptRecHeader(std::span<const std::uint8_t, kRecHeaderSize> raw, RecHeader& header);

// Reads and parses the header of the recording at `path`. `fileSize` is
// written as soon as the size is known. False for every failure: open, size,
// a file shorter than the header, the read, the magic, an unrecognised kind.
bool ReadRecHeader(const PathChar* path, RecHeader& header, std::int64_t& fileSize);

}  // namespace mw
