/*
 * Writes a sidecar for each recording named on the command line (One) or found in a folder's tree
 * (Tree). Both go through Make, which reads the recording, writes its sidecar and returns a Line,
 * and Put, which prints and counts that Line for Summary. Make may run on several threads, so it
 * prints nothing and shares only the locked folder cache; Put changes counts_ without a lock and
 * must run on one thread at a time. A stop signal is noticed between sidecars, through
 * interrupted.
 */
#include "tool/sidecars.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tool/file_values.h"
#include "tool/format.h"
#include "tool/read_ahead.h"
#include "tool/read_tree.h"
#include "tool/whole_file.h"

namespace mw::tool {

// The number of the signal that asked for a stop, 0 until one has.
std::atomic<int> interrupted{0};
// C++ lets a signal handler use an atomic only if it is lock-free.
static_assert(std::atomic<int>::is_always_lock_free);

namespace {

// The sidecars that more than one recording of the open folder `folder`
// would have.
std::map<std::string, std::vector<std::string>> SharedIn(Folder folder) {
  std::map<std::string, std::vector<std::string>> sidecars;
  FolderStream stream(folder);
  if (!stream.ok()) return sidecars;
  std::string name;
  EntryType type;
  while (stream.Next(name, type)) {
    if (type != EntryType::Directory && IsRecordingsOwnFile(name)) sidecars[NfoName(name)].push_back(name);
  }
  // Names with a single claimant go, so that finding a name in the map is enough for Of to call it
  // shared.
  std::erase_if(sidecars, [](const auto& sidecar) { return sidecar.second.size() < 2; });
  // Folder order is not fixed; sorting keeps the message the same from run to run.
  for (auto& sidecar : sidecars) std::sort(sidecar.second.begin(), sidecar.second.end());
  return sidecars;
}

}  // namespace

std::vector<std::string> SharedSidecars::Of(Folder folder, const std::string& where, const std::string& name) {
  // A shared_ptr keeps this map alive for the search below even if another thread clears the cache
  // meanwhile.
  std::shared_ptr<const Shared> shared;
  {
    std::lock_guard lock(mutex_);
    if (const auto known = folders_.find(where); known != folders_.end()) shared = known->second;
  }
  if (shared == nullptr) {
    // The folder is read without the lock, so that other threads need not wait for the disk. Two
    // threads may read the same folder at once; emplace then keeps the first map, and each
    // searches its own.
    shared = std::make_shared<const Shared>(SharedIn(folder));
    std::lock_guard lock(mutex_);
    // Folders come one after another: a few are at hand at a time.
    if (folders_.size() >= 64) folders_.clear();
    folders_.emplace(where, shared);
  }
  const auto sidecar = shared->find(NfoName(name));
  return sidecar == shared->end() ? std::vector<std::string>() : sidecar->second;
}

Sidecars::Line Sidecars::Make(const std::string& path, Folder folder, const char* name) {
  Line line;
  line.path = path;
  if (interrupted || !IsRecordingsOwnFile(name)) {
    line.skipped = true;
    return line;
  }
  // The path must end in the name: rec/a.ts less a.ts leaves "rec/", its separator kept for the
  // sidecar's path.
  const std::string where = path.substr(0, path.size() - std::strlen(name));
  const std::string nfo = NfoName(name);
  line.nfoPath = where + nfo;
  if (const std::vector<std::string> sharing = shared_.Of(folder, where, name); !sharing.empty()) {
    std::string names;
    for (std::size_t i = 0; i < sharing.size(); ++i) {
      // Three names come out as "a, b and c", two as "a and b".
      names += (i == 0 ? "" : i + 1 < sharing.size() ? ", " : " and ") + sharing[i];
    }
    line.outcome = {NfoAction::Left, "the sidecar of " + names + " alike: written for neither"};
    return line;
  }
  FileValues file;
  line.error = ReadFileValues(name, file, {}, folder);
  if (!line.error.empty()) return line;
  line.outcome = WriteNfo(folder, nfo, NfoContent(file), options_.dryRun);
  return line;
}

void Sidecars::Put(const Line& line) {
  if (line.skipped || !out_.ok()) return;
  if (!line.error.empty()) return out_.Error(line.path, line.error);
  // Counted before the return for Failed, so that Summary has the failures too.
  ++counts_[static_cast<int>(line.outcome.action)];
  if (line.outcome.action == NfoAction::Failed) return out_.Error(line.nfoPath, line.outcome.reason);
  // Both lists are indexed by NfoAction, so their order must follow its values; Failed needs no
  // word, having returned above.
  static const char* const kDone[] = {"wrote", "replaced", "unchanged", "left"};
  static const char* const kPlanned[] = {"would write", "would replace", "unchanged", "would leave"};
  const char* verb = (options_.dryRun ? kPlanned : kDone)[static_cast<int>(line.outcome.action)];
  out_.PutLine(std::string(verb) + " " + Printable(line.nfoPath) +
               (line.outcome.reason.empty() ? "" : ": " + Printable(line.outcome.reason)) + "\n");
}

void Sidecars::One(const std::string& path) {
  const auto [folder, name] = Split(path);
  // Make skips such a file silently, which suits a tree; one asked for by name deserves an answer.
  if (!IsRecordingsOwnFile(name)) {
    return out_.Error(path, "no recording's own file: it gets no sidecar");
  }
  const Folder fd = OpenFolder(kWorkingFolder, folder);
  if (fd == kNoFolder) return out_.Error(path, std::strerror(errno));
  const Line line = Make(path, fd, name.c_str());
  CloseFolder(fd);
  Put(line);
}

void Sidecars::Tree(const std::string& folder) {
  unsigned threads = options_.threads, most = options_.mostThreads;
  // A thread count given by the user stands; otherwise both numbers may be fitted to the folder.
  if (!options_.threadsGiven) FitReadThreads(folder, threads, most);
  ReadAhead<Line> reads(
      threads, most,
      [&](const std::string& path, Folder in, const char* name) { return Make(path, in, name); },
      [&](Line& line) { Put(line); });
  ReadTree(folder, options_.walk, reads, out_, [&] { return out_.ok() && !interrupted; });
}

void Sidecars::Summary() {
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

int WriteSidecars(const Options& options) {
  // A reader that goes away (a pipe to head) stops the run as Ctrl-C does,
  // between two sidecars, never in the middle of one.
  RemoveTemporaryFilesOnSignals({kInterrupt, kTerminate, kHangUp, kBrokenPipe});
  CatchStops(interrupted);

  Output out(options);
  Sidecars sidecars(options, out);
  for (const auto& path : options.paths) {
    if (!out.ok() || interrupted) break;
    EntryStatus status;
    // A path whose status cannot be had goes to One as well, which reports what is wrong with it.
    if (StatusAt(kWorkingFolder, path, true, status) && status.type == EntryType::Directory) {
      sidecars.Tree(path);
    } else {
      sidecars.One(path);
    }
  }
  sidecars.Summary();
  if (interrupted && interrupted != kBrokenPipe) {
    out.Error("--write-nfo", "interrupted: every sidecar written is whole, and none was begun after it");
  }
  out.Finish();
  // The shell's convention for a run ended by a signal, put before the failure status: Ctrl-C,
  // signal 2, gives 130.
  if (const int signal = interrupted) return 128 + signal;
  return out.failed() ? 1 : 0;
}

}  // namespace mw::tool
