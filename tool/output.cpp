#include "tool/output.h"

#include <algorithm>
#include <cstring>

#include "tool/format.h"

namespace mw::tool {

namespace {

// What the scrambling means to an owner who keeps a copy.
std::string ScramblingInWords(const std::string& scrambling) {
  if (scrambling == "free") return "free: not scrambled";
  if (scrambling == "descrambled") return "descrambled: plays on a PC";
  if (scrambling == "scrambled") return "scrambled: a PC cannot play it";
  return "partly scrambled: a PC cannot play all of it";
}

std::string Field(const FileValues& file, const PropertyKey& key) {
  const KeyedValue* value = file.Find(key);
  return value == nullptr ? "-" : Printable(DisplayValue(*value));
}

}  // namespace

std::string Line(const std::string& path, const FileValues& file) {
  std::string line;
  line.reserve(160 + path.size());
  for (const PropertyKey* key : {&kRecordingTimeKey, &kStationNameKey, &kTitleKey, &kDurationKey}) {
    line += Field(file, *key);
    line += '\t';
  }
  line += file.size < 0 ? "-" : std::to_string(file.size);
  line += '\t';
  line += Printable(path);
  line += '\n';
  return line;
}

std::string Block(const std::string& path, const FileValues& file) {
  std::size_t width = 14;
  for (const auto& value : file.values) width = std::max(width, std::strlen(value.key->name));
  std::string text = Printable(path) + "\n";
  for (const auto& value : file.values) {
    std::string name = value.key->name;
    name.resize(width, ' ');
    // A value of several lines goes on under its first line.
    std::string shown;
    const std::string display = DisplayValue(value);
    for (std::size_t start = 0; start <= display.size();) {
      const std::size_t end = std::min(display.find('\n', start), display.size());
      shown += (start ? "\n" + std::string(width + 3, ' ') : "") + Printable(display.substr(start, end - start));
      start = end + 1;
    }
    text += "  " + name + " " + shown + "\n";
  }
  if (file.scrambling != nullptr) {
    std::string name = "Scrambling";
    name.resize(width, ' ');
    text += "  " + name + " " + ScramblingInWords(file.scrambling) + "\n";
  }
  return text;
}

// A path that is no UTF-8 is shown with U+FFFD for what is not, and its
// bytes are given in hex beside it, so that a script can still find it.
std::string JsonObject(const std::string& path, const FileValues& file) {
  std::string text = "{\"path\": " + JsonString(path);
  if (!IsUtf8(path)) {
    text += ", \"path_bytes\": \"";
    for (const char byte : path) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(byte));
      text += hex;
    }
    text += "\"";
  }
  text += ", \"kind\": " + JsonString(file.kind) + ", \"format\": " + JsonString(file.format) +
          ", \"size\": " + (file.size < 0 ? "null" : std::to_string(file.size));
  if (file.scrambling != nullptr) text += ", \"scrambling\": " + JsonString(file.scrambling);
  if (file.service != nullptr) text += ", \"service\": " + JsonString(file.service);
  return text + ", \"properties\": " + JsonProperties(file) + "}";
}

}  // namespace mw::tool
