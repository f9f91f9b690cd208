/*
 * Turns the command line into Options and refuses what does not fit together. ReadOptions first
 * loops over getopt_long, storing each value and checking it alone; then it collects the paths and
 * checks the combinations, which must wait because options may come in any order. Modes come from
 * one table, kModes, which supplies their long options, their codes and their names in messages.
 * Each refusal goes through Usage, whose 2 is handed back as the exit status. The parser keeps its
 * state in getopt's globals, so two calls must not run at once.
 */
#include "tool/options.h"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "marrowick_version.h"
#include "tool/format.h"
#include "tool/help_text.h"
#include "tool/system.h"

namespace mw::tool {

namespace {

void Help() { PutText(stdout, kHelpText.data(), kHelpText.size()); }

// Codes start at 256, above any character, so an option with only a long name cannot collide with
// a letter such as 'r'. kFirstMode must stay last, since the modes take the codes from it upwards.
enum Long : int { kFollow = 256, kSort, kDryRun, kVersion, kFormat, kInto, kJournal, kFirstMode };

// The option of each mode but text, the default.
struct ModeOption {
  Mode mode;
  const char* name;
};
// A row's place is its option's code: "html" at index 2 gets kFirstMode + 2, and ReadOptions
// subtracts kFirstMode to find the row again. A new row therefore needs no case of its own in the
// switch.
const ModeOption kModes[] = {
    {Mode::Json, "json"},          {Mode::Csv, "csv"},           {Mode::Page, "html"},
    {Mode::Sidecars, "write-nfo"}, {Mode::Thumbnail, "thumbnail"}, {Mode::Rename, "rename"},
    {Mode::Undo, "undo"},          {Mode::CacheThumbnails, "cache-thumbnails"},
    {Mode::FileMetaData, "kfilemetadata"}};

const char* OptionOf(Mode mode) {
  for (const ModeOption& option : kModes) {
    if (option.mode == mode) return option.name;
  }
  // Reached for Mode::Text, which has no option and so no row.
  return "";
}

// The long options: the fixed ones, then one for each mode.
std::vector<option> LongOptions() {
  // A null flag pointer makes getopt_long return the last field. Long names with a short form give
  // its letter, so one case serves both, as with --threads and -j.
  std::vector<option> options = {
      {"recursive", no_argument, nullptr, 'r'},    {"follow", no_argument, nullptr, kFollow},
      {"sort", required_argument, nullptr, kSort}, {"threads", required_argument, nullptr, 'j'},
      {"output", required_argument, nullptr, 'o'}, {"dry-run", no_argument, nullptr, kDryRun},
      {"help", no_argument, nullptr, 'h'},         {"version", no_argument, nullptr, kVersion},
      {"size", required_argument, nullptr, 's'},   {"format", required_argument, nullptr, kFormat},
      {"into", required_argument, nullptr, kInto}, {"journal", required_argument, nullptr, kJournal},
  };
  for (std::size_t i = 0; i < std::size(kModes); ++i) {
    options.push_back({kModes[i].name, no_argument, nullptr, kFirstMode + static_cast<int>(i)});
  }
  // getopt_long finds the end of the table by this entry of zeros.
  options.push_back({nullptr, 0, nullptr, 0});
  return options;
}

// What an option that lacks its value needs.
std::string Needs(int option) {
  switch (option) {
    case 'j':
      return "-j needs a number of threads";
    case 'o':
      return "-o needs a file name";
    case 's':
      return "-s needs a size in pixels";
    case kFormat:
      return "--format needs a format of names";
    case kInto:
      return "--into needs a folder";
    case kJournal:
      return "--journal needs a file name";
    // --sort is the one remaining option that requires a value. Another such option needs its own
    // case here, or its message would speak of --sort.
    default:
      return "--sort needs name, date or size";
  }
}

}  // namespace

int Usage(const std::string& problem) {
  std::string usage = "marrowick: " + Printable(problem) + "\n";
  // The seven blanks are as wide as "usage: ", which lines up the later forms under the first.
  for (std::size_t i = 0; i < std::size(kSynopsis); ++i) usage += std::string(i == 0 ? "usage: " : "       ") + kSynopsis[i] + "\n";
  Say(usage);
  return 2;
}

// Values are stored as they are read, so after any result but -1 `options` may be half filled and
// is not to be used.
int ReadOptions(int argc, char** argv, Options& options) {
  const std::vector<option> longOptions = LongOptions();
  // The format has a default that is not empty, so its text cannot tell whether --format was
  // given, as it can for --into and --journal.
  bool formatGiven = false;
  // getopt's own messages are turned off because Usage reports the problem.
  opterr = 0;
  optind = 1;
  for (;;) {
    // The leading colon makes a missing value come back as ':' and not as '?', so it can be told
    // from an unknown option.
    const int option = getopt_long(argc, argv, ":rj:o:s:h", longOptions.data(), nullptr);
    if (option == -1) break;
    switch (option) {
      case 'r':
        options.walk.recursive = true;
        break;
      case kFollow:
        options.walk.follow = true;
        break;
      case kDryRun:
        options.dryRun = true;
        break;
      case 'h':
        Help();
        return 0;
      case kVersion:
        std::printf("marrowick %s\n", MARROWICK_VERSION);
        // The text may still sit in the buffer, so the flush is what shows a failed write and
        // turns it into status 1.
        return std::fflush(stdout) == 0 ? 0 : 1;
      case 'o':
        options.output = optarg;
        if (options.output.empty()) return Usage("-o needs a file name");
        break;
      case kFormat:
        options.format = optarg;
        formatGiven = true;
        break;
      case kInto:
        options.into = optarg;
        if (options.into.empty()) return Usage("--into needs a folder");
        break;
      case kJournal:
        options.journal = optarg;
        if (options.journal.empty()) return Usage("--journal needs a file name");
        break;
      case 's': {
        const std::string size = optarg;
        // Four digits at most keep std::stoi from throwing, on empty text or on overflow. Anything
        // else becomes 0 and is refused below together with a real 0: "12px" and "0" end the same
        // way.
        const bool digits = !size.empty() && size.size() <= 4 && size.find_first_not_of("0123456789") == std::string::npos;
        options.thumbnailSize = digits ? std::stoi(size) : 0;
        if (options.thumbnailSize < 1) return Usage("-s takes a size in pixels from 1 to 9999, not \"" + size + "\"");
        break;
      }
      case 'j': {
        const std::string count = optarg;
        // Digits alone: strtoul would take a sign or blanks, and wrap.
        const bool digits =
            !count.empty() && count.size() <= 3 && count.find_first_not_of("0123456789") == std::string::npos;
        const unsigned long threads = digits ? std::strtoul(count.c_str(), nullptr, 10) : 0;
        // Three digits still allow 999, so the upper bound needs its own test.
        if (threads < 1 || threads > 256) return Usage("--threads takes a number from 1 to 256, not \"" + count + "\"");
        options.threads = options.mostThreads = static_cast<unsigned>(threads);
        options.threadsGiven = true;
        break;
      }
      case kSort: {
        const std::string key = optarg;
        if (key == "name") {
          options.sort = Sort::Name;
        } else if (key == "date") {
          options.sort = Sort::Date;
        } else if (key == "size") {
          options.sort = Sort::Size;
        } else {
          return Usage("--sort takes name, date or size, not \"" + key + "\"");
        }
        break;
      }
      case ':':
        return Usage(Needs(optopt));
      default:
        // The modes' codes are computed from the table and so have no case labels. What falls
        // outside their range is an option getopt_long did not accept.
        if (option >= kFirstMode && option < kFirstMode + static_cast<int>(std::size(kModes))) {
          const Mode mode = kModes[option - kFirstMode].mode;
          // Text means that no mode was chosen yet. Repeating the same mode is allowed, while
          // --json followed by --csv is refused with both names.
          if (options.mode != Mode::Text && options.mode != mode) {
            return Usage(std::string("--") + OptionOf(options.mode) + " and --" + OptionOf(mode) +
                         " exclude each other");
          }
          options.mode = mode;
          break;
        }
        // An unknown letter is left in optopt. For an unknown long name optopt is 0, and the word
        // just passed, argv[optind - 1], is shown instead.
        return Usage(std::string("unknown option ") + (optopt != 0 ? std::string("-") + static_cast<char>(optopt)
                                                                    : std::string(argv[optind - 1])));
    }
  }
  // What is left from optind on is no option, including words after "--" that begin with a dash.
  for (int i = optind; i < argc; ++i) options.paths.push_back(argv[i]);
  // Set after the loop, when -j has had its say: with -j 1 no folders are read ahead.
  options.walk.foldersAhead = options.threads > 1;
  // Its request comes on standard input.
  if (options.mode == Mode::FileMetaData) return options.paths.empty() ? -1 : Usage("--kfilemetadata takes no PATH");
  if (options.paths.empty()) return Usage("no PATH given");
  if (options.dryRun && options.mode != Mode::Sidecars && options.mode != Mode::Rename) {
    return Usage("--dry-run goes with --write-nfo or --rename");
  }
  if ((formatGiven || !options.into.empty() || !options.journal.empty()) && options.mode != Mode::Rename) {
    return Usage("--format, --into and --journal go with --rename");
  }
  if ((options.mode == Mode::Rename || options.mode == Mode::Undo) && options.sort != Sort::None) {
    return Usage(std::string("--") + OptionOf(options.mode) + " takes no --sort");
  }
  // The single path is the journal here, not a recording, so the options for walking folders have
  // no meaning.
  if (options.mode == Mode::Undo && (options.paths.size() != 1 || options.walk.recursive || options.walk.follow)) {
    return Usage("--undo takes one journal");
  }
  if (!options.output.empty() && options.mode != Mode::Page) return Usage("-o goes with --html");
  if ((options.mode == Mode::Sidecars || options.mode == Mode::CacheThumbnails) && options.sort != Sort::None) {
    return Usage(std::string("--") + OptionOf(options.mode) + " takes no --sort");
  }
  if (options.thumbnailSize != 196 && options.mode != Mode::Thumbnail) return Usage("-s goes with --thumbnail");
  // In this mode `paths` holds the input first and the output second, so the exact count matters:
  // a third path would have no role.
  if (options.mode == Mode::Thumbnail && (options.paths.size() != 2 || options.walk.recursive ||
                                          options.sort != Sort::None)) {
    return Usage("--thumbnail takes one recording and the PNG to write (- for standard output)");
  }
  return -1;
}

}  // namespace mw::tool
