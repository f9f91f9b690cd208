#include "tool/page.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <random>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "marrowick_version.h"
#include "property/utf8.h"
#include "tool/format.h"
#include "tool/listing.h"
#include "tool/output.h"
#include "tool/page_files.h"
#include "tool/renderer.h"
#include "tool/system.h"

namespace mw::tool {

namespace {

constexpr std::string_view kDataMark = "@DATA@";
constexpr std::string_view kRowsStart = "<script type=\"application/json\" class=\"rows\">";
constexpr std::string_view kGenerator = "<meta name=\"generator\" content=\"marrowick ";
constexpr std::string_view kNonceMark = "@NONCE@";
constexpr std::size_t kNonceLength = 32;

// How every page of ours begins, whatever its version: the template up to
// the generator's name, its nonces in their places.
constexpr std::string_view kHead = kPageTemplate.substr(0, kPageTemplate.find(kGenerator) + kGenerator.size());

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
    std::size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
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
  return Filled(kPageTemplate.substr(0, kPageTemplate.find(kDataMark)), nonce) + std::string(kRowsStart) + "[" +
         ScriptSafe(names) + "]";
}

std::string PageEnd(const std::string& nonce) {
  return Filled(kPageTemplate.substr(kPageTemplate.find(kDataMark) + kDataMark.size()), nonce);
}

std::string PageTexts(const std::string& texts) {
  z_stream stream{};
  // 31: a gzip member, which the browser's DecompressionStream("gzip") reads.
  if (deflateInit2(&stream, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
  std::string packed(deflateBound(&stream, static_cast<uLong>(texts.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(texts.data()));
  stream.avail_in = static_cast<uInt>(texts.size());
  stream.next_out = reinterpret_cast<Bytef*>(packed.data());
  stream.avail_out = static_cast<uInt>(packed.size());
  const int done = deflate(&stream, Z_FINISH);
  packed.resize(stream.total_out);
  deflateEnd(&stream);
  if (done != Z_STREAM_END) throw std::bad_alloc();
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string base64;
  base64.reserve((packed.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < packed.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, packed.size() - i);
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 3; ++j) {
      group = group << 8 | (j < n ? static_cast<unsigned char>(packed[i + j]) : 0u);
    }
    for (std::size_t j = 0; j < 4; ++j) base64 += j <= n ? kDigits[group >> (18 - 6 * j) & 63] : '=';
  }
  return "<script type=\"text/plain\" class=\"texts\">" + base64 + "</script>\n";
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
  // The description goes apart, and so does a comment that is the same
  // text (a recording's): the row gives them as null.
  const KeyedValue* description = file.Find(kProgramDescriptionKey);
  const std::string text = description == nullptr ? std::string() : Utf8Text(*description->value);
  std::string row = "{\"s\": " + JsonString(shownPath) + ", \"h\": " + JsonString(href) +
                    ", \"k\": " + JsonString(file.kind) + ", \"z\": " + (file.size < 0 ? "null" : std::to_string(file.size));
  if (file.scrambling != nullptr) row += ", \"sc\": " + JsonString(file.scrambling);
  if (file.service != nullptr) row += ", \"sv\": " + JsonString(file.service);
  row += ", \"v\": {";
  for (std::size_t i = 0; i < file.values.size(); ++i) {
    std::size_t place = 0;
    while (place < std::size(kKnownKeys) && kKnownKeys[place] != file.values[i].key) ++place;
    const KeyedValue& value = file.values[i];
    const bool apart = description != nullptr && (value.key == &kProgramDescriptionKey ||
                                                   (value.key == &kCommentKey && Utf8Text(*value.value) == text));
    row += (i ? ", \"" : "\"") + std::to_string(place) + "\": " + (apart ? "null" : JsonValue(value));
  }
  return ScriptSafe(row + "}}") + '\0' + text;
}

std::string RelativeLink(const std::string& from, const std::string& to) {
  const std::vector<std::string> base = Steps(from), target = Steps(to);
  std::size_t common = 0;
  while (common < base.size() && common + 1 < target.size() && base[common] == target[common]) ++common;
  std::string path;
  // On another drive or share no relative link leads: a drive's file is
  // file:///C:/..., a share's is file://server/share/... (its server the
  // URL's host).
  const bool apart = kSeparator == '\\' && common == 0 && !base.empty() && !target.empty();
  for (std::size_t i = common; !apart && i < base.size(); ++i) path += "../";
  const bool drive = apart && target[0].find(':') != std::string::npos;
  for (std::size_t i = common; i < target.size(); ++i) {
    // The unreserved characters of a URI; a drive's colon as it is, which
    // makes it a drive in a file URL.
    path += (drive && i == 0 ? target[i] : PercentEscaped(target[i], "-._~")) + (i + 1 < target.size() ? "/" : "");
  }
  return (drive ? "file:///" : apart ? "file://" : path.starts_with("../") ? "" : "./") + path;
}

std::string AbsolutePath(const std::string& from, const std::string& given) {
  // Windows' paths start with a drive, or a share's server, as a step; the
  // long forms (\\?\C:\, \\?\UNC\server\) name the same.
  const bool windows = kSeparator == '\\';
  std::string path = given;
  if (windows && path.starts_with("\\\\?\\UNC\\")) {
    path = "\\\\" + path.substr(8);
  } else if (windows && path.starts_with("\\\\?\\")) {
    path = path.substr(4);
  }
  const bool share = windows && path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
  const bool drive = windows && path.size() >= 2 && path[1] == ':';
  const bool rooted = (!path.empty() && IsSeparator(path[0])) || drive;
  std::vector<std::string> steps = rooted ? std::vector<std::string>() : Steps(from);
  // \folder: the root of the working folder's drive or share.
  if (windows && rooted && !share && !drive) {
    const std::vector<std::string> working = Steps(from);
    const std::size_t root = working.empty() ? 0 : working[0].find(':') != std::string::npos ? 1 : 2;
    steps.assign(working.begin(), working.begin() + static_cast<std::ptrdiff_t>(std::min(root, working.size())));
  }
  for (std::string& step : Steps(path)) {
    if (step == "..") {
      if (!steps.empty()) steps.pop_back();
    } else if (step != ".") {
      steps.push_back(std::move(step));
    }
  }
  std::string absolute;
  for (const std::string& step : steps) absolute += "/" + step;
  return absolute.empty() ? "/" : absolute;
}

bool IsOurPage(std::string_view start) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < kHead.size();) {
    if (kHead.substr(i).starts_with(kNonceMark)) {
      for (std::size_t n = 0; n < kNonceLength; ++n, ++at) {
        const char c = at < start.size() ? start[at] : '\0';
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
      }
      i += kNonceMark.size();
    } else {
      if (at >= start.size() || start[at] != kHead[i]) return false;
      ++at, ++i;
    }
  }
  return true;
}

Mark PageMark() {
  std::size_t nonces = 0;
  for (std::size_t at = kHead.find(kNonceMark); at != std::string_view::npos; at = kHead.find(kNonceMark, at + 1)) {
    ++nonces;
  }
  return {kHead.size() + nonces * (kNonceLength - kNonceMark.size()), IsOurPage};
}

namespace {

int Refuse(const Options& options, const std::string& why) {
  Say("marrowick: " + Printable(options.output) + ": " + Printable(why) + "\n");
  return 1;
}

// The page's renderer: the data is a JSON array streamed between the
// page's start and its end, a row after a comma, as the names of the values
// open it.
class PageRenderer final : public Renderer {
 public:
  // The page lies in the folder `pageFolder`; the paths shown are given
  // from `workingFolder` (both absolute; empty where unknown: no links).
  PageRenderer(std::string pageFolder, std::string workingFolder)
      : nonce_(PageNonce()), pageFolder_(std::move(pageFolder)), workingFolder_(std::move(workingFolder)) {}

  std::string Start() const override { return PageStart(nonce_); }
  std::string End(bool) const override { return EndChunk() + PageEnd(nonce_); }
  std::string Before(bool, bool) const override { return ",\n  "; }

  // A row, and its description into its chunk's texts; a chunk of rows is
  // closed, and its texts written after it, every kChunkRows rows.
  std::string Place(const std::string& entry, bool, bool) override {
    std::string out;
    if (rows_ == kChunkRows) {
      out = EndChunk();
      out.append(kRowsStart).append("[");
      rows_ = 0;
      chunks_++;
    }
    const std::size_t end = entry.find('\0');
    out.append(rows_ == 0 && chunks_ > 0 ? "\n  " : ",\n  ").append(entry, 0, end);
    texts_ += rows_ == 0 ? "[" : ",";
    texts_ += JsonString(end == std::string::npos ? std::string() : entry.substr(end + 1));
    ++rows_;
    return out;
  }
  std::string Listed(const std::string& path, const FileValues& file) const override {
    return PageRow(Printable(path), Link(path), file);
  }

 private:
  std::string Link(const std::string& path) const {
    if (pageFolder_.empty() || workingFolder_.empty()) return {};
    return RelativeLink(pageFolder_, AbsolutePath(workingFolder_, path));
  }

  // Rows are parsed a chunk at a time, and texts read apart from them.
  static constexpr std::size_t kChunkRows = 1000;

  std::string EndChunk() const {
    const std::string texts = texts_.empty() ? std::string("[]") : texts_ + "]";
    texts_.clear();
    return "\n]</script>\n" + PageTexts(texts);
  }

  const std::string nonce_;
  const std::string pageFolder_, workingFolder_;
  std::size_t rows_ = 0, chunks_ = 0;
  mutable std::string texts_;  // this chunk's descriptions, a JSON array being made
};

}  // namespace

int WritePage(const Options& options) {
  const std::string working = WorkingFolderPath();
  if (options.output.empty()) {
    Output out(options, std::make_unique<PageRenderer>(working, working));
    ShowPaths(options, out);
    out.Finish();
    return out.failed() ? 1 : 0;
  }
  Standing standing;
  std::string why;
  const std::unique_ptr<WholeFile> page = OpenWholeFile(options.output, PageMark(), standing, why);
  if (page == nullptr) return Refuse(options, why);
  std::FILE* target = page->Stream();
  if (target == nullptr) return Refuse(options, std::string("cannot be written: ") + std::strerror(errno));
  const std::string where = Split(options.output).first;
  Output out(options, std::make_unique<PageRenderer>(working.empty() ? working : AbsolutePath(working, where), working),
             target);
  ShowPaths(options, out);
  out.Finish();
  if (!out.ok()) return 1;
  const WholeFile::Placed placed = page->Commit(standing);
  if (placed != WholeFile::Placed::New && placed != WholeFile::Placed::Replaced) return Refuse(options, page->why());
  return out.failed() ? 1 : 0;
}

}  // namespace mw::tool
