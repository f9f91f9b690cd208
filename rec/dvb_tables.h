#pragma once

#include <cstddef>
#include <cstdint>

namespace mw {

// The characters of bytes 0xA0-0xFF in ISO/IEC 8859-N, for N from 1 to 16
// (part 12 does not exist). U+FFFD marks a byte with no character.
extern const char16_t kIso8859UpperHalves[17][96];

// The same for the DVB default table; 0 marks an accent byte (0xC1-0xCF
// but 0xC9 and 0xCC).
extern const char16_t kDefaultUpperHalf[96];

// The combining mark of each accent byte, and the accent on its own (before
// a space), 0xC1 first; 0 for the two bytes that are no accent.
extern const char16_t kAccentMarks[15];
extern const char16_t kSpacingAccents[15];

// An accent and a letter of the default table that Unicode has as one
// character; sorted by accent, then letter.
struct AccentedLetter {
  std::uint8_t accent;
  std::uint8_t letter;
  char16_t composed;
};
extern const AccentedLetter kAccentedLetters[];
extern const std::size_t kAccentedLetterCount;

}  // namespace mw
