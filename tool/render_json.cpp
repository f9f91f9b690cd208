// One JSON document: an array with an object per file.

#include <cstdio>

#include "tool/format.h"
#include "tool/renderer.h"

namespace mw::tool {

namespace {

class JsonRenderer final : public Renderer {
 public:
  std::string Start() const override { return "["; }
  std::string End(bool empty) const override { return empty ? "]\n" : "\n]\n"; }
  std::string Before(bool first, bool) const override { return first ? "\n  " : ",\n  "; }

  // A path that is no UTF-8 is shown with U+FFFD for what is not, and its
  // bytes are given in hex beside it, so that a script can still find it.
  std::string Listed(const std::string& path, const FileValues& file) const override {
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
    if (file.pictures >= 0) text += ", \"pictures\": " + std::to_string(file.pictures);
    return text + ", \"properties\": " + JsonProperties(file) + "}";
  }
};

}  // namespace

std::unique_ptr<Renderer> MakeJsonRenderer() { return std::make_unique<JsonRenderer>(); }

}  // namespace mw::tool
