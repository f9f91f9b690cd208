/*
 * Builds the byte images of two recording header formats, one big-endian in a fixed array, one
 * little-endian in a vector that can be resized. Each constructor lays down a complete valid
 * header through the same steps the tests call later, and each step returns the builder so that
 * calls chain. Writes go through Byte, which checks the offset, while the clearing fills do not.
 * In the big-endian builder, the version bytes decide where later steps write, so the version has
 * to be set before them.
 */
#include "rec/tests/rec_fixture.h"

#include <algorithm>
#include <cstring>

namespace mw::test {

namespace {
constexpr std::size_t kTuningArea = 24;
constexpr std::size_t kEventBlock = 1592;
}  // namespace

// The version comes first because Service and Satellite ask tuning() where to write. With 0x5000
// that gives 52, so the event block lands at 68.
RecBuilder::RecBuilder() {
  Bytes(0, "TFrc");
  Be16(4, 0x5000);
  Duration(90);
  Service(kService);
  Satellite(11954, 27500, 0x80);
  Event(tuning() + 16, kName, kText, kExtended);
}

// Worked out from bytes 4 and 5 at each call. A plain Be16(4, ...) therefore changes the answer
// too, but leaves the blocks where they were.
std::size_t RecBuilder::tuning() const { return (bytes_[4] == 0x50 && bytes_[5] == 0x10) ? 56 : 52; }

RecBuilder& RecBuilder::Byte(std::size_t offset, std::uint8_t value) {
  // at() throws for an offset past the end, so a wrong offset in a test fails there.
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
  // The clearing wipes the source as well, hence the copy in old. From 0x5000 to 0x5010, the 1616
  // bytes at 52 move to 56 and the event block goes from 68 to 72. The 24 bytes of tuning area
  // leave room for an event block that starts as late as 24 after the tuning block.
  std::fill(bytes_.begin() + 52, bytes_.end(), std::uint8_t{0});
  std::copy(old.begin() + static_cast<std::ptrdiff_t>(from),
            old.begin() + static_cast<std::ptrdiff_t>(from + kTuningArea + kEventBlock),
            bytes_.begin() + static_cast<std::ptrdiff_t>(to));
  return *this;
}

RecBuilder& RecBuilder::Service(std::string_view name) {
  // The field is 24 bytes wide, or 28 with version 0x5010. The name is not cut to that, so a
  // longer one runs into the tuning block.
  std::fill(bytes_.begin() + 28, bytes_.begin() + static_cast<std::ptrdiff_t>(tuning()), std::uint8_t{0});
  return Bytes(28, name);
}

RecBuilder& RecBuilder::Satellite(std::uint32_t f4, std::uint16_t symbolRate, std::uint8_t flags) {
  const std::size_t t = tuning();
  // With the event block at T + 16 this also clears its first 8 bytes; the name length at 17 and
  // the texts stay.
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
  // The length has one byte, so a name may have at most 255. The text follows the name directly,
  // without a separator: a name of 10 bytes puts it at offset + 29.
  Byte(offset + 17, static_cast<std::uint8_t>(name.size()));
  Bytes(offset + 19, name);
  Bytes(offset + 19 + name.size(), text);
  return Bytes(offset + 300, extended);
}

InfBuilder::InfBuilder() : bytes_(0x850, 0) {
  Bytes(0, "TFrc").Le16(4, 0x8000).Duration(45, 0).Start(53914, 18, 15, 0).Service(RecBuilder::kService);
  Event(RecBuilder::kName, RecBuilder::kText).Extended(RecBuilder::kExtended);
}

InfBuilder& InfBuilder::Byte(std::size_t offset, std::uint8_t value) {
  bytes_.at(offset) = value;
  return *this;
}

InfBuilder& InfBuilder::Le16(std::size_t offset, std::uint16_t value) {
  return Byte(offset, static_cast<std::uint8_t>(value)).Byte(offset + 1, static_cast<std::uint8_t>(value >> 8));
}

InfBuilder& InfBuilder::Bytes(std::size_t offset, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) Byte(offset + i, static_cast<std::uint8_t>(text[i]));
  return *this;
}

InfBuilder& InfBuilder::Size(std::size_t size) {
  // Best called last: the fills in Service, Event and Extended expect their areas to exist.
  bytes_.resize(size, 0);
  return *this;
}

InfBuilder& InfBuilder::Service(std::string_view name) {
  std::fill_n(bytes_.begin() + 0x2A, 24, 0);
  return Bytes(0x2A, name.substr(0, 24));
}

InfBuilder& InfBuilder::Event(std::string_view name, std::string_view text) {
  std::fill_n(bytes_.begin() + 0x57, 257, 0);
  return Byte(0x55, static_cast<std::uint8_t>(name.size())).Bytes(0x57, name).Bytes(0x57 + name.size(), text);
}

InfBuilder& InfBuilder::Extended(std::string_view text, int storedLength) {
  std::fill_n(bytes_.begin() + 0x170, 1024, 0);
  // A negative length means the true one; any other value is stored as given, so it can disagree
  // with the text.
  const auto stored = static_cast<std::uint16_t>(storedLength < 0 ? text.size() : static_cast<std::size_t>(storedLength));
  return Le16(0x16A, stored).Bytes(0x170, text);
}

InfBuilder& InfBuilder::Start(std::uint16_t mjd, std::uint8_t hour, std::uint8_t minute, std::uint8_t second) {
  return Byte(6, second).Byte(8, minute).Byte(9, hour).Le16(10, mjd);
}

InfBuilder& InfBuilder::Duration(std::uint16_t minutes, std::uint16_t seconds) { return Le16(0x0C, minutes).Le16(0x0E, seconds); }

}  // namespace mw::test
