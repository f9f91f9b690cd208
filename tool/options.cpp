#include "tool/options.h"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "marrowick_version.h"
#include "tool/format.h"

namespace mw::tool {

namespace {

// The forms of the command, for --help and for every wrong command line.
const char* const kSynopsis[] = {
    "marrowick [-r] [--follow] [--sort name|date|size] [-j N] [--json] PATH...",
    "marrowick --write-nfo [--dry-run] [-r] [--follow] [-j N] PATH...",
    "marrowick --html [-o FILE] [-r] [--follow] [--sort name|date|size] [-j N] PATH...",
};

const char kHelpHead[] =
    "NAME\n"
    "    marrowick - show the metadata of PVR recordings, applications and firmware patches\n"
    "\n"
    "SYNOPSIS\n"
;

const char kHelpRest[] =
    "\n"
    "DESCRIPTION\n"
    "    Reads the fixed-size header at the start of each recording (.rec),\n"
    "    application (.tap) and firmware patch (.tfp), or the named sections of\n"
    "    a later receiver's application (an ELF file), and shows the values that\n"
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
    "        a listing starts with one thread per CPU it may run on (4 to 12)\n"
    "        and adds more, up to 64, while they mostly wait; with -r, a few\n"
    "        more open and read the subfolders that come next. The files in\n"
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
    "        at the end), with the links relative to FILE's folder as given; a\n"
    "        FILE that this command did not write, also one saved there while\n"
    "        the page was written, is left as it is, and a signal leaves nothing\n"
    "        behind. Without it the page goes to standard output, linked from the\n"
    "        working folder.\n"
    "    --write-nfo\n"
    "        Write beside each recording NAME.rec (of either generation) the\n"
    "        sidecar NAME.nfo that Kodi, Jellyfin and Emby read: its title, short\n"
    "        text, description, length, broadcast date and station. Nothing else\n"
    "        is written: no recording, .inf or other program's file is touched.\n"
    "        A sidecar that this command did not write, or one that is a link\n"
    "        or no regular file, is left and named; its own is replaced only when\n"
    "        its content would change, whole (written beside it, flushed, then\n"
    "        renamed). Recordings that would share one (x.rec and x.REC) get\n"
    "        none. One line per sidecar written or left, then a summary.\n"
    "        Ctrl-C, SIGTERM, SIGHUP and a closed pipe finish the sidecar at\n"
    "        hand and begin no other. Deleting the sidecars undoes it.\n"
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
    "    wrong command line; 128 and the signal's number for --write-nfo\n"
    "    stopped by a signal.\n"
    "\n"
    "EXAMPLES\n"
    "    marrowick -r --sort date /srv/recordings\n"
    "    marrowick --json film.rec | jq '.[0].properties[\"System.Title\"]'\n";

void Help() {
  std::string help = kHelpHead;
  for (const char* form : kSynopsis) help += std::string("    ") + form + "\n";
  std::fputs((help + kHelpRest).c_str(), stdout);
}

enum Long : int { kFollow = 256, kSort, kJson, kHtml, kWriteNfo, kDryRun, kVersion };

const option kLongOptions[] = {
    {"recursive", no_argument, nullptr, 'r'},    {"follow", no_argument, nullptr, kFollow},
    {"sort", required_argument, nullptr, kSort}, {"threads", required_argument, nullptr, 'j'},
    {"json", no_argument, nullptr, kJson},       {"html", no_argument, nullptr, kHtml},
    {"output", required_argument, nullptr, 'o'}, {"write-nfo", no_argument, nullptr, kWriteNfo},
    {"dry-run", no_argument, nullptr, kDryRun},  {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion}, {nullptr, 0, nullptr, 0},
};

// What an option that lacks its value needs.
std::string Needs(int option) {
  switch (option) {
    case 'j':
      return "-j needs a number of threads";
    case 'o':
      return "-o needs a file name";
    default:
      return "--sort needs name, date or size";
  }
}

}  // namespace

int Usage(const std::string& problem) {
  std::string usage = "marrowick: " + Printable(problem) + "\n";
  for (std::size_t i = 0; i < std::size(kSynopsis); ++i) usage += std::string(i == 0 ? "usage: " : "       ") + kSynopsis[i] + "\n";
  std::fputs(usage.c_str(), stderr);
  return 2;
}

int ReadOptions(int argc, char** argv, Options& options) {
  opterr = 0;
  optind = 1;
  for (;;) {
    const int option = getopt_long(argc, argv, ":rj:o:h", kLongOptions, nullptr);
    if (option == -1) break;
    switch (option) {
      case 'r':
        options.walk.recursive = true;
        break;
      case kFollow:
        options.walk.follow = true;
        break;
      case kJson:
        options.json = true;
        break;
      case kHtml:
        options.html = true;
        break;
      case kWriteNfo:
        options.writeNfo = true;
        break;
      case kDryRun:
        options.dryRun = true;
        break;
      case 'h':
        Help();
        return 0;
      case kVersion:
        std::printf("marrowick %s\n", MARROWICK_VERSION);
        return std::fflush(stdout) == 0 ? 0 : 1;
      case 'o':
        options.output = optarg;
        if (options.output.empty()) return Usage("-o needs a file name");
        break;
      case 'j': {
        const std::string count = optarg;
        // Digits alone: strtoul would take a sign or blanks, and wrap.
        const bool digits =
            !count.empty() && count.size() <= 3 && count.find_first_not_of("0123456789") == std::string::npos;
        const unsigned long threads = digits ? std::strtoul(count.c_str(), nullptr, 10) : 0;
        if (threads < 1 || threads > 256) return Usage("--threads takes a number from 1 to 256, not \"" + count + "\"");
        options.threads = options.mostThreads = static_cast<unsigned>(threads);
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
        return Usage(std::string("unknown option ") + (optopt != 0 ? std::string("-") + static_cast<char>(optopt)
                                                                    : std::string(argv[optind - 1])));
    }
  }
  for (int i = optind; i < argc; ++i) options.paths.push_back(argv[i]);
  options.walk.readAhead = options.threads > 1;
  if (options.paths.empty()) return Usage("no PATH given");
  if (options.dryRun && !options.writeNfo) return Usage("--dry-run goes with --write-nfo");
  if (!options.output.empty() && !options.html) return Usage("-o goes with --html");
  if (options.html && (options.json || options.writeNfo)) return Usage("--html takes neither --json nor --write-nfo");
  if (options.writeNfo && (options.json || options.sort != Sort::None)) {
    return Usage("--write-nfo takes neither --json nor --sort");
  }
  return -1;
}

}  // namespace mw::tool
