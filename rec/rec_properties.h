#pragma once

#include <cstdint>
#include <span>

#include "property/property_table.h"
#include "property/set_table.h"
#include "property/store_table.h"
#include "rec/rec_declared.h"
#include "rec/rec_header.h"

namespace mw {

// A recording's duration in 100 ns units, and its average bit rate in bits
// per second over the whole file, exact for every size (0 without a
// duration, or for a size that is not known: negative).
std::uint64_t RecDurationTicks(const RecHeader& header);
std::uint64_t RecAverageBitRate(const RecHeader& header, std::int64_t fileSize);

// The values of a recording's property sets. Texts are cleaned DVB texts,
// left in the ANSI code page.
void RecTitle(const RecHeader& header, std::int64_t fileSize, SetValue& value);
void RecSubject(const RecHeader& header, std::int64_t fileSize, SetValue& value);
void RecComments(const RecHeader& header, std::int64_t fileSize, SetValue& value);
void RecService(const RecHeader& header, std::int64_t fileSize, SetValue& value);
void RecDuration(const RecHeader& header, std::int64_t fileSize, SetValue& value);
void RecBitRate(const RecHeader& header, std::int64_t fileSize, SetValue& value);

// The values of a recording's property store: texts decoded to Unicode by
// their DVB character table; no value for an empty text, a zero duration or
// bit rate, or an event start that is not a valid date and time.
bool RecStoreTitle(const RecHeader& header, std::int64_t fileSize, StoreValue& value);
bool RecStoreSubject(const RecHeader& header, std::int64_t fileSize, StoreValue& value);
bool RecStoreExtendedText(const RecHeader& header, std::int64_t fileSize, StoreValue& value);
bool RecStoreService(const RecHeader& header, std::int64_t fileSize, StoreValue& value);
bool RecStoreStart(const RecHeader& header, std::int64_t fileSize, StoreValue& value);
bool RecStoreDuration(const RecHeader& header, std::int64_t fileSize, StoreValue& value);
bool RecStoreBitRate(const RecHeader& header, std::int64_t fileSize, StoreValue& value);
// A radio recording has no video, and so no video bit rate.
bool RecStoreVideoBitRate(const RecHeader& header, std::int64_t fileSize, StoreValue& value);
// Whether a PC cannot play it: scrambled, wholly or partly. No value for
// a scrambling byte that is none of the four states.
bool RecStoreProtected(const RecHeader& header, std::int64_t fileSize, StoreValue& value);

// The scrambling state in words ("free", "scrambled", "descrambled",
// "partly scrambled"), and the service as "tv" or "radio"; null for a byte
// that is none of them.
const char* RecScramblingName(const RecHeader& header);
const char* RecServiceName(const RecHeader& header);

// The source of the media-file set, which only the property-set face gives
// (the station's name, as the author).
inline constexpr PropertyKey kRecSourceKey = {nullptr, kMediaFileSummaryInformation, 4};

// A recording's properties. The property-set face lists four texts of the
// summary set (title, subject, comments, author), duration and bit rate of
// the audio set, and the source of the media-file set, each set's rows in
// the order its enumeration lists them; its texts are cleaned DVB texts
// left in the ANSI code page, where the store decodes them to Unicode.
inline constexpr PropertyRow<RecHeader> kRecRows[] = {
    {&kTitleKey, StoreType::Text, RecStoreTitle, SetType::Text, 1, RecTitle},
    {&kSubjectKey, StoreType::Text, RecStoreSubject, SetType::Text, 2, RecSubject},
    // The set face's comments run to their NUL, the store's to their stored length.
    {&kCommentKey, StoreType::Text, RecStoreExtendedText, SetType::Text, 3, RecComments},
    {&kAuthorKey, StoreType::TextList, RecStoreService, SetType::Text, 4, RecService},
    {&kStationNameKey, StoreType::Text, RecStoreService},
    {&kProgramDescriptionKey, StoreType::Text, RecStoreExtendedText},
    {&kRecordingTimeKey, StoreType::FileTime, RecStoreStart},
    {&kDurationKey, StoreType::UInt64, RecStoreDuration, SetType::UInt64, 1, RecDuration},
    {&kEncodingBitrateKey, StoreType::UInt32, RecStoreBitRate, SetType::UInt32, 2, RecBitRate},
    {&kTotalBitrateKey, StoreType::UInt32, RecStoreVideoBitRate},
    {&kEpisodeNameKey, StoreType::Text, RecStoreSubject},
    {&kIsProtectedKey, StoreType::Bool, RecStoreProtected},
    {&kRecSourceKey, StoreType::Text, nullptr, SetType::Text, 1, RecService, false},
};
inline constexpr auto kRecSetRows = SetRowsOf<kRecRows>();
inline constexpr auto kRecStoreRows = StoreRowsOf<kRecRows>();

// The recording as a file kind; its registration and what Explorer shows of
// it are declared in rec/CMakeLists.txt.
struct RecKind : RecDeclared {
  using Header = RecHeader;
  static constexpr std::size_t kHeaderSize = kRecHeaderSize;
  // It reads its header from the start alone.
  static constexpr bool kReadsByOffset = false;
  static constexpr SetTable<Header> kSetRows{kRecSetRows};
  static constexpr StoreTable<Header> kStoreRows{kRecStoreRows};

  // A stream holds only the recording's own header; by name, a later
  // receiver's .inf is read too.
  static ReadResult Read(ByteSource& source, Header& header, std::int64_t& fileSize) {
    return ReadRecHeader(source, header, fileSize);
  }
  static ReadResult ReadNamed(const PathChar* path, Header& header, std::int64_t& fileSize, ReadNotes* notes) {
    return ReadRecHeader(path, header, fileSize, notes);
  }
  // The command's words for where the values were and what the header says.
  static const char* FormatName(const Header& header) { return header.format == RecFormat::Inf ? "inf" : "header"; }
  static const char* ScramblingName(const Header& header) { return RecScramblingName(header); }
  static const char* ServiceName(const Header& header) { return RecServiceName(header); }
  // A later receiver's recording: how many preview pictures its .inf holds.
  static int PictureCount(const Header& header) {
    return header.format == RecFormat::Inf ? header.previewPictures : -1;
  }
#ifndef _WIN32
  static ReadResult ReadNamed(int folder, const char* path, Header& header, std::int64_t& fileSize,
                              ReadNotes* notes) {
    return ReadRecHeader(folder, path, header, fileSize, notes);
  }
#endif
};

}  // namespace mw
