#pragma once

#include <cstdint>

namespace mw {

// Writes the plain 8-bit text of the DVB text `src` and a NUL to `dst`: a
// leading character-table selector is skipped, control codes are dropped,
// and nothing past `maxLength` bytes of `src` is read. `dst` holds at least
// `maxLength` + 1 bytes. No character table is applied: the kept bytes are
// read later in the ANSI code page.
void CleanDvbText(char* dst, const std::uint8_t* src, std::int32_t maxLength);

}  // namespace mw
