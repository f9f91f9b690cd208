// marrowick: the metadata of PVR recordings, applications and firmware
// patches, as the Windows property handler gives it, for Linux and NAS boxes.

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "marrowick_version.h"
#include "tool/file_values.h"
#include "tool/format.h"
#include "tool/walk.h"

namespace {

using namespace mw;
using namespace mw::tool;

const char kHelp[] =
    "NAME\n"
    "    marrowick - show the metadata of PVR recordings, applications and firmware patches\n"
    "\n"
    "SYNOPSIS\n"
    "    marrowick [-r] [--follow] [--sort name|date|size] [--json] PATH...\n"
    "\n"
    "DESCRIPTION\n"
    "    Reads the fixed-size header at the start of each recording (.rec),\n"
    "    application (.tap) and firmware patch (.tfp) and shows the values that\n"
    "    the Windows property handler shows for it in Explorer, by the same\n"
    "    names. It opens files for reading only and never writes to them.\n"
    "\n"
    "    A FILE is shown with every value it has, one a line. A FOLDER is listed,\n"
    "    one line per file of a known kind: the broadcast date and time, the\n"
    "    station, the title, the duration, the size in bytes and the path,\n"
    "    separated by tabs (\"-\" where a file has no such value). Files of other\n"
    "    kinds are passed over in listings. Texts are UTF-8; times are local.\n"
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
    "    --json\n"
    "        One JSON document: an array with an object per file shown, its\n"
    "        \"path\", \"kind\", \"size\" and \"properties\", values in natural\n"
    "        units: durations in seconds, bit rates in bit/s, times in ISO 8601\n"
    "        with their offset.\n"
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

class Output {
 public:
  explicit Output(const Options& options) : options_(options) {
    if (options_.json) std::fputs("[", stdout);
  }
  ~Output() {
    if (options_.json) std::fputs(first_ ? "]\n" : "\n]\n", stdout);
  }
  bool failed() const { return failed_; }

  void Error(const std::string& path, const std::string& reason) {
    std::fflush(stdout);
    std::fprintf(stderr, "marrowick: %s: %s\n", path.c_str(), reason.c_str());
    failed_ = true;
  }

  void Put(const std::string& text) {
    if (options_.json) {
      std::fputs(first_ ? "\n  " : ",\n  ", stdout);
      std::fputs(text.c_str(), stdout);
    } else {
      if (block_ && !first_) std::fputs("\n", stdout);
      std::fputs(text.c_str(), stdout);
    }
    first_ = false;
  }

  // A file named on the command line: every value.
  void Shown(const std::string& path, const FileValues& file) {
    block_ = true;
    Put(options_.json ? JsonObject(path, file) : Block(path, file));
  }

  // A file found in a listing.
  Record Listed(const std::string& path, const FileValues& file) const {
    const KeyedValue* start = file.Find(kRecordingTimeKey);
    return {path, start != nullptr, start != nullptr ? start->value->number : 0, file.size,
            options_.json ? JsonObject(path, file) : Line(path, file)};
  }

  void PutListed(const Record& record) {
    block_ = false;
    Put(record.text);
  }

 private:
  static std::string Field(const FileValues& file, const PropertyKey& key) {
    const KeyedValue* value = file.Find(key);
    if (value == nullptr) return "-";
    std::string text = DisplayValue(*value);
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    return text;
  }

  static std::string Line(const std::string& path, const FileValues& file) {
    return Field(file, kRecordingTimeKey) + "\t" + Field(file, kStationNameKey) + "\t" + Field(file, kTitleKey) +
           "\t" + Field(file, kDurationKey) + "\t" + std::to_string(file.size) + "\t" + path + "\n";
  }

  static std::string Block(const std::string& path, const FileValues& file) {
    std::size_t width = 14;
    for (const auto& value : file.values) width = std::max(width, std::strlen(value.key->name));
    std::string text = path + "\n";
    for (const auto& value : file.values) {
      std::string name = value.key->name;
      name.resize(width, ' ');
      std::string shown;
      for (const char c : DisplayValue(value)) {
        shown += c;
        if (c == '\n') shown += std::string(width + 3, ' ');
      }
      text += "  " + name + " " + shown + "\n";
    }
    return text;
  }

  static std::string JsonObject(const std::string& path, const FileValues& file) {
    std::string text = "{\"path\": " + JsonString(path) + ", \"kind\": " + JsonString(file.kind) +
                       ", \"size\": " + std::to_string(file.size) + ", \"properties\": {";
    for (std::size_t i = 0; i < file.values.size(); ++i) {
      text += (i ? ", " : "") + JsonString(file.values[i].key->name) + ": " + JsonValue(file.values[i]);
    }
    return text + "}}";
  }

  const Options& options_;
  bool first_ = true;
  bool block_ = true;
  bool failed_ = false;
};

// What a listing line shows; JSON shows every value.
const PropertyKey* const kListed[] = {&kRecordingTimeKey, &kStationNameKey, &kTitleKey, &kDurationKey};

void List(const std::string& folder, const Options& options, Output& out) {
  std::vector<Record> records;
  const std::span<const PropertyKey* const> keys = options.json ? std::span<const PropertyKey* const>() : kListed;
  Walk(
      folder, options.walk,
      [&](const std::string& path, const char* name) {
        FileValues file;
        const std::string error = ReadFileValues(name, file, keys);
        if (!error.empty()) {
          out.Error(path, error);
          return;
        }
        if (options.sort == Sort::None) {
          out.PutListed(out.Listed(path, file));
        } else {
          records.push_back(out.Listed(path, file));
        }
      },
      [&](const std::string& path, const std::string& reason) { out.Error(path, reason); });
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
  for (const auto& record : records) out.PutListed(record);
}

int Usage(const std::string& problem) {
  std::fprintf(stderr, "marrowick: %s\nusage: marrowick [-r] [--follow] [--sort name|date|size] [--json] PATH...\n",
               problem.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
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

  bool failed = false;
  {
    Output out(options);
    for (const auto& path : options.paths) {
      struct stat status;
      if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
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
    failed = out.failed();
  }
  return failed ? 1 : 0;
}
