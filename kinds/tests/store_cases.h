#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_source.h"
#include "property/store_table.h"

namespace mw::test {

// What a property store must give for a file: its keys in order, each with
// its value as these tests write it down.
struct ExpectedValue {
  std::string key;    // canonical name
  std::string value;  // see RenderStoreValue
  // A value that tools show but a property store cannot give: a UInt32
  // beyond 32 bits.
  bool beyondStore = false;
  bool operator==(const ExpectedValue& other) const { return key == other.key && value == other.value; }
};

inline void PrintTo(const ExpectedValue& v, std::ostream* out) { *out << v.key << " = " << v.value; }

struct StoreCase {
  std::string what;
  std::string extension;  // which kind reads it
  std::vector<std::uint8_t> bytes;  // the whole file, or its start
  std::vector<ExpectedValue> values;
  std::uint64_t size = 0;  // when larger than `bytes`, the file's size: the rest is a hole
  // A later receiver's recording: its NAME.rec.inf, with `bytes` the
  // transport stream NAME.rec; no `bytes` stands for a .inf without its .rec.
  std::vector<std::uint8_t> inf = {};

  bool HasInf() const { return !inf.empty(); }
  // Where the command says the values were: "header", "inf" or "elf".
  std::string Format() const {
    if (HasInf()) return "inf";
    return bytes.size() >= 4 && bytes[0] == 0x7F && bytes[1] == 'E' && bytes[2] == 'L' && bytes[3] == 'F' ? "elf"
                                                                                                          : "header";
  }

  std::uint64_t FileSize() const { return size > bytes.size() ? size : bytes.size(); }
  // What a property store gives of `values`.
  std::vector<ExpectedValue> StoreValues() const;
};

// A case's file as a reader sees it: its bytes, then zeros up to its size.
class CaseSource final : public ByteSource {
 public:
  explicit CaseSource(const StoreCase& c) : bytes_(c.bytes), size_(c.FileSize()) {}
  SourceRead ReadAt(std::uint64_t offset, void* buffer, std::uint32_t length, std::uint32_t& got) override {
    got = 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    while (got < length && offset + got < size_) {
      const std::uint64_t at = offset + got;
      out[got++] = at < bytes_.size() ? bytes_[static_cast<std::size_t>(at)] : 0;
    }
    return got == length ? SourceRead::Whole : SourceRead::Short;
  }
  bool Size(std::int64_t& size) override {
    size = static_cast<std::int64_t>(size_);
    return true;
  }

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::uint64_t size_;
};

// Files of every kind, made-up ones and the real recording headers, with
// the values the store face and the command give for them; the set face's
// test compares what it shows alike.
// The times assume TZ=Europe/Vienna, as the tests set it.
std::vector<StoreCase> StoreCases();

// The case called `what`; an unknown name throws std::out_of_range.
StoreCase CaseNamed(std::string_view what);

// A value as the cases write it: a text in UTF-8, a one-element text list as
// "[text]", a FILETIME as UTC "YYYY-MM-DDTHH:MM:SSZ", numbers in decimal.
std::string RenderStoreValue(StoreType type, const StoreValue& value);
std::string RenderFileTime(std::uint64_t ticks);

}  // namespace mw::test
