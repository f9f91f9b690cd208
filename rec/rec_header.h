#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/path.h"
#include "property/read_result.h"

namespace mw {

inline constexpr std::size_t kRecHeaderSize = 1956;
inline constexpr std::uint32_t kRecMagic = 0x54467263;  // "TFrc"

inline constexpr std::size_t kServiceNameSize = 28;
inline constexpr std::size_t kEventNameAreaSize = 257;
inline constexpr std::size_t kExtendedTextSize = 1024;

// How the receiver that made a recording received it (satellite, cable or
// terrestrial, or a later receiver), which fixes the tuning block's length.
enum class Delivery : std::uint32_t {
  Unrecognised = 0,
  Satellite = 1,
  Terrestrial = 2,
  Cable = 3,
  TerrestrialLong = 4,
  // A later receiver: the recording is a plain transport stream, its header
  // beside it in NAME.rec.inf.
  Later = 5,
};

// Where a recording's header was: at the start of the file, or in the file
// NAME.rec.inf beside it.
enum class RecFormat : std::uint8_t { OwnHeader, Inf };

// What is read of a NAME.rec.inf: its bytes up to the end of the extended
// text; a shorter one is refused.
inline constexpr std::size_t kRecInfSize = 0x570;
// The name of the header beside a recording: the recording's name and this.
inline constexpr const char* kRecInfSuffix = ".inf";

// The parsed header: numbers in host order, texts as the bytes of their
// fields, which need not hold a NUL.
struct RecHeader {
  Delivery delivery;
  RecFormat format;
  std::uint32_t magic;
  std::uint16_t version;
  std::uint16_t durationMinutes;
  std::uint16_t durationSeconds;  // beyond the minutes; only a .inf has them
  std::uint8_t serviceName[kServiceNameSize];
  std::uint32_t frequency;
  std::uint16_t symbolRate;
  std::uint8_t eventNameLength;
  std::uint8_t eventName[kEventNameAreaSize];
  std::uint8_t eventText[kEventNameAreaSize];
  std::uint8_t extendedText[kExtendedTextSize];
  // The recording time in the receiver's local time: modified Julian day,
  // hour, minute and second, binary. Of the event's start in a file's own
  // header (no seconds), of the recording's own start in a .inf.
  std::uint16_t startMjd;
  std::uint8_t startHour;
  std::uint8_t startMinute;
  std::uint8_t startSecond;
  // The stored length of the extended text, which may be shorter than the
  // text up to its NUL.
  std::uint16_t extendedTextLength;
  // As the receiver wrote them: 0 free, 1 scrambled, 2 descrambled, 3 partly
  // scrambled (in a file's own header any byte); 0 TV, 1 radio.
  std::uint8_t scrambling;
  std::uint16_t serviceType;
  // The preview pictures a later receiver's .inf holds (see rec_preview.h);
  // 0 for a file's own header.
  std::uint16_t previewPictures;
};

// Clears `header`, fills it from the 1956 header bytes and returns the
// delivery, which it also stores in `header.delivery`.
Delivery ParseRecHeader(std::span<const std::uint8_t, kRecHeaderSize> raw, RecHeader& header);

// The same as the reader's test on header bytes already read: true for a
// recording of a recognised delivery.
bool AcceptRecHeader(std::span<const std::uint8_t, kRecHeaderSize> raw, RecHeader& header);

// Copies the texts of an event block at `e`, laid out alike in both
// headers: the name length at E+17, name and short text at E+19 (257
// bytes), the extended text at E+300 (1024 bytes).
void CopyEventTexts(const std::uint8_t* e, RecHeader& header);

// Fills `header` from the bytes of a NAME.rec.inf: true for magic "TFrc",
// version 0x8000 and seconds (of the duration and the start) below 60.
bool AcceptRecInf(std::span<const std::uint8_t, kRecInfSize> raw, RecHeader& header);

// Reads the header at the start of `source`, a recording's own; `fileSize`
// is the source's size, or -1 when it cannot tell it.
ReadResult ReadRecHeader(ByteSource& source, RecHeader& header, std::int64_t& fileSize);

// Whether `path` is a later receiver's header, NAME.rec.inf in any case.
bool IsRecInfName(const PathChar* path);

// Reads and parses the header of the recording at `path`: its own header,
// or, for a transport stream (first byte 0x47), the one in `path` + ".inf".
// `fileSize` is the recording's own size, written as soon as it is known.
// A file shorter than its header and no stream is TooShort; for a stream,
// the results are those of its .inf (CannotOpen where there is none).
// A NAME.rec.inf named itself is read alone, `fileSize` then the size of
// NAME.rec beside it (-1 where there is none). `notes` (when given) say
// where a failed read stopped.
ReadResult ReadRecHeader(const PathChar* path, RecHeader& header, std::int64_t& fileSize, ReadNotes* notes = nullptr);
#ifndef _WIN32
// The same for `path` relative to the open folder `folder`. Where the
// file system tells case apart, the .inf is found in any case of ".inf".
ReadResult ReadRecHeader(int folder, const char* path, RecHeader& header, std::int64_t& fileSize,
                         ReadNotes* notes = nullptr);

// The .inf beside the stream `path` in `folder`: the one there, whatever
// the case of its ".inf" (".inf" and ".INF" first), or `path` + ".inf"
// where there is none.
std::string RecInfName(int folder, const char* path);
// Reads the NAME.rec.inf `infPath` (in `folder`) alone; `recordingSize` is
// the size of NAME.rec beside it, or -1 when there is none to read.
ReadResult ReadRecInf(int folder, const char* infPath, RecHeader& header, std::int64_t& recordingSize,
                      ReadNotes* notes = nullptr);
#endif

}  // namespace mw
