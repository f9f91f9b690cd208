/*
 * Turns the values of a file into text, in one form for people and one for JSON. DisplayValue and
 * JsonValue choose the form by a value's store type, and by its key where a number is a duration
 * or a bit rate; JsonProperties joins the JSON forms into one object. Printable, JsonString and
 * PercentEscaped each fit a text to the place it goes to: a terminal, a JSON literal, a URI.
 */
#include "tool/format.h"

#include <cstdio>
#include <cstring>

#include "platform/file_time.h"
#include "platform/local_time.h"
#include "property/json.h"
#include "property/utf8.h"
#include "tool/system.h"

namespace mw::tool {

namespace {

// Keys are compared by address, so a value has to point at the shared key object itself; with a
// copy of equal contents a duration would come out as a plain number.
bool IsDuration(const KeyedValue& v) { return v.key == &kDurationKey; }
bool IsBitRate(const KeyedValue& v) { return v.key == &kEncodingBitrateKey || v.key == &kTotalBitrateKey; }

}  // namespace

// The length of the UTF-8 sequence at `p` (at most `left` bytes), or 0 when
// it is not one.
std::size_t Utf8SequenceLength(const unsigned char* p, std::size_t left) {
  const Utf8Sequence sequence = ReadUtf8Sequence(p, p + left);
  return sequence.valid ? sequence.length : 0;
}

// The codes here run from U+061C to U+FEFF, so Printable can write each with four hex digits.
bool SteersDisplay(char32_t code) {
  return (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069) || code == 0x200E ||
         code == 0x200F || code == 0x061C || (code >= 0x200B && code <= 0x200D) || code == 0x2060 ||
         code == 0xFEFF || code == 0x2028 || code == 0x2029;
}

std::string Printable(const std::string& text) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  auto escape = [&](unsigned char byte) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "\\%03o", byte);
    out += octal;
  };
  while (p < end) {
    // The order of the tests below matters: a byte that starts no sequence is dealt with first, so
    // that the later tests can count on `length` bytes being there, such as p[1] after 0xC2.
    const std::size_t length = Utf8SequenceLength(p, static_cast<std::size_t>(end - p));
    const unsigned char byte = *p;
    if (length == 0) {
      escape(*p++);
    } else if (byte == '\\' && kSeparator != '\\') {
      // Doubled, so that a name holding a backslash and an n can't be mistaken for one holding a
      // line end.
      out += "\\\\", ++p;
    } else if (byte == '\t' || byte == '\n' || byte == '\r') {
      out += byte == '\t' ? "\\t" : byte == '\n' ? "\\n" : "\\r", ++p;
    } else if (byte < 0x20 || byte == 0x7F || (byte == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F)) {
      // Escaped byte by byte: ESC becomes \033, and U+0085, the bytes C2 85, becomes \302\205.
      for (std::size_t i = 0; i < length; ++i) escape(*p++);
    } else if (const char32_t code = ReadUtf8Sequence(p, end).code; length > 1 && SteersDisplay(code)) {
      char unit[8];
      std::snprintf(unit, sizeof unit, "\\u%04X", static_cast<unsigned>(code));
      out += unit, p += length;
    } else {
      out.append(reinterpret_cast<const char*>(p), length), p += length;
    }
  }
  return out;
}

std::string PercentEscaped(const std::string& text, const char* kept) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Plain ranges keep the locale out of it. strchr also finds the null that ends `kept`, so a
    // zero byte is tested apart; otherwise it would pass unescaped.
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
        (byte != 0 && std::strchr(kept, byte) != nullptr)) {
      out += c;
    } else {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", byte);
      out += escape;
    }
  }
  return out;
}

bool IsUtf8(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const std::size_t length = Utf8SequenceLength(p, static_cast<std::size_t>(end - p));
    if (length == 0) return false;
    p += length;
  }
  return true;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  ForEachUtf8(text, [&](const unsigned char* p, std::size_t length) {
    // Only a sequence of one byte can be a quote, a backslash or a control code below 0x20, so
    // longer ones are copied as they are.
    if (length == 1) {
      AppendJsonUnit(out, static_cast<char>(*p));
    } else {
      out.append(reinterpret_cast<const char*>(p), length);
    }
  });
  return out + "\"";
}

// By the zone's offsets as the platform keeps them, not localtime_r: that
// takes one lock of the C library, which every worker of a listing waited
// for.
std::string LocalTime(std::uint64_t fileTime, bool iso) {
  const std::int64_t seconds = UnixSecondsOf(fileTime);
  std::int64_t offset = 0;
  if (!UtcOffsetAt(seconds, offset)) return iso ? "null" : "-";
  const std::int64_t wall = seconds + offset;
  // Rounds down, also before 1970, so that `rest` is never negative: a wall of -1 gives (-1 -
  // 86399) / 86400 = -1 and a rest of 86399, which is 23:59 of the day before. Plain division
  // would give day 0 and a rest of -1.
  const std::int64_t days = wall >= 0 ? wall / 86400 : (wall - 86399) / 86400;
  const std::int64_t rest = wall - days * 86400;
  const CivilTime date = CivilDate(days);
  const int hour = static_cast<int>(rest / 3600), minute = static_cast<int>(rest / 60 % 60);
  char text[96];
  if (!iso) {
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", date.year, date.month, date.day, hour, minute);
    return text;
  }
  // An offset with seconds (a zone's local mean time, before it took a
  // standard time) has no +HH:MM form: the instant is given in UTC.
  if (offset % 60 != 0) return "\"" + UtcText(seconds) + "\"";
  // The sign is written apart, so hours and minutes come from the magnitude: an offset of -12600
  // gives -03:30.
  const std::int64_t away = offset < 0 ? -offset : offset;
  std::snprintf(text, sizeof text, "\"%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d\"", date.year, date.month, date.day,
                hour, minute, static_cast<int>(rest % 60), offset < 0 ? '-' : '+', static_cast<int>(away / 3600),
                static_cast<int>(away / 60 % 60));
  return text;
}

std::string Duration(std::uint64_t ticks) {
  // Drops any part of a second; 3725 seconds give 1:02:05. Hours are not carried into days.
  const std::uint64_t seconds = ticks / kTicksPerSecond;
  char text[40];
  std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60));
  return text;
}

std::string DisplayValue(const KeyedValue& v) {
  switch (v.type) {
    case StoreType::Text:
    case StoreType::TextList:
      return Utf8Text(*v.value);
    case StoreType::FileTime:
      return LocalTime(v.value->number, false);
    case StoreType::UInt32:
      if (IsBitRate(v)) {
        char text[40];
        std::snprintf(text, sizeof text, "%.3f kbit/s", static_cast<double>(v.value->number) / 1000.0);
        return text;
      }
      return std::to_string(v.value->number);
    case StoreType::UInt64:
      return IsDuration(v) ? Duration(v.value->number) : std::to_string(v.value->number);
    case StoreType::Bool:
      return v.value->number != 0 ? "Yes" : "No";
  }
  return {};
}

std::string JsonValue(const KeyedValue& v) {
  switch (v.type) {
    case StoreType::Text:
      return JsonString(Utf8Text(*v.value));
    case StoreType::TextList: {
      // Appended, not concatenated: GCC 12 at -O3 warns falsely of an
      // overlapping copy in "[" + text.
      std::string list = "[";
      // The whole text becomes one JSON string, so the array always has exactly one element.
      list += JsonString(Utf8Text(*v.value));
      return list += "]";
    }
    case StoreType::FileTime:
      return LocalTime(v.value->number, true);
    case StoreType::UInt32:
      return std::to_string(v.value->number);
    case StoreType::UInt64:
      if (IsDuration(v)) {
        char text[40];
        const std::uint64_t ticks = v.value->number;
        // Whole seconds are written without a fraction. Otherwise the remainder is padded to seven
        // digits, one tick being 100 ns: 10500000 ticks give 1.0500000, where an unpadded 500000
        // would read as half a second.
        if (ticks % kTicksPerSecond == 0) return std::to_string(ticks / kTicksPerSecond);
        std::snprintf(text, sizeof text, "%llu.%07llu", static_cast<unsigned long long>(ticks / kTicksPerSecond),
                      static_cast<unsigned long long>(ticks % kTicksPerSecond));
        return text;
      }
      return std::to_string(v.value->number);
    case StoreType::Bool:
      return v.value->number != 0 ? "true" : "false";
  }
  return "null";
}

std::string JsonProperties(const FileValues& file) {
  std::string text = "{";
  for (std::size_t i = 0; i < file.values.size(); ++i) {
    text += (i ? ", " : "") + JsonString(file.values[i].key->name) + ": " + JsonValue(file.values[i]);
  }
  return text + "}";
}

}  // namespace mw::tool
