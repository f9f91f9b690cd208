// CSV for spreadsheets (RFC 4180): a header row, then a row per file, its
// path, kind and size, and a column per property in the JSON output's
// units; CR LF line ends; a field quoted where it holds a comma, a quote
// or a line break, its quotes doubled.

#include <string_view>

#include "property/utf8.h"
#include "tool/format.h"
#include "tool/renderer.h"

namespace mw::tool {

namespace {

// `text` as one field. Texts come from files: control codes (but tab and
// line breaks) are left out, as a spreadsheet shows them as nothing
// readable, and one that a spreadsheet would take for a formula (=, +, -,
// @) is kept as text by a leading apostrophe, the usual guard.
std::string Field(const std::string& text, bool fromFile) {
  std::string field;
  ForEachUtf8(text, [&](const unsigned char* p, std::size_t length) {
    const unsigned char c = *p;
    const bool c1 = length == 2 && c == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F;
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F || c1) return;
    field.append(reinterpret_cast<const char*>(p), length);
  });
  if (fromFile && !field.empty() && std::string_view("=+-@").find(field.front()) != std::string_view::npos) {
    field.insert(0, 1, '\'');
  }
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (const char c : field) quoted += c == '"' ? "\"\"" : std::string(1, c);
  return quoted + "\"";
}

// A value as --json gives it, but for a string's quotes.
std::string Value(const KeyedValue& value) {
  if (value.type == StoreType::Text || value.type == StoreType::TextList) return Field(Utf8Text(*value.value), true);
  std::string json = JsonValue(value);
  if (json.size() >= 2 && json.front() == '"') json = json.substr(1, json.size() - 2);
  return json == "null" ? std::string() : json;
}

class CsvRenderer final : public Renderer {
 public:
  std::string Start() const override {
    std::string header = "path,kind,size";
    for (const PropertyKey* key : kKnownKeys) header += std::string(",") + key->name;
    return header + "\r\n";
  }
  std::string Before(bool, bool) const override { return {}; }

  std::string Listed(const std::string& path, const FileValues& file) const override {
    std::string row = Field(path, true) + "," + Field(file.kind, false) + "," +
                      (file.size < 0 ? std::string() : std::to_string(file.size));
    for (const PropertyKey* key : kKnownKeys) {
      row += ',';
      if (const KeyedValue* value = file.Find(*key)) row += Value(*value);
    }
    return row + "\r\n";
  }
};

}  // namespace

std::unique_ptr<Renderer> MakeCsvRenderer() { return std::make_unique<CsvRenderer>(); }

}  // namespace mw::tool
