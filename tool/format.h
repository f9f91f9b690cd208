#pragma once

#include <cstddef>
#include <string>

#include "tool/file_values.h"

namespace mw::tool {

// A value as a person reads it: texts as they are, times in local time,
// durations as h:mm:ss, bit rates in kbit/s.
std::string DisplayValue(const KeyedValue& value);

// A value as a JSON literal in natural units: durations in seconds, bit
// rates in bit/s, times in local time in ISO 8601 with their offset.
std::string JsonValue(const KeyedValue& value);

// The values of a file as a JSON object, by canonical name.
std::string JsonProperties(const FileValues& file);

// The length of the UTF-8 sequence at `p` (at most `left` bytes), or 0 when
// it is not one.
std::size_t Utf8SequenceLength(const unsigned char* p, std::size_t left);

// Calls `each(p, length)` for each UTF-8 sequence of `text` in turn, with
// U+FFFD's three bytes for each byte that starts none.
template <class Each>
void ForEachUtf8(const std::string& text, Each each) {
  static const unsigned char kReplacement[] = {0xEF, 0xBF, 0xBD};
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const std::size_t length = Utf8SequenceLength(p, static_cast<std::size_t>(end - p));
    if (length == 0) {
      each(kReplacement, std::size_t{3});
      ++p;
    } else {
      each(p, length);
      p += length;
    }
  }
}

// Whether `code` steers how text around it is shown without being seen
// itself: a change of direction (U+202A-U+202E, U+2066-U+2069, U+200E,
// U+200F, U+061C), an invisible character (U+200B-U+200D, U+2060, U+FEFF)
// or a line break of Unicode's own (U+2028, U+2029).
bool SteersDisplay(char32_t code);

// `text` for a terminal: control codes (C0, DEL, C1), bytes that are no
// UTF-8 and the backslash itself as backslash escapes, as `ls -b` shows
// names, so that no file can move the cursor, retitle the window or split a
// listing's line; the characters that steer the display as \uXXXX, so that
// no name can turn a line around or hide in it. The rest stands as it is;
// on Windows, whose paths are made of backslashes, the backslash too.
std::string Printable(const std::string& text);

// Whether `text` is UTF-8 throughout.
bool IsUtf8(const std::string& text);

// `text` with every byte percent-escaped (%XX) but ASCII letters, digits
// and those of `kept`: for a URI.
std::string PercentEscaped(const std::string& text, const char* kept);

// `text` as a JSON string; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(const std::string& text);

// The local time of a FILETIME: "YYYY-MM-DD HH:MM", or with `iso` the ISO
// 8601 form with the zone's offset for that instant.
std::string LocalTime(std::uint64_t fileTime, bool iso);

// A duration in 100 ns units as h:mm:ss.
std::string Duration(std::uint64_t ticks);

}  // namespace mw::tool
