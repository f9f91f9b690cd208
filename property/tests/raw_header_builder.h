#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "property/raw_header.h"

namespace mw::test {

// A raw header for tests, written field by field by the kinds' own field
// constants: one valid header, changed one named step at a time.
class RawHeaderBuilder {
 public:
  explicit RawHeaderBuilder(std::size_t size) : bytes_(size, 0) {}

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

  RawHeaderBuilder& Bytes(std::size_t offset, std::string_view bytes) {
    if (offset > bytes_.size() || bytes.size() > bytes_.size() - offset) throw std::out_of_range("past the header");
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
    return *this;
  }
  RawHeaderBuilder& Byte(std::size_t offset, std::uint8_t value) {
    bytes_.at(offset) = value;
    return *this;
  }
  // `text` in `field`, the rest of the field zero; a text as long as the
  // field has no NUL.
  RawHeaderBuilder& Text(const RawField& field, std::string_view text) {
    if (text.size() > field.width) throw std::out_of_range("longer than its field");
    std::fill_n(bytes_.begin() + static_cast<std::ptrdiff_t>(field.offset), field.width, 0);
    return Bytes(field.offset, text);
  }
  // The file: the header, cut or followed by `fill` bytes to `size`.
  std::vector<std::uint8_t> File(std::size_t size, std::uint8_t fill = 0) const {
    std::vector<std::uint8_t> file(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(std::min(size, bytes_.size())));
    file.resize(size, fill);
    return file;
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace mw::test
