/*
 * Builds the archive page in pieces of text that a caller writes in turn: PageStart, then a
 * PageRow for each file, then PageEnd. The template is cut at its data mark; the first piece
 * leaves a JSON array open, the rows go into it, and the last closes it. The start and the end
 * must get the same nonce.
 */
#include "tool/page.h"

#include <cstdio>
#include <iterator>
#include <random>
#include <string_view>
#include <vector>

#include "marrowick_version.h"
#include "tool/format.h"
#include "tool/page_files.h"

namespace mw::tool {

namespace {

// Must stand in the template: PageStart stops at its first place and PageEnd goes on just after
// it.
constexpr std::string_view kDataMark = "@DATA@";
// Stops before the version, so that IsOurPage also knows pages of other versions.
constexpr std::string_view kGenerator = "<meta name=\"generator\" content=\"marrowick ";

// The template with its style, script, version and nonce in place.
std::string Filled(std::string_view piece, const std::string& nonce) {
  // One pass: what is put in is not searched again, so an '@' in the style or script stays as it
  // is. An '@' that opens no known mark is copied.
  std::string out;
  for (std::size_t i = 0; i < piece.size();) {
    const std::size_t at = piece.find('@', i);
    if (at == std::string_view::npos) {
      out.append(piece.substr(i));
      break;
    }
    out.append(piece.substr(i, at - i));
    const std::string_view rest = piece.substr(at);
    if (rest.starts_with("@NONCE@")) {
      out += nonce, i = at + 7;
    } else if (rest.starts_with("@STYLE@")) {
      out.append(kPageStyle), i = at + 7;
    } else if (rest.starts_with("@SCRIPT@")) {
      out.append(kPageScript), i = at + 8;
    } else if (rest.starts_with("@VERSION@")) {
      out += MARROWICK_VERSION, i = at + 9;
    } else {
      out += '@', i = at + 1;
    }
  }
  return out;
}

std::vector<std::string> Steps(const std::string& path) {
  std::vector<std::string> steps;
  for (std::size_t start = 0; start < path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) steps.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return steps;
}

}  // namespace

std::string PageNonce() {
  std::random_device random;
  std::string nonce;
  for (int i = 0; i < 4; ++i) {
    char digits[12];
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(random()));
    nonce += digits;
  }
  return nonce;
}

// The data opens with the names of the values, which the rows then give by
// their place in this list: most of a large page would be names otherwise.
std::string PageStart(const std::string& nonce) {
  std::string names = "[";
  for (const PropertyKey* key : kKnownKeys) names += (names.size() > 1 ? ", " : "") + JsonString(key->name);
  // The list of names is the array's first element, so each row can follow a comma, and an array
  // without rows is still valid.
  return Filled(kPageTemplate.substr(0, kPageTemplate.find(kDataMark)), nonce) + "[" + ScriptSafe(names) + "]";
}

std::string PageEnd(const std::string& nonce) {
  return "]" + Filled(kPageTemplate.substr(kPageTemplate.find(kDataMark) + kDataMark.size()), nonce);
}

std::string ScriptSafe(const std::string& json) {
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < json.size() && json[i + 1] == '\x80' && (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
      out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string PageRow(const std::string& shownPath, const std::string& href, const FileValues& file) {
  std::string row = "{\"s\": " + JsonString(shownPath) + ", \"h\": " + JsonString(href) +
                    ", \"k\": " + JsonString(file.kind) + ", \"z\": " + (file.size < 0 ? "null" : std::to_string(file.size));
  if (file.scrambling != nullptr) row += ", \"sc\": " + JsonString(file.scrambling);
  if (file.service != nullptr) row += ", \"sv\": " + JsonString(file.service);
  row += ", \"v\": {";
  for (std::size_t i = 0; i < file.values.size(); ++i) {
    // Keys are compared by address, not by name, so a value's key must point to the very object
    // listed in kKnownKeys.
    std::size_t place = 0;
    while (place < std::size(kKnownKeys) && kKnownKeys[place] != file.values[i].key) ++place;
    row += (i ? ", \"" : "\"") + std::to_string(place) + "\": " + JsonValue(file.values[i]);
  }
  return ScriptSafe(row + "}}");
}

// From /srv/web to /srv/rec/a b.rec one step is shared, which gives ../rec/a%20b.rec. The file's
// own name is left out of the comparison, so the link cannot lose it.
std::string RelativeLink(const std::string& from, const std::string& to) {
  const std::vector<std::string> base = Steps(from), target = Steps(to);
  std::size_t common = 0;
  while (common < base.size() && common + 1 < target.size() && base[common] == target[common]) ++common;
  std::string path;
  for (std::size_t i = common; i < base.size(); ++i) path += "../";
  for (std::size_t i = common; i < target.size(); ++i) path += target[i] + (i + 1 < target.size() ? "/" : "");
  std::string link = path.starts_with("../") ? "" : "./";
  for (const char c : path) {
    // Unsigned, or a byte such as 0xC3 could be formatted as FFFFFFC3 instead of C3.
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                            byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/';
    if (unreserved) {
      link += c;
    } else {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", byte);
      link += escape;
    }
  }
  return link;
}

// The tag may stand anywhere in `start`, which must reach far enough to hold it.
bool IsOurPage(const std::string& start) { return start.find(kGenerator) != std::string::npos; }

}  // namespace mw::tool
