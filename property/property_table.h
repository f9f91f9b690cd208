#pragma once

// A kind's one table of properties: a row per value, with what it is on
// each face. The property-set face's table and the store's are made from it
// at compile time, in the orders each face lists them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>

#include "property/set_table.h"
#include "property/store_table.h"

namespace mw {

template <class Header>
struct PropertyRow {
  // The key, set id and PID, on both faces.
  const PropertyKey* key;
  // On the store face (Windows Vista and later): its type and its value,
  // false where the file has none. A row that only the set face gives has
  // `onStore` false.
  StoreType storeType;
  bool (*make)(const Header& header, std::int64_t fileSize, StoreValue& value);
  // On the property-set face (Windows XP): its type, its place in its set's
  // list (from 1; 0 where the face does not give it), and its value there,
  // which the row names because the faces differ: 8-bit texts as the
  // set face converts them, bytes as they stand, a recording's comments to
  // their NUL rather than to their stored length, an empty text or 0 where
  // the store has no value.
  SetType setType = SetType::Text;
  std::uint8_t setPlace = 0;
  void (*setMake)(const Header& header, std::int64_t fileSize, SetValue& value) = nullptr;
  bool onStore = true;
};

namespace detail {

template <class Row>
struct HeaderOfRow;
template <class Header>
struct HeaderOfRow<PropertyRow<Header>> {
  using type = Header;
};
template <const auto& Rows>
using RowsHeader = typename HeaderOfRow<std::remove_cvref_t<decltype(Rows[0])>>::type;

template <const auto& Rows>
constexpr std::size_t CountStoreRows() {
  std::size_t n = 0;
  for (const auto& row : Rows) n += row.onStore;
  return n;
}

template <const auto& Rows>
constexpr std::size_t CountSetRows() {
  std::size_t n = 0;
  for (const auto& row : Rows) n += row.setPlace != 0;
  return n;
}

// The place of set `fmtid` among the kind's sets: where its first row is.
template <const auto& Rows>
constexpr std::size_t SetOrder(const FormatId& fmtid) {
  std::size_t i = 0;
  for (const auto& row : Rows) {
    if (row.setPlace != 0 && row.key->fmtid == fmtid) return i;
    ++i;
  }
  return i;
}

}  // namespace detail

// The store face's rows, in the table's order.
template <const auto& Rows>
constexpr auto StoreRowsOf() {
  using Header = detail::RowsHeader<Rows>;
  std::array<StoreRow<Header>, detail::CountStoreRows<Rows>()> out{};
  std::size_t k = 0;
  for (const auto& row : Rows) {
    if (row.onStore) out[k++] = {row.key, row.storeType, row.make};
  }
  return out;
}

// The property-set face's rows: its sets in the order their first rows come
// in the table, each set's rows by their places.
template <const auto& Rows>
constexpr auto SetRowsOf() {
  using Header = detail::RowsHeader<Rows>;
  std::array<SetRow<Header>, detail::CountSetRows<Rows>()> out{};
  std::array<std::size_t, out.size()> order{};
  std::size_t k = 0;
  for (std::size_t i = 0; i < std::size(Rows); ++i) {
    if (Rows[i].setPlace != 0) order[k++] = i;
  }
  const auto before = [](std::size_t a, std::size_t b) {
    const std::size_t setA = detail::SetOrder<Rows>(Rows[a].key->fmtid), setB = detail::SetOrder<Rows>(Rows[b].key->fmtid);
    return setA != setB ? setA < setB : Rows[a].setPlace < Rows[b].setPlace;
  };
  for (std::size_t i = 1; i < order.size(); ++i) {
    for (std::size_t j = i; j > 0 && before(order[j], order[j - 1]); --j) std::swap(order[j], order[j - 1]);
  }
  for (std::size_t i = 0; i < order.size(); ++i) {
    const auto& row = Rows[order[i]];
    if (row.setMake == nullptr) throw "a row on the property-set face names its value there";
    out[i] = {row.key->fmtid, row.key->pid, row.setType, row.setMake};
  }
  return out;
}

}  // namespace mw
