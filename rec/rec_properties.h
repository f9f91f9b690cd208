#pragma once

#include <cstdint>
#include <span>

#include "kind/property_table.h"
#include "kind/shell_views.h"
#include "kind/store_table.h"
#include "rec/rec_header.h"
#include "resources/resource_ids.h"

namespace mw {

// A recording's duration in 100 ns units, and its average bit rate in bits
// per second over the whole file, exact for every size (0 without a
// duration, or for a size that is not known: negative).
std::uint64_t RecDurationTicks(const RecHeader& header);
std::uint64_t RecAverageBitRate(const RecHeader& header, std::int64_t fileSize);

// The values of a recording's property sets. Texts are cleaned DVB texts,
// left in the ANSI code page.
void RecTitle(const RecHeader& header, std::int64_t fileSize, PropertyValue& value);
void RecSubject(const RecHeader& header, std::int64_t fileSize, PropertyValue& value);
void RecComments(const RecHeader& header, std::int64_t fileSize, PropertyValue& value);
void RecService(const RecHeader& header, std::int64_t fileSize, PropertyValue& value);
void RecDuration(const RecHeader& header, std::int64_t fileSize, PropertyValue& value);
void RecBitRate(const RecHeader& header, std::int64_t fileSize, PropertyValue& value);

// A recording's properties: four texts of the summary set, duration and bit
// rate of the audio set, the source of the media-file set; each set's rows
// in the order its enumeration lists them.
inline constexpr PropertyRow<RecHeader> kRecProperties[] = {
    {kSummaryInformation, 2, ValueType::Text, RecTitle},
    {kSummaryInformation, 3, ValueType::Text, RecSubject},
    {kSummaryInformation, 6, ValueType::Text, RecComments},
    {kSummaryInformation, 4, ValueType::Text, RecService},
    {kAudioSummaryInformation, 3, ValueType::UInt64, RecDuration},
    {kAudioSummaryInformation, 4, ValueType::UInt32, RecBitRate},
    {kMediaFileSummaryInformation, 4, ValueType::Text, RecService},
};
inline PropertyTable<RecHeader> RecProperties() { return kRecProperties; }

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

inline constexpr StoreRow<RecHeader> kRecStoreProperties[] = {
    {&kTitleKey, StoreType::Text, RecStoreTitle},
    {&kSubjectKey, StoreType::Text, RecStoreSubject},
    {&kCommentKey, StoreType::Text, RecStoreExtendedText},
    {&kAuthorKey, StoreType::TextList, RecStoreService},
    {&kStationNameKey, StoreType::Text, RecStoreService},
    {&kProgramDescriptionKey, StoreType::Text, RecStoreExtendedText},
    {&kRecordingTimeKey, StoreType::FileTime, RecStoreStart},
    {&kDurationKey, StoreType::UInt64, RecStoreDuration},
    {&kEncodingBitrateKey, StoreType::UInt32, RecStoreBitRate},
    {&kTotalBitrateKey, StoreType::UInt32, RecStoreBitRate},
};

// The recording as a file kind.
// What Explorer shows of a recording: the programme first, the station, the
// broadcast time and the length wherever there is room for them.
inline constexpr ViewList kRecViewLists[] = {
    {"FullDetails",
     "prop:System.PropGroup.Description;System.Title;System.Subject;System.Comment;"
     "System.PropGroup.RecordedTV;System.RecordedTV.StationName;System.RecordedTV.RecordingTime;"
     "System.RecordedTV.ProgramDescription;System.PropGroup.Media;System.Media.Duration;System.Video.TotalBitrate;"
     "System.Audio.EncodingBitrate;System.PropGroup.Origin;System.Author;" MARROWICK_FILE_SYSTEM_GROUP},
    {"PreviewDetails",
     "prop:*System.Title;*System.RecordedTV.StationName;*System.RecordedTV.RecordingTime;*System.Media.Duration;"
     "*System.Subject;*System.Comment;*System.Video.TotalBitrate;System.Size;System.DateModified"},
    {"PreviewTitle", "prop:System.Title;System.ItemTypeText"},
    {"InfoTip",
     "prop:System.ItemTypeText;*System.Title;*System.RecordedTV.StationName;*System.RecordedTV.RecordingTime;"
     "*System.Media.Duration;System.Size"},
    {"TileInfo", "prop:*System.Title;*System.RecordedTV.StationName;*System.Media.Duration"},
    {"ExtendedTileInfo",
     "prop:System.ItemTypeText;*System.Title;*System.RecordedTV.StationName;*System.RecordedTV.RecordingTime;"
     "*System.Media.Duration;System.Size"},
    {"ContentViewModeForBrowse",
     "prop:~System.ItemNameDisplay;*System.Title;~System.RecordedTV.StationName;~System.RecordedTV.RecordingTime;"
     "~System.Media.Duration;~System.Size"},
    {"ContentViewModeLayoutPatternForBrowse", "delta"},
    {"ContentViewModeForSearch",
     "prop:~System.ItemNameDisplay;*System.Title;~System.RecordedTV.StationName;~System.RecordedTV.RecordingTime;"
     "~System.ItemFolderPathDisplay;~System.Size"},
    {"ContentViewModeLayoutPatternForSearch", "delta"},
};

struct RecKind {
  using Header = RecHeader;
  static constexpr const char* kName = "recording";
  static constexpr const char* kExtension = ".rec";
  static constexpr std::size_t kHeaderSize = kRecHeaderSize;
  static constexpr Guid kPropSetClass = {0x90AF4DE3, 0xF962, 0x42D8, {0x93, 0x8B, 0xF6, 0x14, 0xF0, 0x10, 0x60, 0xBB}};
  static constexpr Guid kStoreClass = {0x6D010D7A, 0xE344, 0x4DF1, {0x84, 0xBE, 0xBA, 0x7E, 0x65, 0x14, 0x76, 0xD8}};
  static constexpr unsigned kPropSetScript = IDR_RECFILE;
  static constexpr unsigned kStoreScript = IDR_RECSTORE;
  static constexpr PropertyTable<Header> kProperties{kRecProperties};
  // Whether any value needs the file's size (a stream's Stat is not free).
  static constexpr bool kUsesFileSize = true;
  static constexpr StoreTable<Header> kStoreProperties{kRecStoreProperties};
  static constexpr ShellViews kShellViews{"recfile", kRecViewLists, "recordedtv"};

  static bool Read(const PathChar* path, Header& header, std::int64_t& fileSize) {
    return ReadRecHeader(path, header, fileSize);
  }
  static bool Accept(std::span<const std::uint8_t, kHeaderSize> bytes, Header& header) {
    return AcceptRecHeader(bytes, header);
  }
};

}  // namespace mw
