#pragma once

#include <string>
#include <vector>

#include "tool/read_pace.h"
#include "tool/walk.h"

namespace mw::tool {

enum class Sort { None, Name, Date, Size };

// What the command does: text for a person, one JSON document, CSV for
// spreadsheets, the archive page, the media servers' sidecars, a later
// receiver's recording as a picture, the user's thumbnail cache filled, an
// answer to KFileMetaData; or it renames recordings, or undoes that.
enum class Mode { Text, Json, Csv, Page, Sidecars, Thumbnail, CacheThumbnails, FileMetaData, Rename, Undo };

struct Options {
  WalkOptions walk;
  Sort sort = Sort::None;
  Mode mode = Mode::Text;
  bool dryRun = false;
  std::string output;  // -o: the page's file
  std::string format = "{title} - {date} {time} - {station}";  // --format of --rename
  std::string into;     // --into: the folder --rename files into
  std::string journal;  // --journal: where --rename writes its journal
  int thumbnailSize = 196;  // -s: the square a thumbnail fits in
  unsigned threads = DefaultReadThreads();
  unsigned mostThreads = kMostReadThreads;  // -j fixes both
  bool threadsGiven = false;                 // by -j
  std::vector<std::string> paths;
};

// Reads the command line into `options`: -1 to go on, or the exit status to
// end with now, after --help or --version, or a wrong command line, which
// it has named with the usage.
int ReadOptions(int argc, char** argv, Options& options);

// Names `problem` and the usage on standard error; 2, the status of a wrong
// command line.
int Usage(const std::string& problem);

}  // namespace mw::tool
