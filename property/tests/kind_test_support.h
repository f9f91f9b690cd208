#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "property/set_table.h"
#include "property/utf8.h"

namespace mw::test {

// The value a kind's table gives, as text ("<none>" for no row), and the
// (pid, type) list it enumerates for a set.
template <class Header>
std::string TextOf(SetTable<Header> table, const FormatId& fmtid, std::uint32_t pid, const Header& header,
                   std::int64_t fileSize = 0) {
  const auto* row = FindProperty(table, fmtid, pid);
  if (row == nullptr || row->type != SetType::Text) return "<none>";
  SetValue value;
  std::memset(value.text, 0x7E, sizeof value.text);
  std::fill(std::begin(value.wide), std::end(value.wide), u'~');
  row->make(header, fileSize, value);
  return value.form == TextForm::Utf16 ? Utf8FromUtf16(value.wide) : value.text;
}

struct ListEntry {
  std::uint32_t pid;
  SetType type;
  bool operator==(const ListEntry&) const = default;
};

template <class Header>
std::vector<ListEntry> ListOf(SetTable<Header> table, const FormatId& fmtid) {
  std::vector<ListEntry> entries;
  for (const auto& row : table) {
    if (row.fmtid == fmtid) entries.push_back({row.pid, row.type});
  }
  return entries;
}

}  // namespace mw::test
