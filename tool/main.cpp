// marrowick: the metadata of PVR recordings, applications and firmware
// patches, as the Windows property handler gives it, for Linux and NAS boxes.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <utility>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "kinds/all_kinds.h"
#include "marrowick_version.h"
#include "tool/file_values.h"
#include "tool/format.h"
#include "tool/nfo.h"
#include "tool/page.h"
#include "tool/read_ahead.h"
#include "tool/walk.h"
#include "tool/whole_file.h"

namespace {

using namespace mw;
using namespace mw::tool;

const char kHelp[] =
    "NAME\n"
    "    marrowick - show the metadata of PVR recordings, applications and firmware patches\n"
    "\n"
    "SYNOPSIS\n"
    "    marrowick [-r] [--follow] [--sort name|date|size] [-j N] [--json] PATH...\n"
    "    marrowick --write-nfo [--dry-run] [-r] [--follow] [-j N] PATH...\n"
    "    marrowick --html [-o FILE] [-r] [--follow] [--sort name|date|size] [-j N] PATH...\n"
    "\n"
    "DESCRIPTION\n"
    "    Reads the fixed-size header at the start of each recording (.rec),\n"
    "    application (.tap) and firmware patch (.tfp) and shows the values that\n"
    "    the Windows property handler shows for it in Explorer, by the same\n"
    "    names. It opens files for reading only and never writes to them. A\n"
    "    later receiver's recording is a transport stream with its header\n"
    "    beside it in NAME.rec.inf (.inf in any case): it is shown from either\n"
    "    file, listed once, and a .inf whose .rec is missing is listed without\n"
    "    size.\n"
    "\n"
    "    A FILE is shown with every value it has, one a line. A FOLDER is listed,\n"
    "    one line per file of a known kind: the broadcast date and time, the\n"
    "    station, the title, the duration, the size in bytes and the path,\n"
    "    separated by tabs (\"-\" where a file has no such value). Files of other\n"
    "    kinds are passed over in listings. Texts are UTF-8; times are local.\n"
    "    Control characters in names and values, bytes that are not UTF-8 and\n"
    "    the backslash are shown as backslash escapes (\\t, \\n, \\033, \\\\), as\n"
    "    ls -b shows names, so that no file can steer the terminal or split a\n"
    "    line. It never changes the working directory, and lists trees of any\n"
    "    depth and paths of any length; a subfolder moved while it is listed\n"
    "    is named, and the rest is listed.\n"
    "\n"
    "OPTIONS\n"
    "    -r, --recursive\n"
    "        List the subfolders of each FOLDER too.\n"
    "    --follow\n"
    "        Follow symbolic links wherever they lead; without it, a listing\n"
    "        follows only links whose target lies inside the folder listed.\n"
    "    --sort name|date|size\n"
    "        Sort each listing; without it, files are shown as they are found,\n"
    "        at once, and a listing of any size takes no more memory.\n"
    "    -j N, --threads N\n"
    "        Read the files of a listing on N threads, a bounded window ahead\n"
    "        of the output, which keeps its order; on a network file system\n"
    "        the waits then overlap. 1 reads one file at a time. Without it,\n"
    "        a listing starts with two threads per CPU it may run on (4 to 16)\n"
    "        and adds more, up to 64, while they mostly wait. The files in\n"
    "        flight hold no more descriptors than the process may open.\n"
    "    --json\n"
    "        One JSON document: an array with an object per file shown, its\n"
    "        \"path\", \"kind\", \"format\" (\"header\"; \"inf\" for a later\n"
    "        receiver's recording, \"elf\" for its application), \"size\" (null\n"
    "        for a .inf without its recording), for a recording \"scrambling\"\n"
    "        (\"free\", \"scrambled\", \"descrambled\" or \"partly scrambled\") and\n"
    "        \"service\" (\"tv\" or \"radio\") where its header says, and\n"
    "        \"properties\", values in natural units: durations in seconds, bit\n"
    "        rates in bit/s, times in ISO 8601 with their offset (in UTC where\n"
    "        the offset has seconds). A path that is not UTF-8 also has\n"
    "        \"path_bytes\", its bytes in hex.\n"
    "    --html\n"
    "        One page to browse what a listing lists in any browser: search as you\n"
    "        type, filters by station, year and kind, a chart of recordings per\n"
    "        month, columns to sort by, repeats folded, each file's every value,\n"
    "        and a link to it. The page is one file that loads nothing; its view\n"
    "        is kept in the address's fragment. Without --sort it is written as\n"
    "        the files are read, in memory that does not grow with the archive.\n"
    "    -o FILE, --output FILE\n"
    "        With --html: write the page to FILE, whole (beside it, then renamed\n"
    "        at the end), with the links relative to FILE's folder; a FILE that\n"
    "        this command did not write is left as it is. Without it the page\n"
    "        goes to standard output, linked from the working folder.\n"
    "    --write-nfo\n"
    "        Write beside each recording NAME.rec (of either generation) the\n"
    "        sidecar NAME.nfo that Kodi, Jellyfin and Emby read: its title, short\n"
    "        text, description, length, broadcast date and station. Nothing else\n"
    "        is written: no recording, .inf or other program's file is touched.\n"
    "        A sidecar that this command did not write, or one that is a link\n"
    "        or no regular file, is left and named; its own is replaced only when\n"
    "        its content would change, whole (written beside it, flushed, then\n"
    "        renamed). One line per sidecar written or left, then a summary.\n"
    "        Deleting the sidecars undoes it.\n"
    "    --dry-run\n"
    "        With --write-nfo: say what would be written, replaced or left, and\n"
    "        write nothing.\n"
    "    -h, --help\n"
    "        This text.\n"
    "    --version\n"
    "        The version, and nothing else.\n"
    "\n"
    "EXIT STATUS\n"
    "    0 when every file was shown; 1 when any could not be read or was not\n"
    "    recognised, each named on standard error with the reason; 2 for a\n"
    "    wrong command line.\n"
    "\n"
    "EXAMPLES\n"
    "    marrowick -r --sort date /srv/recordings\n"
    "    marrowick --json film.rec | jq '.[0].properties[\"System.Title\"]'\n";

enum class Sort { None, Name, Date, Size };

struct Options {
  WalkOptions walk;
  Sort sort = Sort::None;
  bool json = false;
  bool writeNfo = false;
  bool dryRun = false;
  bool html = false;
  std::string output;  // -o: the page's file
  unsigned threads = DefaultReadThreads();
  unsigned mostThreads = kMostReadThreads;  // -j fixes both
  std::vector<std::string> paths;
};

// One listing line or JSON object, kept with its sort keys when sorted.
struct Record {
  std::string path;
  bool hasDate;
  std::uint64_t date;
  std::int64_t size;
  std::string text;
};

// `text` for a terminal: control codes (C0, DEL, C1), bytes that are no
// UTF-8 and the backslash itself as backslash escapes, as `ls -b` shows
// names, so that no file can move the cursor, retitle the window or split a
// listing's line. The rest stands as it is.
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
    const std::size_t length = Utf8SequenceLength(p, static_cast<std::size_t>(end - p));
    const unsigned char byte = *p;
    if (length == 0) {
      escape(*p++);
    } else if (byte == '\\') {
      out += "\\\\", ++p;
    } else if (byte == '\t' || byte == '\n' || byte == '\r') {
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

class Output {
 public:
  // `target` is standard output, or the page's temporary file.
  Output(const Options& options, std::FILE* target = stdout) : options_(options), target_(target) {
    if (options_.html) {
      nonce_ = PageNonce();
      Write(PageStart(nonce_));
    } else if (options_.json) {
      Write("[");
    }
  }

  // Where the page links the files listed below `root` (as given), which is
  // `absoluteRoot`; the page lies in the folder `pageFolder`.
  void LinkFrom(const std::string& pageFolder, const std::string& root, const std::string& absoluteRoot) {
    pageFolder_ = pageFolder, root_ = root, absoluteRoot_ = absoluteRoot;
  }
  bool failed() const { return failed_ || !ok_; }
  // False once a write has failed: the command then stops.
  bool ok() const { return ok_; }

  // The end of the output, flushed and closed: a failure here fails too.
  void Finish() {
    if (options_.html) {
      Write(first_ ? PageEnd(nonce_) : "\n" + PageEnd(nonce_));
    } else if (options_.json) {
      Write(first_ ? "]\n" : "\n]\n");
    }
    if (ok_ && std::fflush(target_) != 0) Broken(errno);
    if (std::fclose(target_) != 0 && ok_) Broken(errno);
  }

  void Error(const std::string& path, const std::string& reason) {
    if (ok_ && std::fflush(target_) != 0) Broken(errno);
    // A reason may name a file too.
    std::fprintf(stderr, "marrowick: %s: %s\n", Printable(path).c_str(), Printable(reason).c_str());
    failed_ = true;
  }

  void Put(const std::string& text) {
    if (options_.html) {
      // The page's data opens with the names of its values.
      Write(",\n  ");
    } else if (options_.json) {
      Write(first_ ? "\n  " : ",\n  ");
    } else if (block_ && !first_) {
      Write("\n");
    }
    Write(text);
    first_ = false;
  }

  // A file named on the command line: every value.
  void Shown(const std::string& path, const FileValues& file) {
    block_ = !options_.html;
    Put(options_.html ? PageRow(Printable(path), Link(path), file)
                      : options_.json ? JsonObject(path, file) : Block(path, file));
  }

  // A file found in a listing.
  Record Listed(const std::string& path, const FileValues& file) const {
    const KeyedValue* start = file.Find(kRecordingTimeKey);
    return {path, start != nullptr, start != nullptr ? start->value->number : 0, file.size,
            options_.html   ? PageRow(Printable(path), Link(path), file)
            : options_.json ? JsonObject(path, file)
                            : Line(path, file)};
  }

  void PutListed(const Record& record) { PutLine(record.text); }

  void PutLine(const std::string& text) {
    block_ = false;
    Put(text);
  }

 private:
  void Write(const std::string& text) {
    if (ok_ && std::fwrite(text.data(), 1, text.size(), target_) != text.size()) Broken(errno);
  }

  // The page's link to `path`, a file at or below the root given.
  std::string Link(const std::string& path) const {
    if (absoluteRoot_.empty() || path.compare(0, root_.size(), root_) != 0) return {};
    std::string rest = path.substr(root_.size());
    while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    return RelativeLink(pageFolder_, absoluteRoot_ + (rest.empty() ? "" : "/" + rest));
  }

  void Broken(int error) {
    ok_ = false;
    std::fprintf(stderr, "marrowick: cannot write the output: %s\n", std::strerror(error));
  }

  // What the scrambling means to an owner who keeps a copy.
  static std::string ScramblingInWords(const std::string& scrambling) {
    if (scrambling == "free") return "free: not scrambled";
    if (scrambling == "descrambled") return "descrambled: plays on a PC";
    if (scrambling == "scrambled") return "scrambled: a PC cannot play it";
    return "partly scrambled: a PC cannot play all of it";
  }

  static std::string Field(const FileValues& file, const PropertyKey& key) {
    const KeyedValue* value = file.Find(key);
    return value == nullptr ? "-" : Printable(DisplayValue(*value));
  }

  static std::string Line(const std::string& path, const FileValues& file) {
    return Field(file, kRecordingTimeKey) + "\t" + Field(file, kStationNameKey) + "\t" + Field(file, kTitleKey) +
           "\t" + Field(file, kDurationKey) + "\t" + (file.size < 0 ? "-" : std::to_string(file.size)) + "\t" +
           Printable(path) + "\n";
  }

  static std::string Block(const std::string& path, const FileValues& file) {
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
  static std::string JsonObject(const std::string& path, const FileValues& file) {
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

  const Options& options_;
  std::FILE* target_;
  std::string nonce_;
  std::string pageFolder_, root_, absoluteRoot_;
  bool first_ = true;
  bool block_ = true;
  bool failed_ = false;
  bool ok_ = true;
};

// What a listing line shows; JSON shows every value.
const PropertyKey* const kListed[] = {&kRecordingTimeKey, &kStationNameKey, &kTitleKey, &kDurationKey};

void List(const std::string& folder, const Options& options, Output& out) {
  std::vector<Record> records;
  const std::span<const PropertyKey* const> keys =
      options.json || options.html ? std::span<const PropertyKey* const>() : kListed;
  {
    // A file as the listing prints it: made on the thread that read it.
    struct Listing {
      std::string path;
      std::string error;
      Record record;
    };
    ReadAhead<Listing> reads(
        options.threads, options.mostThreads,
        [&](const std::string& path, int in, const char* name) {
          FileValues file;
          Listing listing{path, ReadFileValues(name, file, keys, in), {}};
          if (listing.error.empty()) listing.record = out.Listed(path, file);
          return listing;
        },
        [&](Listing& listing) {
          if (!out.ok()) return;
          if (!listing.error.empty()) {
            out.Error(listing.path, listing.error);
          } else if (options.sort == Sort::None) {
            out.PutListed(listing.record);
          } else {
            records.push_back(std::move(listing.record));
          }
        });
    Walk(
        folder, options.walk,
        [&](const std::string& path, int in, std::uint64_t folderNumber, const char* name) {
          reads.Add(path, in, folderNumber, name);
          return out.ok();
        },
        [&](const std::string& path, const std::string& reason) { out.Error(path, reason); },
        [&] { reads.Release(); });
  }
  if (options.sort == Sort::None) return;
  std::stable_sort(records.begin(), records.end(), [&](const Record& a, const Record& b) {
    switch (options.sort) {
      case Sort::Date:
        // Files with a date first, earliest first; then by name.
        if (a.hasDate != b.hasDate) return a.hasDate;
        if (a.date != b.date) return a.date < b.date;
        break;
      case Sort::Size:
        if (a.size != b.size) return a.size < b.size;
        break;
      default:
        break;
    }
    return a.path < b.path;
  });
  for (const auto& record : records) {
    if (!out.ok()) return;
    out.PutListed(record);
  }
}

// Set by SIGINT, SIGTERM and SIGHUP while sidecars are written: the file at
// hand is finished, whole, and no other is begun.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void Interrupt(int) { interrupted = true; }

// The folder of `path` and its last component.
std::pair<std::string, std::string> Split(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The sidecars of a run: one line for each, on standard output in the
// order of the listing, failures on standard error, and a summary.
class Sidecars {
 public:
  struct Line {
    std::string path;    // the recording's, as shown
    bool skipped = false;  // no recording, or the run was interrupted
    std::string error;   // why the recording could not be read
    std::string nfoPath;
    NfoOutcome outcome{NfoAction::Failed, {}};
  };

  Sidecars(const Options& options, Output& out) : options_(options), out_(out) {}

  // The sidecar of `name` in the open folder `folder`, made and written on
  // the thread that read it. A later receiver's .inf alone has none, and
  // other kinds have none.
  static Line Make(const std::string& path, int folder, const char* name, bool dryRun) {
    Line line;
    line.path = path;
    if (interrupted || !IsRecordingsOwnFile(name)) {
      line.skipped = true;
      return line;
    }
    FileValues file;
    line.error = ReadFileValues(name, file, {}, folder);
    if (!line.error.empty()) return line;
    const std::string nfo = NfoName(name);
    line.nfoPath = path.substr(0, path.size() - std::strlen(name)) + nfo;
    line.outcome = WriteNfo(folder, nfo, NfoContent(file), dryRun);
    return line;
  }

  void Put(const Line& line) {
    if (line.skipped || !out_.ok()) return;
    if (!line.error.empty()) return out_.Error(line.path, line.error);
    ++counts_[static_cast<int>(line.outcome.action)];
    if (line.outcome.action == NfoAction::Failed) return out_.Error(line.nfoPath, line.outcome.reason);
    static const char* const kDone[] = {"wrote", "replaced", "unchanged", "left"};
    static const char* const kPlanned[] = {"would write", "would replace", "unchanged", "would leave"};
    const char* verb = (options_.dryRun ? kPlanned : kDone)[static_cast<int>(line.outcome.action)];
    out_.PutLine(std::string(verb) + " " + Printable(line.nfoPath) +
                 (line.outcome.reason.empty() ? "" : ": " + Printable(line.outcome.reason)) + "\n");
  }

  // A recording named on the command line.
  void One(const std::string& path) {
    const auto [folder, name] = Split(path);
    if (!IsRecordingsOwnFile(name)) {
      return out_.Error(path, "no recording's own file: it gets no sidecar");
    }
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return out_.Error(path, std::strerror(errno));
    const Line line = Make(path, fd, name.c_str(), options_.dryRun);
    close(fd);
    Put(line);
  }

  void Summary() {
    if (!out_.ok()) return;
    const auto n = [&](NfoAction action) { return std::to_string(counts_[static_cast<int>(action)]); };
    out_.PutLine(options_.dryRun ? "dry run, nothing written: " + n(NfoAction::Written) + " to write, " +
                                       n(NfoAction::Replaced) + " to replace, " + n(NfoAction::Unchanged) +
                                       " unchanged, " + n(NfoAction::Left) + " to leave, " + n(NfoAction::Failed) +
                                       " failed\n"
                                 : n(NfoAction::Written) + " written, " + n(NfoAction::Replaced) + " replaced, " +
                                       n(NfoAction::Unchanged) + " unchanged, " + n(NfoAction::Left) + " left, " +
                                       n(NfoAction::Failed) + " failed\n");
  }

 private:
  const Options& options_;
  Output& out_;
  int counts_[5] = {};
};

void WriteSidecars(const std::string& folder, const Options& options, Output& out, Sidecars& sidecars) {
  ReadAhead<Sidecars::Line> reads(
      options.threads, options.mostThreads,
      [&](const std::string& path, int in, const char* name) { return Sidecars::Make(path, in, name, options.dryRun); },
      [&](Sidecars::Line& line) { sidecars.Put(line); });
  Walk(
      folder, options.walk,
      [&](const std::string& path, int in, std::uint64_t folderNumber, const char* name) {
        reads.Add(path, in, folderNumber, name);
        return out.ok() && !interrupted;
      },
      [&](const std::string& path, const std::string& reason) { out.Error(path, reason); },
      [&] { reads.Release(); });
}

int Usage(const std::string& problem) {
  std::fprintf(stderr,
               "marrowick: %s\nusage: marrowick [-r] [--follow] [--sort name|date|size] [-j N] [--json] PATH...\n"
               "       marrowick --write-nfo [--dry-run] [-r] [--follow] [-j N] PATH...\n"
               "       marrowick --html [-o FILE] [-r] [--follow] [--sort name|date|size] [-j N] PATH...\n",
               Printable(problem).c_str());
  return 2;
}

}  // namespace

// The absolute path of `path` as the kernel resolves it, or empty.
std::string Absolute(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string absolute(resolved);
  std::free(resolved);
  return absolute;
}

// Each PATH in turn: a folder listed, a file shown. On a page, the links
// lead from `pageFolder`.
void ShowPaths(const Options& options, Output& out, const std::string& pageFolder = {}) {
  for (const auto& path : options.paths) {
    if (!out.ok()) break;
    struct stat status;
    const bool folder = stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    if (options.html) {
      const std::string root = folder ? path : Split(path).first;
      out.LinkFrom(pageFolder, root, Absolute(root));
    }
    if (folder) {
      List(path, options, out);
      continue;
    }
    FileValues file;
    const std::string error = ReadFileValues(path, file);
    if (!error.empty()) {
      out.Error(path, error);
    } else {
      out.Shown(path, file);
    }
  }
}

// The archive page, to standard output or, with -o, to a file written whole
// in place of one that this command wrote before (never of another's).
int WritePage(const Options& options) {
  std::FILE* target = stdout;
  std::optional<WholeFile> page;
  int folder = -1;
  bool replace = false;
  std::string pageFolder = Absolute(".");
  if (!options.output.empty()) {
    const auto [where, name] = Split(options.output);
    folder = open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    auto refuse = [&](const std::string& why) {
      std::fprintf(stderr, "marrowick: %s: %s\n", Printable(options.output).c_str(), why.c_str());
      if (folder >= 0) close(folder);
      return 1;
    };
    if (folder < 0) return refuse(std::strerror(errno));
    struct stat status;
    if (fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
      if (!S_ISREG(status.st_mode)) return refuse("not a regular file: left as it is");
      const int existing = openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      std::string start(4096, '\0');
      const ssize_t got = existing < 0 ? -1 : read(existing, start.data(), start.size());
      if (existing >= 0) close(existing);
      start.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
      if (!IsOurPage(start)) return refuse("not written by marrowick: left as it is");
      replace = true;
    } else if (errno != ENOENT) {
      return refuse(std::strerror(errno));
    }
    page.emplace(folder, name);
    const int fd = page->Open();
    const int copy = fd < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 0);
    target = copy < 0 ? nullptr : fdopen(copy, "w");
    if (target == nullptr) return refuse(std::string("cannot be written: ") + std::strerror(errno));
    pageFolder = Absolute(where);
  }
  Output out(options, target);
  ShowPaths(options, out, pageFolder);
  out.Finish();
  if (page && out.ok() && !page->Commit(replace)) {
    std::fprintf(stderr, "marrowick: %s: cannot be written: %s\n", Printable(options.output).c_str(),
                 std::strerror(errno));
    close(folder);
    return 1;
  }
  if (folder >= 0) close(folder);
  return out.failed() ? 1 : 0;
}

static int Run(int argc, char** argv) {
  Options options;
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (optionsEnd || arg.empty() || arg[0] != '-' || arg == "-") {
      options.paths.push_back(arg);
    } else if (arg == "--") {
      optionsEnd = true;
    } else if (arg == "--version") {
      std::printf("marrowick %s\n", MARROWICK_VERSION);
      return std::fflush(stdout) == 0 ? 0 : 1;
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (arg == "-r" || arg == "--recursive") {
      options.walk.recursive = true;
    } else if (arg == "--follow") {
      options.walk.follow = true;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--html") {
      options.html = true;
    } else if (arg == "-o" || arg == "--output" || arg.rfind("--output=", 0) == 0) {
      if (arg.rfind("--output=", 0) == 0) {
        options.output = arg.substr(9);
      } else {
        if (i + 1 >= argc) return Usage(arg + " needs a file name");
        options.output = argv[++i];
      }
      if (options.output.empty()) return Usage(arg + " needs a file name");
    } else if (arg == "--write-nfo") {
      options.writeNfo = true;
    } else if (arg == "--dry-run") {
      options.dryRun = true;
    } else if (arg == "-j" || arg == "--threads" || arg.rfind("--threads=", 0) == 0) {
      std::string count;
      if (arg.rfind("--threads=", 0) == 0) {
        count = arg.substr(10);
      } else {
        if (i + 1 >= argc) return Usage(arg + " needs a number of threads");
        count = argv[++i];
      }
      // Digits alone: strtoul would take a sign or blanks, and wrap.
      const bool digits = !count.empty() && count.size() <= 3 && count.find_first_not_of("0123456789") == std::string::npos;
      const unsigned long threads = digits ? std::strtoul(count.c_str(), nullptr, 10) : 0;
      if (threads < 1 || threads > 256) return Usage("--threads takes a number from 1 to 256, not \"" + count + "\"");
      options.threads = options.mostThreads = static_cast<unsigned>(threads);
    } else if (arg == "--sort" || arg.rfind("--sort=", 0) == 0) {
      std::string key;
      if (arg == "--sort") {
        if (i + 1 >= argc) return Usage("--sort needs name, date or size");
        key = argv[++i];
      } else {
        key = arg.substr(7);
      }
      if (key == "name") {
        options.sort = Sort::Name;
      } else if (key == "date") {
        options.sort = Sort::Date;
      } else if (key == "size") {
        options.sort = Sort::Size;
      } else {
        return Usage("--sort takes name, date or size, not \"" + key + "\"");
      }
    } else {
      return Usage("unknown option " + arg);
    }
  }
  if (options.paths.empty()) return Usage("no PATH given");
  if (options.dryRun && !options.writeNfo) return Usage("--dry-run goes with --write-nfo");
  if (!options.output.empty() && !options.html) return Usage("-o goes with --html");
  if (options.html && (options.json || options.writeNfo)) return Usage("--html takes neither --json nor --write-nfo");
  if (options.html) return WritePage(options);
  if (options.writeNfo && (options.json || options.sort != Sort::None)) {
    return Usage("--write-nfo takes neither --json nor --sort");
  }

  Output out(options);
  if (options.writeNfo) {
    struct sigaction action{};
    action.sa_handler = Interrupt;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    Sidecars sidecars(options, out);
    for (const auto& path : options.paths) {
      if (!out.ok() || interrupted) break;
      struct stat status;
      if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        WriteSidecars(path, options, out, sidecars);
      } else {
        sidecars.One(path);
      }
    }
    sidecars.Summary();
    if (interrupted) {
      out.Error("--write-nfo", "interrupted: every sidecar written is whole, and none was begun after it");
      out.Finish();
      return 130;
    }
    out.Finish();
    return out.failed() ? 1 : 0;
  }
  ShowPaths(options, out);
  out.Finish();
  return out.failed() ? 1 : 0;
}

// Running out of memory, or of threads, is said and fails the command; it
// never aborts it.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("marrowick: out of memory\n", stderr);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "marrowick: %s\n", Printable(failure.what()).c_str());
  }
  return 1;
}
