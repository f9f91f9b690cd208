#include "tool/rename.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/read_only_file.h"
#include "tool/file_values.h"
#include "tool/case_folding.h"
#include "tool/format.h"
#include "tool/journal.h"
#include "tool/rename_names.h"
#include "tool/system.h"
#include "tool/walk.h"
#include "tool/whole_file.h"  // MovingName

namespace mw::tool {

namespace {

std::atomic<int> stopped{0};

void Tell(const std::string& path, const std::string& what) {
  Say("marrowick: " + Printable(path) + ": " + Printable(what) + "\n");
}

bool Put(const std::string& from, const std::string& to) {
  return PutText(stdout, Printable(from) + "\t" + Printable(to) + "\n");
}

// Whether anything stands at `path` (what cannot be looked at counts).
bool Taken(const std::string& path) {
  EntryStatus status;
  return StatusAt(kWorkingFolder, path, false, status) || errno != ENOENT;
}

// The separator a path's own names are joined by: on Windows a path typed
// with slashes goes on with them.
char SeparatorOf(const std::string& path) {
  if (kSeparator == '\\' && path.find('\\') == std::string::npos && path.find('/') != std::string::npos) return '/';
  return kSeparator;
}

std::string Joined(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return IsSeparator(folder.back()) ? folder + name : folder + SeparatorOf(folder) + name;
}

// A name as every file system may see it: where one tells no case apart,
// two names that differ in case alone are one.
std::string Claim(const std::string& path) { return CaseFolded(AbsoluteOf(path)); }

// Whether something other than the file at `own` stands at `path`: on a
// file system that tells no case apart, a new name that differs from the
// file's own in case alone is its own.
bool TakenByAnother(const std::string& path, const std::string& own) {
  if (!Taken(path)) return false;
  EntryStatus there, here;
  return Claim(path) != Claim(own) || !StatusAt(kWorkingFolder, path, false, there) ||
         !StatusAt(kWorkingFolder, own, false, here) || there.device != here.device || there.inode != here.inode;
}

// The steps of one move: a change of case alone goes through a hidden name
// of its own, since a file system that tells no case apart may take the
// move for none (Wine's says it moved and keeps the old name).
std::vector<std::pair<std::string, std::string>> StepsOf(const std::string& from, const std::string& to) {
  if (from == to || Claim(from) != Claim(to)) return {{from, to}};
  const std::string name = Split(to).second;
  const std::string through = to.substr(0, to.size() - name.size()) + MovingName(name);
  return {{from, through}, {through, to}};
}

// Paths in the order of their names, folder by folder, whatever the
// separator: the recording that keeps a name and the one that gets -2 are
// the same on every system.
bool InNameOrder(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto rank = [](char c) { return IsSeparator(c) ? 0 : static_cast<unsigned char>(c) + 1; };
    return rank(x) < rank(y);
  });
}

bool IsDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// A recording the walk found, read.
struct Found {
  std::string path;  // as shown
  std::string error;
  bool lone = false;  // a NAME.rec.inf without its NAME.rec
  FileValues values;
};

// What is to happen to one recording.
struct Plan {
  std::string recording;
  std::vector<std::string> folders;                         // to make, outermost first
  std::vector<std::pair<std::string, std::string>> moves;  // from, to; the recording first
  std::string refused;                                      // why nothing of it moves
};

// The names of each folder, listed once, for the files of a set.
class FolderNames {
 public:
  const std::vector<std::string>& Of(const std::string& folder) {
    auto known = names_.find(folder);
    if (known != names_.end()) return known->second;
    std::vector<std::string>& names = names_[folder];
    const Folder open = OpenFolder(kWorkingFolder, folder.empty() ? "." : folder);
    if (open == kNoFolder) return names;
    FolderStream stream(open, true);
    std::string name;
    EntryType type;
    while (stream.ok() && stream.Next(name, type)) {
      if (type == EntryType::File || type == EntryType::Unknown || type == EntryType::Link) names.push_back(name);
    }
    CloseFolder(open);
    return names;
  }

 private:
  std::map<std::string, std::vector<std::string>> names_;
};

// The files of the set of the recording `name`, each by the part of its
// name after the recording's stem: ".rec" itself first, then ".rec.inf",
// ".rec.nav", ".cut", ".cut.bak", ".srt", "_*.srt" and ".nfo", in any case.
std::vector<std::string> SetOf(const std::string& name, const std::vector<std::string>& names) {
  const std::string stem = name.substr(0, name.size() - 4);
  std::vector<std::string> suffixes = {name.substr(stem.size())};
  static const char* const kExact[] = {".rec.inf", ".rec.nav", ".cut", ".cut.bak", ".srt", ".nfo"};
  for (const std::string& other : names) {
    if (other.size() <= stem.size() || other.compare(0, stem.size(), stem) != 0 || other == name) continue;
    const std::string suffix = other.substr(stem.size());
    bool belongs = false;
    for (const char* exact : kExact) {
      if (suffix.size() != std::strlen(exact) || !EndsWithIgnoringCase(suffix, exact)) continue;
      // NAME.rec.inf and NAME.rec.nav are the recording's own name with
      // more after it.
      belongs = exact[1] != 'r' || suffix.compare(0, 4, name, stem.size(), 4) == 0;
    }
    if (!belongs && suffix.size() > 5 && suffix[0] == '_' && EndsWithIgnoringCase(suffix, ".srt")) {
      // NAME_x.srt is NAME's unless a recording of a longer name it starts
      // with is beside it (NAME_x.rec): then it is that one's.
      belongs = true;
      for (const std::string& recording : names) {
        if (recording.size() > name.size() && IsRecordingsOwnFile(recording) &&
            other.compare(0, recording.size() - 4, recording, 0, recording.size() - 4) == 0) {
          belongs = false;
        }
      }
    }
    if (belongs) suffixes.push_back(suffix);
  }
  return suffixes;
}

class Renamer {
 public:
  Renamer(const Options& options, RenameFormat format) : options_(options), format_(std::move(format)) {}

  void Find(const std::string& path) {
    EntryStatus status;
    if (StatusAt(kWorkingFolder, path, true, status) && status.type == EntryType::Directory) {
      Walk(
          path, options_.walk, ShowsInListing,
          [&](const std::string& shown, Folder folder, std::uint64_t, const char* name) {
            Take(shown, folder, name);
            return true;
          },
          [&](const std::string& shown, const std::string& reason) {
            Tell(shown, reason);
            ++refused_;
          });
      return;
    }
    const auto [folder, name] = Split(path);
    if (!IsRecordingsOwnFile(name) && !EndsWithIgnoringCase(name, ".rec.inf")) {
      Tell(path, "no recording (NAME.rec): it is not renamed");
      ++refused_;
      return;
    }
    const Folder open = OpenFolder(kWorkingFolder, folder);
    if (open == kNoFolder) {
      Tell(path, std::strerror(errno));
      ++refused_;
      return;
    }
    if (!EndsWithIgnoringCase(name, ".rec.inf") || ShowsInListing(open, name)) Take(path, open, name.c_str());
    CloseFolder(open);
  }

  void MakePlans() {
    std::stable_sort(found_.begin(), found_.end(),
                     [](const Found& a, const Found& b) { return InNameOrder(a.path, b.path); });
    for (Found& found : found_) {
      if (!found.error.empty()) {
        Tell(found.path, found.error);
        ++refused_;
        continue;
      }
      if (found.lone) {
        const std::string inf = Split(found.path).second;
        Tell(found.path, "left: its recording " + inf.substr(0, inf.size() - 4) + " is missing");
        ++left_;
        continue;
      }
      Plan plan = PlanFor(found);
      if (plan.moves.empty() && plan.refused.empty()) {
        ++left_;
        continue;
      }
      if (!plan.refused.empty()) {
        Tell(plan.recording, plan.refused);
        ++refused_;
        continue;
      }
      plans_.push_back(std::move(plan));
    }
  }

  int Carry() {
    if (options_.dryRun) {
      for (const Plan& plan : plans_) {
        for (const auto& [from, to] : plan.moves) Put(from, to);
      }
      Say("marrowick: dry run, nothing moved: " + std::to_string(plans_.size()) + " to move, " + std::to_string(left_) +
          " left, " + std::to_string(refused_) + " refused\n");
      return refused_ > 0 ? 1 : 0;
    }
    std::size_t moved = 0;
    if (!plans_.empty()) {
      AppendedFile journal;
      const std::string path = JournalPath();
      if (!journal.Create(path) || !journal.Append(kJournalStart)) {
        Tell(path, std::string("the journal cannot be written: ") + std::strerror(errno) + "; nothing was moved");
        return 1;
      }
      Say("marrowick: journal: " + Printable(path) + "\n");
      CatchStops(stopped);
      for (const Plan& plan : plans_) {
        if (stopped) break;
        if (Move(plan, journal)) ++moved;
      }
    }
    Say("marrowick: moved " + std::to_string(moved) + ", left " + std::to_string(left_) + ", refused " +
        std::to_string(refused_) + "\n");
    if (stopped) {
      Say("marrowick: --rename: interrupted: every set moved is whole, and none was begun after it\n");
      return 130;
    }
    return refused_ > 0 ? 1 : 0;
  }

 private:
  void Take(const std::string& shown, Folder folder, const char* name) {
    Found found;
    found.path = shown;
    if (EndsWithIgnoringCase(name, ".rec.inf")) {
      found.lone = true;
    } else if (IsRecordingsOwnFile(name)) {
      found.error = ReadFileValues(name, found.values, {}, folder);
    } else {
      return;
    }
    found_.push_back(std::move(found));
  }

  Plan PlanFor(const Found& found) {
    Plan plan;
    plan.recording = found.path;
    const std::string name = Split(found.path).second;
    const std::string folder = found.path.substr(0, found.path.size() - name.size());
    const RenameFields fields = FieldsOf(found.values);
    if (fields.title.empty()) {
      Tell(found.path, "left: it has no title, and keeps its name");
      return plan;
    }
    const std::vector<std::string> suffixes = SetOf(name, names_.Of(folder));
    std::size_t longest = 0;
    for (const std::string& suffix : suffixes) longest = std::max(longest, suffix.size());
    const std::string base = options_.into.empty() ? folder : options_.into;
    const std::string source = folder.empty() ? "." : folder;
    // The names, the title cut until the longest file of the set fits,
    // with room for a number.
    std::vector<std::string> steps;
    for (std::size_t title = fields.title.size();; --title) {
      steps = RenamedPath(format_, fields, title);
      bool fits = !steps.empty();
      for (const std::string& step : steps) fits = fits && FitsEveryFileSystem(step);
      fits = fits && FitsEveryFileSystem(steps.back() + "-999" + std::string(longest, 'x'));
      if (fits) break;
      if (title == 0) {
        plan.refused = "its name cannot be made short enough";
        return plan;
      }
    }
    const std::string stem = steps.back();
    steps.pop_back();
    std::string target = base;
    for (const std::string& step : steps) {
      target = Joined(target, step);
      EntryStatus status;
      if (StatusAt(kWorkingFolder, target, true, status)) {
        if (status.type != EntryType::Directory) {
          plan.refused = "not moved: " + target + " is no folder";
          return plan;
        }
      } else if (errno == ENOENT) {
        plan.folders.push_back(target);
      } else {
        plan.refused = "not moved: " + target + ": " + std::strerror(errno);
        return plan;
      }
    }
    // Already so named, a number after its name or not.
    const std::string current = name.substr(0, name.size() - 4);
    EntryStatus here, there;
    const bool sameFolder = StatusAt(kWorkingFolder, source, true, here) && plan.folders.empty() &&
                            StatusAt(kWorkingFolder, target.empty() ? "." : target, true, there) &&
                            here.device == there.device && here.inode == there.inode;
    if (sameFolder && (current == stem || (current.starts_with(stem + "-") && IsDigits(current.substr(stem.size() + 1))))) {
      return plan;
    }
    // One file system, and names that may change on both sides.
    const std::string existing = plan.folders.empty() ? (target.empty() ? "." : target) : Split(plan.folders.front()).first;
    EntryStatus into;
    if (!StatusAt(kWorkingFolder, source, true, here) || !StatusAt(kWorkingFolder, existing, true, into)) {
      plan.refused = std::string("not moved: ") + std::strerror(errno);
      return plan;
    }
    if (here.device != into.device) {
      plan.refused = "not moved: " + (options_.into.empty() ? existing : options_.into) +
                     " is on another file system, and a recording is not copied; none of its files moved";
      return plan;
    }
    for (const std::string& where : {source, existing}) {
      if (!MayChangeNamesIn(where)) {
        plan.refused = "not moved: no names may change in " + where + ": " + std::strerror(EACCES);
        return plan;
      }
    }
    for (int number = 1; number < 1000; ++number) {
      const std::string numbered = number == 1 ? stem : stem + "-" + std::to_string(number);
      bool free = true;
      for (const std::string& suffix : suffixes) {
        const std::string to = Joined(target, numbered + suffix);
        free = free && claimed_.count(Claim(to)) == 0 && !TakenByAnother(to, folder + current + suffix);
      }
      if (!free) continue;
      for (const std::string& suffix : suffixes) {
        const std::string to = Joined(target, numbered + suffix);
        claimed_.insert(Claim(to));
        plan.moves.emplace_back(folder + current + suffix, to);
      }
      return plan;
    }
    plan.refused = "not moved: every name from " + stem + " to " + stem + "-999 is taken";
    return plan;
  }

  // Moves one set: journalled first, then each file; where one fails,
  // those moved go back.
  bool Move(const Plan& plan, AppendedFile& journal) {
    std::vector<std::pair<std::string, std::string>> steps;
    for (const auto& [from, to] : plan.moves) {
      for (auto& step : StepsOf(from, to)) steps.push_back(std::move(step));
    }
    std::string lines;
    for (const std::string& folder : plan.folders) lines += JournalLine({JournalEntry::Folder, AbsoluteOf(folder), {}});
    for (const auto& [from, to] : steps) lines += JournalLine({JournalEntry::Move, AbsoluteOf(from), AbsoluteOf(to)});
    if (!journal.Append(lines)) {
      Tell(plan.recording, std::string("not moved: the journal cannot be written: ") + std::strerror(errno));
      ++refused_;
      return false;
    }
    for (const std::string& folder : plan.folders) {
      if (const int error = MakeFolder(folder); error != 0 && error != EEXIST) {
        Tell(plan.recording, "not moved: the folder " + folder + " cannot be made: " + std::strerror(error));
        ++refused_;
        return false;
      }
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const int error = MoveWithoutReplacing(steps[i].first, steps[i].second);
      if (error == 0) continue;
      std::string back;
      for (std::size_t j = i; j > 0; --j) {
        const auto& [from, to] = steps[j - 1];
        if (MoveWithoutReplacing(to, from) == 0) {
          journal.Append(JournalLine({JournalEntry::Back, AbsoluteOf(from), AbsoluteOf(to)}));
        } else {
          back += "; " + to + " could not go back to " + from;
        }
      }
      Tell(steps[i].first, std::string("not moved: ") +
                                    (error == EOPNOTSUPP ? "the file system can neither rename without replacing nor link"
                                     : error == EEXIST   ? "its new name was taken meanwhile"
                                                         : std::strerror(error)) +
                                    (back.empty() ? "; the files of its set moved before it went back" : back));
      ++refused_;
      return false;
    }
    for (const auto& [from, to] : plan.moves) Put(from, to);
    return true;
  }

  std::string JournalPath() const {
    if (!options_.journal.empty()) return options_.journal;
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    char name[64];
    std::strftime(name, sizeof name, "marrowick-rename-%Y%m%dT%H%M%SZ.tsv", &utc);
    return name;
  }

  const Options& options_;
  const RenameFormat format_;
  std::vector<Found> found_;
  std::vector<Plan> plans_;
  FolderNames names_;
  std::set<std::string> claimed_;  // every new name of the run
  std::size_t left_ = 0, refused_ = 0;
};

// The whole journal's text; false and the reason.
bool ReadWhole(const std::string& path, std::string& text, std::string& why) {
  ReadOnlyFile file(NativePath(path).c_str());
  std::int64_t size = 0;
  if (!file.IsOpen()) {
    why = file.NotAFile() ? NotAFile(TypeOfRefused(file.RefusedMode()))
                          : WhyNotOpened(kWorkingFolder, path, AsErrno(file.OpenError()));
    return false;
  }
  if (!file.Size(size) || size < 0 || size > (std::int64_t{1} << 30)) {
    why = "not a journal of marrowick --rename";
    return false;
  }
  text.resize(static_cast<std::size_t>(size));
  std::uint32_t got = 0;
  if (size > 0 && file.ReadAt(0, text.data(), static_cast<std::uint32_t>(size), got) != SourceRead::Whole) {
    why = std::string("cannot be read: ") + std::strerror(LastReadError());
    return false;
  }
  return true;
}

}  // namespace

int RenameRecordings(const Options& options) {
  RenameFormat format;
  std::string why;
  if (!ParseRenameFormat(options.format, format, why)) return Usage("--format: " + why);
  if (!options.into.empty()) {
    EntryStatus status;
    if (!StatusAt(kWorkingFolder, options.into, true, status) || status.type != EntryType::Directory) {
      Tell(options.into, "--into needs a folder that is there; nothing was moved");
      return 1;
    }
  }
  Renamer renamer(options, std::move(format));
  for (const std::string& path : options.paths) renamer.Find(path);
  renamer.MakePlans();
  return renamer.Carry();
}

int UndoRenames(const Options& options) {
  const std::string& path = options.paths[0];
  std::string text, why;
  std::vector<JournalEntry> entries;
  if (!ReadWhole(path, text, why) || !ReadJournal(text, entries, why)) {
    Tell(path, why);
    return 1;
  }
  // A move given back needs no undoing.
  std::vector<const JournalEntry*> moves, folders;
  for (const JournalEntry& entry : entries) {
    if (entry.kind == JournalEntry::Folder) folders.push_back(&entry);
    if (entry.kind == JournalEntry::Move) moves.push_back(&entry);
    if (entry.kind == JournalEntry::Back) {
      for (std::size_t i = moves.size(); i > 0; --i) {
        if (moves[i - 1]->from == entry.from && moves[i - 1]->to == entry.to) {
          moves.erase(moves.begin() + static_cast<std::ptrdiff_t>(i - 1));
          break;
        }
      }
    }
  }
  std::size_t back = 0, cannot = 0;
  for (std::size_t i = moves.size(); i > 0; --i) {
    const JournalEntry& move = *moves[i - 1];
    const bool there = Taken(move.to), was = Taken(move.from);
    if (!there) {
      if (!was) {
        Tell(move.to, "cannot be undone: it is gone, and nothing stands at " + move.from);
        ++cannot;
      }
      continue;
    }
    if (was) {
      Tell(move.to, "cannot be undone: something stands at " + move.from + " again");
      ++cannot;
      continue;
    }
    if (const int error = MoveWithoutReplacing(move.to, move.from); error != 0) {
      Tell(move.to, std::string("cannot be undone: ") + std::strerror(error));
      ++cannot;
      continue;
    }
    Put(move.to, move.from);
    ++back;
  }
  // Folders the rename made, once empty again, innermost first.
  for (std::size_t i = folders.size(); i > 0; --i) RemoveEmptyFolder(folders[i - 1]->from);
  Say("marrowick: moved back " + std::to_string(back) + ", cannot undo " + std::to_string(cannot) + "\n");
  return cannot > 0 ? 1 : 0;
}

}  // namespace mw::tool
