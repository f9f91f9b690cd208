#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "kind/store_table.h"

namespace mw::test {

// What a property store must give for a file: its keys in order, each with
// its value as these tests write it down.
struct ExpectedValue {
  std::string key;    // canonical name
  std::string value;  // see RenderStoreValue
  bool operator==(const ExpectedValue&) const = default;
};

inline void PrintTo(const ExpectedValue& v, std::ostream* out) { *out << v.key << " = " << v.value; }

struct StoreCase {
  std::string what;
  std::string extension;  // which kind reads it
  std::vector<std::uint8_t> bytes;  // the whole file
  std::vector<ExpectedValue> values;
};

// The files that every face of the handler, and every tool on the kinds,
// must read alike: made-up ones of each kind and the real recording headers.
// The times assume TZ=Europe/Vienna, as the tests set it.
std::vector<StoreCase> StoreCases();

// A value as the cases write it: a text in UTF-8, a one-element text list as
// "[text]", a FILETIME as UTC "YYYY-MM-DDTHH:MM:SSZ", numbers in decimal.
std::string RenderStoreValue(StoreType type, const StoreValue& value);
std::string RenderFileTime(std::uint64_t ticks);

}  // namespace mw::test
