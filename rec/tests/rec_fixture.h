#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "rec/rec_header.h"

namespace mw::test {

using RecBytes = std::array<std::uint8_t, kRecHeaderSize>;

// Recording headers for tests: one valid header, changed one named step at a
// time. The valid one is a 90-minute satellite recording of the 24-byte-name
// form (version 0x5000, tuning block at 52, event block at 68).
class RecBuilder {
 public:
  static constexpr std::string_view kService = "Service";
  static constexpr std::string_view kName = "Event name";
  static constexpr std::string_view kText = "Short text";
  static constexpr std::string_view kExtended = "Extended text";

  RecBuilder();

  const RecBytes& bytes() const { return bytes_; }
  // Where the tuning block starts for the current version.
  std::size_t tuning() const;

  RecBuilder& Byte(std::size_t offset, std::uint8_t value);
  RecBuilder& Be16(std::size_t offset, std::uint16_t value);
  RecBuilder& Be32(std::size_t offset, std::uint32_t value);
  RecBuilder& Bytes(std::size_t offset, std::string_view text);

  // The version moves the tuning block; the tuning and event blocks are
  // written anew where the new version puts them.
  RecBuilder& Version(std::uint16_t version);
  RecBuilder& Duration(std::uint16_t minutes) { return Be16(8, minutes); }
  RecBuilder& Service(std::string_view name);

  // A tuning block of one kind, written over a cleared 24-byte area at T.
  RecBuilder& Satellite(std::uint32_t f4, std::uint16_t symbolRate, std::uint8_t flags);
  RecBuilder& Terrestrial(std::uint32_t f4, std::uint8_t bandwidth, std::uint8_t byte10);
  RecBuilder& Cable(std::uint32_t f0, std::uint16_t symbolRate, std::uint8_t byte10);

  // The event block at `offset`, cleared first.
  RecBuilder& Event(std::size_t offset, std::string_view name, std::string_view text,
                    std::string_view extended);

 private:
  RecBytes bytes_{};
};

// The NAME.rec.inf of a later receiver, little-endian, 0x850 bytes as the
// receiver writes it: "Service", a 45-minute recording of the event "Event
// name" / "Short text" / "Extended text" (stored length 13), started
// 2006-06-28 18:15:00 local time (MJD 53914).
class InfBuilder {
 public:
  InfBuilder();

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

  InfBuilder& Byte(std::size_t offset, std::uint8_t value);
  InfBuilder& Le16(std::size_t offset, std::uint16_t value);
  InfBuilder& Bytes(std::size_t offset, std::string_view text);
  InfBuilder& Size(std::size_t size);

  InfBuilder& Service(std::string_view name);
  // Name and short text, cleared first; the extended text with its stored
  // length (its length when none is given).
  InfBuilder& Event(std::string_view name, std::string_view text);
  InfBuilder& Extended(std::string_view text, int storedLength = -1);
  InfBuilder& Start(std::uint16_t mjd, std::uint8_t hour, std::uint8_t minute, std::uint8_t second);
  InfBuilder& Duration(std::uint16_t minutes, std::uint16_t seconds);

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace mw::test
