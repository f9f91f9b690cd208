/*
 * Turns property values into text for people and into JSON. DisplayValue and JsonValue choose by
 * store type, then by key for durations, which share an integer type with plain numbers;
 * DisplayValue does so for bit rates too. Times go through LocalTime in both. Neither escapes for
 * a terminal: that is left to Printable, while JsonString quotes for JSON.
 */
#include "tool/format.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/file_time.h"
#include "property/json.h"
#include "property/utf8.h"

namespace mw::tool {

namespace {

// Keys are compared by address, so a value must point at the table's own key object; an equal copy
// would be shown as a plain number.
bool IsDuration(const KeyedValue& v) { return v.key == &kDurationKey; }
bool IsBitRate(const KeyedValue& v) { return v.key == &kEncodingBitrateKey || v.key == &kTotalBitrateKey; }

}  // namespace

// The length of the UTF-8 sequence at `p` (at most `left` bytes), or 0 when
// it is not one.
std::size_t Utf8SequenceLength(const unsigned char* p, std::size_t left) {
  const Utf8Sequence sequence = ReadUtf8Sequence(p, p + left);
  return sequence.valid ? sequence.length : 0;
}

std::string Printable(const std::string& text) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  // Always three octal digits, so that a digit that follows in the text is not taken for part of
  // the escape: 0x1B before "7" gives \0337.
  auto escape = [&](unsigned char byte) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "\\%03o", byte);
    out += octal;
  };
  while (p < end) {
    const std::size_t length = Utf8SequenceLength(p, static_cast<std::size_t>(end - p));
    const unsigned char byte = *p;
    // A byte that starts no sequence is escaped alone and reading resumes at the next one, so a
    // broken sequence does not swallow the good text after it.
    if (length == 0) {
      escape(*p++);
    } else if (byte == '\\') {
      out += "\\\\", ++p;
    } else if (byte == '\t' || byte == '\n' || byte == '\r') {
      // In UTF-8 the C1 codes take two bytes, C2 80 to C2 9F, and both are escaped: U+009B gives
      // \302\233. Reading p[1] stays within the text, as a valid sequence that starts with C2 has
      // two bytes.
      out += byte == '\t' ? "\\t" : byte == '\n' ? "\\n" : "\\r", ++p;
    } else if (byte < 0x20 || byte == 0x7F || (byte == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F)) {
      for (std::size_t i = 0; i < length; ++i) escape(*p++);
    } else {
      out.append(reinterpret_cast<const char*>(p), length), p += length;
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
    // A one-byte sequence is ASCII, and what JSON requires to be escaped (the quote, the backslash
    // and codes below 0x20) is all there; longer sequences can stand as they are.
    if (length == 1) {
      AppendJsonUnit(out, static_cast<char>(*p));
    } else {
      out.append(reinterpret_cast<const char*>(p), length);
    }
  });
  return out + "\"";
}

std::string LocalTime(std::uint64_t fileTime, bool iso) {
  const std::time_t seconds = static_cast<std::time_t>(UnixSecondsOf(fileTime));
  std::tm local;
  // With `iso` the result is a whole JSON literal: the times below bring their own quotes, and
  // null has none. JsonValue passes it on unchanged.
  if (localtime_r(&seconds, &local) == nullptr) return iso ? "null" : "-";
  char text[64];
  if (!iso) {
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
  }
  if (local.tm_gmtoff % 60 != 0) {
    // An offset with seconds (a zone's local mean time, before it took a
    // standard time) has no +HH:MM form: the instant is given in UTC.
    std::tm utc;
    if (gmtime_r(&seconds, &utc) == nullptr) return "null";
    std::strftime(text, sizeof text, "\"%Y-%m-%dT%H:%M:%SZ\"", &utc);
    return text;
  }
  char offset[8];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  std::strftime(offset, sizeof offset, "%z", &local);  // +0200
  char shown[96];
  // From "+0200" the format takes "+02", then "00" from offset + 3, which gives "+02:00".
  if (std::strlen(offset) == 5) {
    std::snprintf(shown, sizeof shown, "\"%s%.3s:%s\"", text, offset, offset + 3);
  } else {
    std::snprintf(shown, sizeof shown, "\"%sZ\"", text);
  }
  return shown;
}

std::string Duration(std::uint64_t ticks) {
  const std::uint64_t seconds = ticks / kTicksPerSecond;
  char text[40];
  // Hours are not wrapped into days, and a part of a second is dropped: 93784.9 seconds give
  // 26:03:04.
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
  // With no default above, a compiler that checks enum switches can report a store type that lacks
  // a case.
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
        if (ticks % kTicksPerSecond == 0) return std::to_string(ticks / kTicksPerSecond);
        // Whole seconds and the rest are printed as integers, so no tick is lost to rounding. The
        // rest is padded to seven digits, the width of 100 ns units: 15000001 ticks give
        // 1.5000001, and 10000001 give 1.0000001.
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
