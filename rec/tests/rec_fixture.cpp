#include "rec/tests/rec_fixture.h"

#include <algorithm>
#include <cstring>

namespace mw::test {

namespace {
constexpr std::size_t kTuningArea = 24;
constexpr std::size_t kEventBlock = 1592;
}  // namespace

RecBuilder::RecBuilder() {
  Bytes(0, "TFrc");
  Be16(4, 0x5000);
  Duration(90);
  Service(kService);
  Satellite(11954, 27500, 0x80);
  Event(tuning() + 16, kName, kText, kExtended);
}

std::size_t RecBuilder::tuning() const { return (bytes_[4] == 0x50 && bytes_[5] == 0x10) ? 56 : 52; }

RecBuilder& RecBuilder::Byte(std::size_t offset, std::uint8_t value) {
  bytes_.at(offset) = value;
  return *this;
}

RecBuilder& RecBuilder::Be16(std::size_t offset, std::uint16_t value) {
  Byte(offset, static_cast<std::uint8_t>(value >> 8));
  return Byte(offset + 1, static_cast<std::uint8_t>(value));
}

RecBuilder& RecBuilder::Be32(std::size_t offset, std::uint32_t value) {
  Be16(offset, static_cast<std::uint16_t>(value >> 16));
  return Be16(offset + 2, static_cast<std::uint16_t>(value));
}

RecBuilder& RecBuilder::Bytes(std::size_t offset, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) Byte(offset + i, static_cast<std::uint8_t>(text[i]));
  return *this;
}

RecBuilder& RecBuilder::Version(std::uint16_t version) {
  RecBytes old = bytes_;
  const std::size_t from = tuning();
  Be16(4, version);
  const std::size_t to = tuning();
  std::fill(bytes_.begin() + 52, bytes_.end(), std::uint8_t{0});
  std::copy(old.begin() + static_cast<std::ptrdiff_t>(from),
            old.begin() + static_cast<std::ptrdiff_t>(from + kTuningArea + kEventBlock),
            bytes_.begin() + static_cast<std::ptrdiff_t>(to));
  return *this;
}

RecBuilder& RecBuilder::Service(std::string_view name) {
  std::fill(bytes_.begin() + 28, bytes_.begin() + static_cast<std::ptrdiff_t>(tuning()), std::uint8_t{0});
  return Bytes(28, name);
}

RecBuilder& RecBuilder::Satellite(std::uint32_t f4, std::uint16_t symbolRate, std::uint8_t flags) {
  const std::size_t t = tuning();
  std::fill_n(bytes_.begin() + static_cast<std::ptrdiff_t>(t), kTuningArea, std::uint8_t{0});
  Byte(t + 1, flags);
  Be32(t + 4, f4);
  return Be16(t + 8, symbolRate);
}

RecBuilder& RecBuilder::Terrestrial(std::uint32_t f4, std::uint8_t bandwidth, std::uint8_t byte10) {
  const std::size_t t = tuning();
  std::fill_n(bytes_.begin() + static_cast<std::ptrdiff_t>(t), kTuningArea, std::uint8_t{0});
  Byte(t + 2, bandwidth);
  Be32(t + 4, f4);
  return Byte(t + 10, byte10);
}

RecBuilder& RecBuilder::Cable(std::uint32_t f0, std::uint16_t symbolRate, std::uint8_t byte10) {
  const std::size_t t = tuning();
  std::fill_n(bytes_.begin() + static_cast<std::ptrdiff_t>(t), kTuningArea, std::uint8_t{0});
  Be32(t, f0);
  Be16(t + 4, symbolRate);
  return Byte(t + 10, byte10);
}

RecBuilder& RecBuilder::Event(std::size_t offset, std::string_view name, std::string_view text,
                              std::string_view extended) {
  std::fill_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), kEventBlock, std::uint8_t{0});
  Byte(offset + 17, static_cast<std::uint8_t>(name.size()));
  Bytes(offset + 19, name);
  Bytes(offset + 19 + name.size(), text);
  return Bytes(offset + 300, extended);
}

}  // namespace mw::test
