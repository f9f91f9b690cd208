#pragma once

// A kind's table of the property-set face, and what the face asks of it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "property/guid.h"
#include "property/set_value.h"

namespace mw {

// One row of a kind's property-set table. The rows of a set id, in table
// order, are the list that enumeration hands out.
template <class Header>
struct SetRow {
  FormatId fmtid;
  std::uint32_t pid;
  SetType type;
  void (*make)(const Header& header, std::int64_t fileSize, SetValue& value);
};

template <class Header>
using SetTable = std::span<const SetRow<Header>>;

// The row that gives set `fmtid` its property `pid`, or null for no value.
template <class Header>
constexpr const SetRow<Header>* FindProperty(SetTable<Header> table, const FormatId& fmtid, std::uint32_t pid) {
  for (const auto& row : table) {
    if (row.pid == pid && row.fmtid == fmtid) return &row;
  }
  return nullptr;
}

// How many properties set `fmtid` lists; 0 for a set the kind does not have.
template <class Header>
constexpr std::size_t CountProperties(SetTable<Header> table, const FormatId& fmtid) {
  std::size_t count = 0;
  for (const auto& row : table) {
    if (row.fmtid == fmtid) ++count;
  }
  return count;
}

// Whether `row` is the first row of its set: those rows, in table order, are
// the kind's property sets.
template <class Header>
constexpr bool OpensPropertySet(SetTable<Header> table, const SetRow<Header>& row) {
  for (const auto& earlier : table) {
    if (&earlier == &row) return true;
    if (earlier.fmtid == row.fmtid) return false;
  }
  return false;
}

// How many property sets the kind has.
template <class Header>
constexpr std::size_t CountPropertySets(SetTable<Header> table) {
  std::size_t count = 0;
  for (const auto& row : table) count += OpensPropertySet(table, row);
  return count;
}

// The most properties any one set of the kind lists.
template <class Header>
constexpr std::size_t MostPropertiesInOneSet(SetTable<Header> table) {
  std::size_t most = 0;
  for (const auto& row : table) most = std::max(most, CountProperties(table, row.fmtid));
  return most;
}

}  // namespace mw
