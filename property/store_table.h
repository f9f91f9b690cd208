#pragma once

// The vocabulary of the property-store face: values keyed by (set id, PID),
// listed in the order of a kind's table, only when they have a value.

#include <cstddef>
#include <cstdint>
#include <span>

#include "property/guid.h"
#include "property/set_value.h"

namespace mw {

// A property key of the Windows property system, with its canonical name.
struct PropertyKey {
  const char* name;
  Guid fmtid;
  std::uint32_t pid;
};

inline constexpr Guid kRecordedTvStationSet = {
    0x1B5439E7, 0xEBA1, 0x4AF8, {0xBD, 0xD7, 0x7A, 0xF1, 0xD4, 0x54, 0x94, 0x93}};
inline constexpr Guid kRecordedTvDescriptionSet = {
    0x6D748DE2, 0x8D38, 0x4CC3, {0xAC, 0x60, 0xF0, 0x09, 0xB0, 0x57, 0xC5, 0x57}};
inline constexpr Guid kRecordedTvTimeSet = {
    0xA5477F61, 0x7A82, 0x4ECA, {0x9D, 0xDE, 0x98, 0xB6, 0x9B, 0x24, 0x79, 0xB3}};
inline constexpr Guid kVideoSummaryInformation = {
    0x64440491, 0x4C8B, 0x11D1, {0x8B, 0x70, 0x08, 0x00, 0x36, 0xB1, 0x1A, 0x03}};
inline constexpr Guid kDrmSet = {0xAEAC19E4, 0x89AE, 0x4508, {0xB9, 0xB7, 0xBB, 0x86, 0x7A, 0xBE, 0xE2, 0xED}};

inline constexpr PropertyKey kTitleKey = {"System.Title", kSummaryInformation, 2};
inline constexpr PropertyKey kSubjectKey = {"System.Subject", kSummaryInformation, 3};
inline constexpr PropertyKey kAuthorKey = {"System.Author", kSummaryInformation, 4};
inline constexpr PropertyKey kCommentKey = {"System.Comment", kSummaryInformation, 6};
inline constexpr PropertyKey kRevisionNumberKey = {"System.Document.RevisionNumber", kSummaryInformation, 9};
inline constexpr PropertyKey kStationNameKey = {"System.RecordedTV.StationName", kRecordedTvStationSet, 100};
inline constexpr PropertyKey kEpisodeNameKey = {"System.RecordedTV.EpisodeName", kRecordedTvDescriptionSet, 2};
inline constexpr PropertyKey kProgramDescriptionKey = {"System.RecordedTV.ProgramDescription",
                                                       kRecordedTvDescriptionSet, 3};
inline constexpr PropertyKey kRecordingTimeKey = {"System.RecordedTV.RecordingTime", kRecordedTvTimeSet, 100};
inline constexpr PropertyKey kDurationKey = {"System.Media.Duration", kAudioSummaryInformation, 3};
inline constexpr PropertyKey kEncodingBitrateKey = {"System.Audio.EncodingBitrate", kAudioSummaryInformation, 4};
inline constexpr PropertyKey kTotalBitrateKey = {"System.Video.TotalBitrate", kVideoSummaryInformation, 43};
inline constexpr PropertyKey kIsProtectedKey = {"System.DRM.IsProtected", kDrmSet, 2};
inline constexpr PropertyKey kProductVersionKey = {
    "System.Software.ProductVersion",
    {0x0CEF7D53, 0xFA64, 0x11D1, {0xA2, 0x03, 0x00, 0x00, 0xF8, 0x1F, 0xED, 0xEE}},
    8};

// Every key any kind gives, for tools that name keys.
inline constexpr const PropertyKey* kKnownKeys[] = {
    &kTitleKey,        &kSubjectKey,            &kAuthorKey,        &kCommentKey,
    &kRevisionNumberKey, &kStationNameKey,      &kProgramDescriptionKey, &kRecordingTimeKey,
    &kDurationKey,     &kEncodingBitrateKey,    &kTotalBitrateKey,  &kEpisodeNameKey,
    &kIsProtectedKey,  &kProductVersionKey,
};

// The canonical name of a key, or null for one no kind gives.
constexpr const char* NameOfKey(const Guid& fmtid, std::uint32_t pid) {
  for (const PropertyKey* key : kKnownKeys) {
    if (key->pid == pid && key->fmtid == fmtid) return key->name;
  }
  return nullptr;
}

// What a value becomes in a property store: VT_LPWSTR, VT_VECTOR | VT_LPWSTR
// with one element, VT_FILETIME (UTC), VT_UI4, VT_UI8, VT_BOOL (`number` 0
// or 1).
enum class StoreType : std::uint8_t { Text, TextList, FileTime, UInt32, UInt64, Bool };

// One value as a kind makes it: `number` for numbers (a FILETIME is 100 ns
// units since 1601-01-01 UTC), a NUL-terminated text in `ansi` or `utf16`
// as `form` says.
struct StoreValue {
  std::uint64_t number;
  TextForm form;
  char ansi[kMaxTextLength + 1];
  char16_t utf16[kMaxTextLength + 1];
};

// Whether a value can be given as its row's type: a UInt32 beyond 32 bits
// cannot, and is then no value to the property system (tools show the
// number as it is).
constexpr bool FitsStoreType(StoreType type, const StoreValue& value) {
  return type != StoreType::UInt32 || value.number <= 0xFFFFFFFFu;
}

// One row of a kind's store table: its key, its type, and how its value is
// made from the header and the file's size (negative when it is not known);
// `make` answers false when the file has no value for it.
template <class Header>
struct StoreRow {
  const PropertyKey* key;
  StoreType type;
  bool (*make)(const Header& header, std::int64_t fileSize, StoreValue& value);
};

template <class Header>
using StoreTable = std::span<const StoreRow<Header>>;

}  // namespace mw
