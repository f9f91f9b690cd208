/*
 * Answers one request: it takes a path out of JSON on standard input with a small hand-written
 * parser, has ReadFileValues read that file and prints the values as one JSON object. SkipSpace,
 * ReadString and SkipValue move a shared position forward, so they must run in the order the text
 * is laid out. A bad request or an unreadable file is answered in JSON too, with exit status 1.
 * Recordings get a set of members of their own; the other kinds share a second set.
 */
#include "tool/file_metadata.h"

#include <cstdio>
#include <cstdint>
#include <string>

#include "platform/file_time.h"
#include "property/store_table.h"
#include "property/utf8.h"
#include "rec/rec_properties.h"
#include "tool/file_values.h"
#include "tool/format.h"
#include "tool/system.h"

namespace mw::tool {

namespace {

// The request is small; more than this is no request.
constexpr std::size_t kLongestRequest = 1 << 20;

void SkipSpace(const std::string& text, std::size_t& at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
}

// Needs four hexadecimal digits from `at` on and leaves `at` to the caller. After a failure
// `value` may be unset or half built.
bool Hex4(const std::string& text, std::size_t at, std::uint32_t& value) {
  if (at + 4 > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return false;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return true;
}

// A JSON string at `at` (its opening quote), read to `out`.
bool ReadString(const std::string& text, std::size_t& at, std::string& out) {
  if (at >= text.size() || text[at] != '"') return false;
  out.clear();
  for (++at; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '"') {
      ++at;
      return true;
    }
    // JSON allows control characters in a string only as escapes.
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++at >= text.size()) return false;
    switch (text[at]) {
      case '"': case '\\': case '/': out += text[at]; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        std::uint32_t code;
        if (!Hex4(text, at + 1, code)) return false;
        // `at` stood on the u and now stands on the last digit; the loop's own step moves past it.
        at += 4;
        if (code >= 0xD800 && code < 0xDC00) {
          std::uint32_t low;
          if (at + 2 >= text.size() || text[at + 1] != '\\' || text[at + 2] != 'u' || !Hex4(text, at + 3, low) ||
              low < 0xDC00 || low >= 0xE000) {
            return false;
          }
          at += 6;
          // A surrogate pair makes one code point: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
          // 0x1F600.
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        } else if (code >= 0xDC00 && code < 0xE000) {
          return false;
        }
        // The path is later passed on as a C string, which a NUL would cut short.
        if (code == 0) return false;
        AppendUtf8(out, code);
        break;
      }
      default:
        return false;
    }
  }
  return false;
}

// Skips any JSON value but a string (numbers, true, null, nesting): the
// request's other members are not needed.
bool SkipValue(const std::string& text, std::size_t& at) {
  int depth = 0;
  std::string ignored;
  while (at < text.size()) {
    const char c = text[at];
    if (c == '"') {
      // Strings inside a nested value go through ReadString, so that brackets and commas in them
      // are not counted.
      if (!ReadString(text, at, ignored)) return false;
      if (depth == 0) return true;
      continue;
    }
    if (c == '{' || c == '[') ++depth;
    if (c == '}' || c == ']') {
      // At depth 0 a closing bracket belongs to the object around the value. Like the comma below,
      // it is left for PathOfRequest to see.
      if (depth == 0) return true;
      if (--depth == 0) {
        ++at;
        return true;
      }
    }
    if (depth == 0 && c == ',') return true;
    ++at;
  }
  // Running out of text inside a nesting is a failure; at depth 0 the caller finds the closing
  // brace absent and refuses.
  return depth == 0;
}

// The "path" of the request object; false where it is no such object.
bool PathOfRequest(const std::string& text, std::string& path) {
  std::size_t at = 0;
  SkipSpace(text, at);
  if (at >= text.size() || text[at++] != '{') return false;
  bool found = false;
  for (;;) {
    SkipSpace(text, at);
    std::string key;
    if (!ReadString(text, at, key)) return false;
    SkipSpace(text, at);
    if (at >= text.size() || text[at++] != ':') return false;
    SkipSpace(text, at);
    if (key == "path") {
      // ReadString clears its output first, so of several "path" members the last one counts.
      if (!ReadString(text, at, path)) return false;
      found = true;
    } else if (!SkipValue(text, at)) {
      return false;
    }
    SkipSpace(text, at);
    if (at < text.size() && text[at] == ',') {
      ++at;
      continue;
    }
    // Text after the closing brace is not looked at.
    return at < text.size() && text[at] == '}' && found && !path.empty();
  }
}

std::string Text(const FileValues& file, const PropertyKey& key) {
  const KeyedValue* value = file.Find(key);
  return value == nullptr ? std::string() : Utf8Text(*value->value);
}

// The exit status becomes 1 when the answer cannot be written out in full, even if the file was
// read.
int Answer(const std::string& json, int status) {
  const bool wrote = PutText(stdout, json + "\n") && FlushText(stdout);
  return wrote ? status : 1;
}

int Failed(const std::string& why) { return Answer("{\"status\": \"Failed\", \"error\": " + JsonString(why) + "}", 1); }

}  // namespace

int AnswerFileMetaData() {
  std::string request;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) {
    request.append(buffer, got);
    // Checked after each block, so the text held exceeds the limit by less than one buffer before
    // it is refused.
    if (request.size() > kLongestRequest) return Failed("the request is too long");
  }
  std::string path;
  if (!PathOfRequest(request, path)) return Failed("no request: {\"path\": ..., \"mimetype\": ...} was expected");
  FileValues file;
  if (const std::string error = ReadFileValues(path, file); !error.empty()) return Failed(Printable(path) + ": " + error);
  std::string properties;
  // `value` must already be JSON, quoted where it is a string, because it goes in unchanged. An
  // empty one adds no member.
  auto add = [&](const char* name, const std::string& value) {
    if (value.empty()) return;
    properties += std::string(properties.empty() ? "" : ", ") + "\"" + name + "\": " + value;
  };
  if (const std::string title = Text(file, kTitleKey); !title.empty()) add("title", JsonString(title));
  if (file.kind == std::string(RecKind::kName)) {
    const std::string station = Text(file, kStationNameKey);
    const std::string subject = Text(file, kSubjectKey), description = Text(file, kProgramDescriptionKey);
    if (!subject.empty()) add("subject", JsonString(subject));
    if (!description.empty()) add("description", JsonString(description));
    if (!station.empty()) add("publisher", JsonString(station));
    if (const KeyedValue* start = file.Find(kRecordingTimeKey)) {
      // Quoted already, as JSON gives it.
      const std::string iso = LocalTime(start->value->number, true);
      add("creationDate", iso);
      // The year is the four characters after the opening quote: from "2024-05-01 with its quote
      // in front, 2024 is taken and written as a bare number.
      if (iso.size() >= 5 && iso[0] == '"') add("releaseYear", iso.substr(1, 4));
    }
    if (const KeyedValue* duration = file.Find(kDurationKey)) {
      // Integer division drops the fraction: 90.9 seconds of ticks give 90.
      add("duration", std::to_string(duration->value->number / kTicksPerSecond));
    }
    // Whatever is not named radio, a missing service included, counts as video.
    add("typeInfo", file.service != nullptr && std::string(file.service) == "radio" ? "\"Audio\"" : "\"Video\"");
  } else {
    const std::string author = Text(file, kAuthorKey), subject = Text(file, kSubjectKey);
    std::string version = Text(file, kProductVersionKey);
    // The revision number stands in only where the file has no product version.
    if (version.empty()) version = Text(file, kRevisionNumberKey);
    if (!author.empty()) add("author", JsonString(author));
    if (!subject.empty()) add("description", JsonString(subject));
    if (!version.empty()) add("comment", JsonString("Version " + version));
  }
  return Answer("{\"status\": \"OK\", \"properties\": {" + properties + "}}", 0);
}

}  // namespace mw::tool
