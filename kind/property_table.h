#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace mw {

// A GUID with the byte layout of a Windows GUID, so that the COM side can
// copy it as it stands: property set ids (FMTIDs) and class ids alike. Ids
// are compared as 16 raw bytes.
struct Guid {
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::uint8_t data4[8];
};

constexpr bool operator==(const Guid& a, const Guid& b) {
  if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.data4[i] != b.data4[i]) return false;
  }
  return true;
}

using FormatId = Guid;

inline constexpr FormatId kSummaryInformation = {
    0xF29F85E0, 0x4FF9, 0x1068, {0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9}};
inline constexpr FormatId kAudioSummaryInformation = {
    0x64440490, 0x4C8B, 0x11D1, {0x8B, 0x70, 0x08, 0x00, 0x36, 0xB1, 0x1A, 0x03}};
inline constexpr FormatId kMediaFileSummaryInformation = {
    0x64440492, 0x4C8B, 0x11D1, {0x8B, 0x70, 0x08, 0x00, 0x36, 0xB1, 0x1A, 0x03}};

// The code page property; every property set answers it, none lists it.
inline constexpr std::uint32_t kCodePagePid = 1;

// What a value becomes at the COM boundary: VT_LPWSTR, VT_UI4, VT_UI8.
enum class ValueType : std::uint8_t { Text, UInt32, UInt64 };

// The longest text any kind yields, without its NUL.
inline constexpr std::size_t kMaxTextLength = 1024;

// One value as a kind makes it: `text` (NUL-terminated, 8-bit in the ANSI
// code page) for Text, `number` for the others.
struct PropertyValue {
  std::uint64_t number;
  char text[kMaxTextLength + 1];
};

// One row of a kind's property table. The rows of a set id, in table order,
// are the list that enumeration hands out.
template <class Header>
struct PropertyRow {
  FormatId fmtid;
  std::uint32_t pid;
  ValueType type;
  void (*make)(const Header& header, std::int64_t fileSize, PropertyValue& value);
};

// A header text from `begin` up to its first NUL, or up to `end` (the end of
// the header) when it has none, with a NUL, into `text`. `end - begin` is at
// most kMaxTextLength.
inline void CopyHeaderText(const std::uint8_t* begin, const std::uint8_t* end, char* text) {
  const std::size_t length = static_cast<std::size_t>(end - begin);
  const void* nul = std::memchr(begin, 0, length);
  const std::size_t textLength = nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - begin) : length;
  std::memcpy(text, begin, textLength);
  text[textLength] = '\0';
}

// The text at `Offset` of a header kept as the bytes read (`Header::bytes`).
template <class Header, std::size_t Offset>
void RawHeaderText(const Header& header, std::int64_t, PropertyValue& value) {
  constexpr std::size_t size = sizeof header.bytes;
  static_assert(Offset < size && size - Offset <= kMaxTextLength);
  CopyHeaderText(header.bytes + Offset, header.bytes + size, value.text);
}

template <class Header>
using PropertyTable = std::span<const PropertyRow<Header>>;

// The row that gives set `fmtid` its property `pid`, or null for no value.
template <class Header>
constexpr const PropertyRow<Header>* FindProperty(PropertyTable<Header> table, const FormatId& fmtid,
                                        std::uint32_t pid) {
  for (const auto& row : table) {
    if (row.pid == pid && row.fmtid == fmtid) return &row;
  }
  return nullptr;
}

// How many properties set `fmtid` lists; 0 for a set the kind does not have.
template <class Header>
constexpr std::size_t CountProperties(PropertyTable<Header> table, const FormatId& fmtid) {
  std::size_t count = 0;
  for (const auto& row : table) {
    if (row.fmtid == fmtid) ++count;
  }
  return count;
}

// Whether `row` is the first row of its set: those rows, in table order, are
// the kind's property sets.
template <class Header>
constexpr bool OpensPropertySet(PropertyTable<Header> table, const PropertyRow<Header>& row) {
  for (const auto& earlier : table) {
    if (&earlier == &row) return true;
    if (earlier.fmtid == row.fmtid) return false;
  }
  return false;
}

// How many property sets the kind has.
template <class Header>
constexpr std::size_t CountPropertySets(PropertyTable<Header> table) {
  std::size_t count = 0;
  for (const auto& row : table) count += OpensPropertySet(table, row);
  return count;
}

// The most properties any one set of the kind lists.
template <class Header>
constexpr std::size_t MostPropertiesInOneSet(PropertyTable<Header> table) {
  std::size_t most = 0;
  for (const auto& row : table) most = std::max(most, CountProperties(table, row.fmtid));
  return most;
}

}  // namespace mw
