// Text as a person reads it: a listing's line, a file's block.

#include <algorithm>
#include <cstring>

#include "tool/format.h"
#include "tool/renderer.h"

namespace mw::tool {

namespace {

// What a listing's line shows, in its order, before the size and the path.
const PropertyKey* const kLineKeys[] = {&kRecordingTimeKey, &kStationNameKey, &kTitleKey, &kDurationKey};

// What the scrambling means to an owner who keeps a copy.
std::string ScramblingInWords(const std::string& scrambling) {
  if (scrambling == "free") return "free: not scrambled";
  if (scrambling == "descrambled") return "descrambled: plays on a PC";
  if (scrambling == "scrambled") return "scrambled: a PC cannot play it";
  return "partly scrambled: a PC cannot play all of it";
}

class TextRenderer final : public Renderer {
 public:
  std::span<const PropertyKey* const> Keys() const override { return kLineKeys; }

  // Blocks stand apart by an empty line.
  std::string Before(bool first, bool block) const override { return block && !first ? "\n" : ""; }

  std::string Listed(const std::string& path, const FileValues& file) const override {
    std::string line;
    line.reserve(160 + path.size());
    for (const PropertyKey* key : kLineKeys) {
      const KeyedValue* value = file.Find(*key);
      line += value == nullptr ? "-" : Printable(DisplayValue(*value));
      line += '\t';
    }
    line += file.size < 0 ? "-" : std::to_string(file.size);
    line += '\t';
    line += Printable(path);
    line += '\n';
    return line;
  }

  std::string Shown(const std::string& path, const FileValues& file) const override {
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
};

}  // namespace

std::unique_ptr<Renderer> MakeTextRenderer() { return std::make_unique<TextRenderer>(); }

}  // namespace mw::tool
