#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tool/nfo.h"
#include "tool/options.h"
#include "tool/output.h"

namespace mw::tool {

// The signal (SIGINT, SIGTERM, SIGHUP, SIGPIPE) that ends a run of
// sidecars, or 0: the file at hand is finished, whole, and no other is
// begun.
extern std::atomic<int> interrupted;

// The recordings of a folder that would share one sidecar (x.rec and x.REC
// both have x.nfo): neither gets one, since it would flip between them.
// Each folder is read once for its names, by whichever thread comes first.
class SharedSidecars {
 public:
  // The recordings of the open folder `folder` (shown as `where`) whose
  // sidecar is that of `name` too, `name` among them; empty where it is its
  // own.
  std::vector<std::string> Of(Folder folder, const std::string& where, const std::string& name);

 private:
  using Shared = std::map<std::string, std::vector<std::string>>;  // a sidecar's name: its recordings
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const Shared>> folders_;
};

// The sidecars of a run: one line for each, on standard output in the
// order of the listing, failures on standard error, and a summary.
class Sidecars {
 public:
  struct Line {
    std::string path;      // the recording's, as shown
    bool skipped = false;  // no recording, or the run was interrupted
    std::string error;     // why the recording could not be read
    std::string nfoPath;
    NfoOutcome outcome{NfoAction::Failed, {}};
  };

  Sidecars(const Options& options, Output& out) : options_(options), out_(out) {}

  // The sidecar of `name` in the open folder `folder`, made and written on
  // the thread that read it. A later receiver's .inf alone has none, and
  // other kinds have none.
  Line Make(const std::string& path, Folder folder, const char* name);
  void Put(const Line& line);
  // A recording named on the command line.
  void One(const std::string& path);
  // The sidecars of the recordings in `folder` (and, with -r, below it).
  void Tree(const std::string& folder);
  void Summary();

 private:
  const Options& options_;
  Output& out_;
  SharedSidecars shared_;
  int counts_[5] = {};
};

// Writes the sidecars of the paths of `options`: the command's exit status.
int WriteSidecars(const Options& options);

}  // namespace mw::tool
