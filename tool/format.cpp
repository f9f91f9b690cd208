#include "tool/format.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "property/utf8.h"

namespace mw::tool {

namespace {

bool IsDuration(const KeyedValue& v) { return v.key == &kDurationKey; }
bool IsBitRate(const KeyedValue& v) { return v.key == &kEncodingBitrateKey || v.key == &kTotalBitrateKey; }

}  // namespace

// The length of the UTF-8 sequence at `p` (at most `left` bytes), or 0 when
// it is not one.
std::size_t Utf8SequenceLength(const unsigned char* p, std::size_t left) {
  const unsigned char lead = p[0];
  std::size_t length;
  char32_t code;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07;
  } else {
    return 0;
  }
  if (left < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    code = (code << 6) | (p[i] & 0x3F);
  }
  const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}


std::string JsonString(const std::string& text) {
  std::string out = "\"";
  ForEachUtf8(text, [&](const unsigned char* p, std::size_t length) {
    if (*p == '"' || *p == '\\') {
      out += '\\';
      out += static_cast<char>(*p);
    } else if (*p < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", *p);
      out += escape;
    } else {
      out.append(reinterpret_cast<const char*>(p), length);
    }
  });
  return out + "\"";
}

std::string LocalTime(std::uint64_t fileTime, bool iso) {
  const std::time_t seconds = static_cast<std::time_t>(fileTime / 10000000) - 11644473600;
  std::tm local;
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
  if (std::strlen(offset) == 5) {
    std::snprintf(shown, sizeof shown, "\"%s%.3s:%s\"", text, offset, offset + 3);
  } else {
    std::snprintf(shown, sizeof shown, "\"%sZ\"", text);
  }
  return shown;
}

std::string Duration(std::uint64_t ticks) {
  const std::uint64_t seconds = ticks / 10000000;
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
        if (ticks % 10000000 == 0) return std::to_string(ticks / 10000000);
        std::snprintf(text, sizeof text, "%llu.%07llu", static_cast<unsigned long long>(ticks / 10000000),
                      static_cast<unsigned long long>(ticks % 10000000));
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
