#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "tool/file_values.h"
#include "tool/format.h"
#include "tool/nfo.h"
#include "tool/options.h"
#include "tool/output.h"

namespace mw::tool {

// Set by SIGINT, SIGTERM and SIGHUP while sidecars are written: the file at
// hand is finished, whole, and no other is begun.
extern std::atomic<bool> interrupted;

// The handler of those signals.
void Interrupt(int);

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


// The sidecars of the recordings in `folder` (and, with -r, below it).
void WriteSidecars(const std::string& folder, const Options& options, Output& out, Sidecars& sidecars);

}  // namespace mw::tool
