#include "tool/rename.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/read_only_file.h"
#include "tool/file_values.h"
#include "tool/format.h"
#include "tool/journal.h"
#include "tool/rename_names.h"
#include "tool/system.h"
#include "tool/unicode_text.h"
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

// An absolute path without "." names, doubled separators or a separator at
// its end: roots and the paths below them compare as text.
std::string Plain(const std::string& path) {
  std::string plain;
  std::size_t start = 0;
  const bool share = kSeparator == '\\' && path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
  if (share) {
    plain = "\\";
    start = 2;
  }
  const bool rooted = !path.empty() && IsSeparator(path[0]);
  while (start < path.size()) {
    std::size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::string name = path.substr(start, end - start);
    if (!name.empty() && name != ".") {
      // A drive (C:) begins the path with no separator before it.
      if (rooted || !plain.empty()) plain += kSeparator;
      plain += name;
    }
    start = end + 1;
  }
  if (plain.empty() || (kSeparator == '\\' && plain.size() == 2 && plain[1] == ':')) plain += kSeparator;
  return plain;
}

// Where `path` lies below one of `roots`: that root's length, else 0.
std::size_t RootOf(const std::string& path, const std::vector<std::string>& roots) {
  for (const std::string& root : roots) {
    if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
        (IsSeparator(root.back()) || IsSeparator(path[root.size()]))) {
      return root.size();
    }
  }
  return 0;
}

// A name as every file system may see it: where one tells no case apart,
// two names that differ in case alone are one. Kept as a hash: a run of
// 100 000 recordings claims 300 000 names.
std::uint64_t Claim(const std::string& path) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : CaseFolded(AbsoluteOf(path))) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return hash;
}

bool SameFile(const EntryStatus& a, const EntryStatus& b) { return a.device == b.device && a.inode == b.inode; }

// Whether something other than the file at `own` stands at `path`: where
// the file system tells no case apart, a new name that differs from the
// file's own in case alone is its own; where a move that links and then
// unlinks was stopped between the two, both names are the one file's.
bool TakenByAnother(const std::string& path, const std::string& own) {
  if (!Taken(path)) return false;
  EntryStatus there, here;
  return !StatusAt(kWorkingFolder, path, false, there) || !StatusAt(kWorkingFolder, own, false, here) ||
         !SameFile(there, here);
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

// What is to happen to one recording: the names of its set in its folder,
// and where they go.
struct Plan {
  std::string recording;              // as shown
  std::string target;                 // the folder they go to, as shown
  std::vector<std::string> folders;   // FORMAT's folders below the base, outermost first
  std::size_t made = 0;               // how many of them, the innermost, are to be made
  std::string stem;                   // the set's new name, before each file's suffix
  std::vector<std::string> names;     // the set's files; the recording first
  std::vector<std::string> suffixes;  // each one's part after the recording's own stem
  std::string refused;                // why nothing of it moves
};

std::string FolderOf(const std::string& shown) { return shown.substr(0, shown.size() - Split(shown).second.size()); }

// The names of each folder, listed once, for the files of a set: every
// file, hidden ones too.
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

// Whether `stem` (a recording's name before ".rec") begins `name`, in any
// case: a file system that tells no case apart lets a receiver or a tool
// write a set's files in the case it likes.
bool BeginsWithStem(const std::string& name, const std::string& stem, bool exactly) {
  if (name.size() <= stem.size()) return false;
  if (name.compare(0, stem.size(), stem) == 0) return true;
  return !exactly && CaseFolded(name.substr(0, stem.size())) == CaseFolded(stem);
}

// The files of the set of the recording `name`, each with the part of its
// name after the recording's stem: the recording itself first, then
// ".rec.inf", ".rec.nav", ".cut", ".cut.bak", ".srt", "_*.srt" and ".nfo",
// in any case. A file is another recording's where that one's stem is its
// own to the letter and this one's is not.
void SetOf(const std::string& name, const std::vector<std::string>& names, Plan& plan) {
  const std::string stem = name.substr(0, name.size() - 4);
  plan.names = {name};
  plan.suffixes = {name.substr(stem.size())};
  std::vector<std::string> stems;
  for (const std::string& other : names) {
    if (other != name && IsRecordingsOwnFile(other)) stems.push_back(other.substr(0, other.size() - 4));
  }
  static const char* const kExact[] = {".rec.inf", ".rec.nav", ".cut", ".cut.bak", ".srt", ".nfo"};
  for (const std::string& other : names) {
    if (other == name || !BeginsWithStem(other, stem, false)) continue;
    const std::string suffix = other.substr(stem.size());
    bool belongs = false;
    for (const char* exact : kExact) {
      if (suffix.size() != std::strlen(exact) || !EndsWithIgnoringCase(suffix, exact)) continue;
      // NAME.rec.inf and NAME.rec.nav are the recording's own name with
      // more after it.
      belongs = exact[1] != 'r' || EndsWithIgnoringCase(suffix.substr(0, 4), ".rec");
    }
    if (!belongs && suffix.size() > 5 && suffix[0] == '_' && EndsWithIgnoringCase(suffix, ".srt")) {
      // NAME_x.srt is NAME's unless a recording of a longer name it starts
      // with is beside it (NAME_x.rec): then it is that one's.
      belongs = true;
      for (const std::string& longer : stems) {
        if (longer.size() > stem.size() && BeginsWithStem(other, longer, false)) belongs = false;
      }
    }
    // Where another recording's stem is the file's to the letter, it is
    // that one's (a.rec and A.rec side by side on a file system that tells
    // case apart).
    if (belongs && !BeginsWithStem(other, stem, true)) {
      for (const std::string& rival : stems) {
        if (rival.size() == stem.size() && BeginsWithStem(other, rival, true)) belongs = false;
      }
    }
    if (belongs) {
      plan.names.push_back(other);
      plan.suffixes.push_back(suffix);
    }
  }
}

// A folder of a set's move, open for as long as the move takes.
class OpenedFolder {
 public:
  explicit OpenedFolder(Folder folder = kNoFolder) : folder_(folder) {}
  ~OpenedFolder() { CloseFolder(folder_); }
  OpenedFolder(const OpenedFolder&) = delete;
  OpenedFolder& operator=(const OpenedFolder&) = delete;
  OpenedFolder& operator=(Folder folder) {
    CloseFolder(folder_);
    folder_ = folder;
    return *this;
  }
  Folder get() const { return folder_; }

 private:
  Folder folder_;
};

// One step of a set's move: a name in a folder to a name in another.
struct Step {
  Folder from;
  std::string fromName;
  Folder to;
  std::string toName;
  std::string fromPath, toPath;  // absolute, for the journal
  EntryStatus identity;
  std::string shown;  // the file's path as shown
};

std::string JournalLineOf(JournalEntry::Kind kind, const Step& step) {
  JournalEntry entry{kind, step.fromPath, step.toPath};
  entry.device = step.identity.device;
  entry.inode = step.identity.inode;
  entry.size = step.identity.size;
  entry.modified = step.identity.modified;
  return JournalLine(entry);
}

class Renamer {
 public:
  Renamer(const Options& options, RenameFormat format) : options_(options), format_(std::move(format)) {}

  void Find(const std::string& path) {
    EntryStatus status;
    if (StatusAt(kWorkingFolder, path, true, status) && status.type == EntryType::Directory) {
      roots_.push_back(Plain(AbsoluteOf(path)));
      Walk(
          path, options_.walk, ShowsInListing,
          [&](const std::string& shown, Folder, std::uint64_t, const char* name) {
            Take(shown, name);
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
    roots_.push_back(Plain(AbsoluteOf(folder.empty() ? "." : folder)));
    if (!EndsWithIgnoringCase(name, ".rec.inf") || ShowsInListing(open, name)) Take(path, name.c_str());
    CloseFolder(open);
  }

  void Into(const std::string& folder) { roots_.push_back(Plain(AbsoluteOf(folder))); }

  // Each recording read and planned in the order of the names: only its
  // path is kept until then, and only its plan after.
  void MakePlans() {
    std::sort(found_.begin(), found_.end(), InNameOrder);
    found_.erase(std::unique(found_.begin(), found_.end()), found_.end());
    for (const std::string& path : found_) {
      const std::string name = Split(path).second;
      if (EndsWithIgnoringCase(name, ".rec.inf")) {
        Tell(path, "left: its recording " + name.substr(0, name.size() - 4) + " is missing");
        ++left_;
        continue;
      }
      FileValues values;
      if (const std::string error = ReadFileValues(path, values); !error.empty()) {
        if (IsSecondName(path)) continue;
        Tell(path, error);
        ++refused_;
        continue;
      }
      Plan plan = PlanFor(path, FieldsOf(values));
      if (plan.names.empty() && plan.refused.empty()) {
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
    std::vector<std::string>().swap(found_);
  }

  int Carry() {
    if (options_.dryRun) {
      for (const Plan& plan : plans_) {
        for (std::size_t i = 0; i < plan.names.size(); ++i) Put(FromOf(plan, i), ToOf(plan, i));
      }
      Say("marrowick: dry run, nothing moved: " + std::to_string(plans_.size()) + " to move, " + std::to_string(left_) +
          " left, " + std::to_string(refused_) + " refused\n");
      return refused_ > 0 ? 1 : 0;
    }
    std::size_t moved = 0;
    bool broken = false;
    if (!plans_.empty()) {
      AppendedFile journal;
      const std::string path = JournalPath();
      std::string start = kJournalStart;
      std::sort(roots_.begin(), roots_.end());
      roots_.erase(std::unique(roots_.begin(), roots_.end()), roots_.end());
      for (const std::string& root : roots_) start += JournalLine({JournalEntry::Root, root, {}});
      if (!journal.Create(path) || !journal.Append(start)) {
        Tell(path, std::string("the journal cannot be written: ") + std::strerror(errno) + "; nothing was moved");
        return 1;
      }
      Say("marrowick: journal: " + Printable(path) + "\n");
      CatchStops(stopped);
      for (const Plan& plan : plans_) {
        if (stopped) break;
        if (Move(plan, journal)) ++moved;
        if (!journal.whole()) {
          Tell(path, "the journal could not be taken back to its last whole line: no more sets are moved");
          broken = true;
          break;
        }
      }
    }
    Say("marrowick: moved " + std::to_string(moved) + ", left " + std::to_string(left_) + ", refused " +
        std::to_string(refused_) + "\n");
    if (stopped) {
      Say("marrowick: --rename: interrupted: every set moved is whole, and none was begun after it\n");
      return 130;
    }
    return refused_ > 0 || broken ? 1 : 0;
  }

 private:
  void Take(const std::string& shown, const char* name) {
    if (EndsWithIgnoringCase(name, ".rec.inf") || IsRecordingsOwnFile(name)) found_.push_back(shown);
  }

  // Whether the recording at `path` is another found one's file under a
  // second name: a move stopped between its link and its unlink, which
  // that one's move finishes.
  bool IsSecondName(const std::string& path) const {
    EntryStatus status, other;
    if (!StatusAt(kWorkingFolder, path, false, status)) return false;
    const std::string folder = FolderOf(path);
    for (const std::string& found : found_) {
      if (found != path && FolderOf(found) == folder && StatusAt(kWorkingFolder, found, false, other) &&
          SameFile(status, other)) {
        return true;
      }
    }
    return false;
  }

  static std::string FromOf(const Plan& plan, std::size_t i) {
    return Joined(FolderOf(plan.recording), plan.names[i]);
  }
  static std::string ToOf(const Plan& plan, std::size_t i) { return Joined(plan.target, plan.stem + plan.suffixes[i]); }

  Plan PlanFor(const std::string& path, const RenameFields& fields) {
    Plan plan;
    plan.recording = path;
    const std::string name = Split(path).second;
    const std::string folder = FolderOf(path);
    if (fields.title.empty()) {
      Tell(path, "left: it has no title, and keeps its name");
      return plan;
    }
    Plan set;
    SetOf(name, names_.Of(folder), set);
    std::size_t longest = 0;
    for (const std::string& suffix : set.suffixes) longest = std::max(longest, suffix.size());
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
    // FORMAT's folders below the base, never through a link: nothing of
    // the archive is filed outside it.
    std::string target = base;
    for (const std::string& step : steps) {
      target = Joined(target, step);
      EntryStatus status;
      if (plan.made == 0 && StatusAt(kWorkingFolder, target, false, status)) {
        if (status.type == EntryType::Link) {
          plan.refused = "not moved: " + target + " is a link, and nothing is filed through one";
          return plan;
        }
        if (status.type != EntryType::Directory) {
          plan.refused = "not moved: " + target + " is no folder";
          return plan;
        }
      } else if (plan.made > 0 || errno == ENOENT) {
        ++plan.made;
      } else {
        plan.refused = "not moved: " + target + ": " + std::strerror(errno);
        return plan;
      }
    }
    plan.folders = steps;
    plan.target = target;
    // Already so named, a number after its name or not.
    const std::string current = name.substr(0, name.size() - 4);
    EntryStatus here, there;
    const bool sameFolder = StatusAt(kWorkingFolder, source, true, here) && plan.made == 0 &&
                            StatusAt(kWorkingFolder, target.empty() ? "." : target, true, there) && SameFile(here, there);
    if (sameFolder && (current == stem || (current.starts_with(stem + "-") && IsDigits(current.substr(stem.size() + 1))))) {
      return plan;
    }
    // One file system, and names that may change on both sides.
    std::string existing = target.empty() ? "." : target;
    for (std::size_t i = 0; i < plan.made; ++i) existing = Split(existing).first;
    if (existing.empty()) existing = ".";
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
      const Folder open = OpenFolder(kWorkingFolder, where);
      const bool may = open != kNoFolder && MayChangeNamesIn(open);
      CloseFolder(open);
      if (!may) {
        plan.refused = "not moved: no names may change in " + where + ": " + std::strerror(EACCES);
        return plan;
      }
    }
    for (int number = 1; number < 1000; ++number) {
      const std::string numbered = number == 1 ? stem : stem + "-" + std::to_string(number);
      bool free = true;
      for (std::size_t i = 0; free && i < set.names.size(); ++i) {
        const std::string to = Joined(target, numbered + set.suffixes[i]);
        free = claimed_.count(Claim(to)) == 0 && !TakenByAnother(to, Joined(folder, set.names[i]));
      }
      if (!free) continue;
      for (const std::string& suffix : set.suffixes) claimed_.insert(Claim(Joined(target, numbered + suffix)));
      plan.stem = numbered;
      plan.names = std::move(set.names);
      plan.suffixes = std::move(set.suffixes);
      return plan;
    }
    plan.refused = "not moved: every name from " + stem + " to " + stem + "-999 is taken";
    return plan;
  }

  // The target's folders entered one name at a time below the base, each
  // made where the plan makes it, never through a link (one made there
  // since the plan refuses the set). False and why.
  bool EnterTarget(const Plan& plan, OpenedFolder& target, std::string& why) {
    const std::string base = options_.into.empty() ? FolderOf(plan.recording) : options_.into;
    target = OpenFolderAlong(base.empty() ? "." : base, base.size());
    const std::vector<std::string>& names = plan.folders;
    std::string shown = base;
    for (std::size_t i = 0; target.get() != kNoFolder && i < names.size(); ++i) {
      shown = Joined(shown, names[i]);
      if (i >= names.size() - plan.made) {
        if (const int error = MakeFolderAt(target.get(), names[i]); error != 0 && error != EEXIST) {
          why = "the folder " + shown + " cannot be made: " + std::strerror(error);
          return false;
        }
      }
      target = OpenOwnFolder(target.get(), names[i]);
      if (target.get() == kNoFolder && errno == ELOOP) {
        why = shown + " is a link now, and nothing is filed through one";
        return false;
      }
    }
    if (target.get() == kNoFolder) {
      why = std::string("the folder ") + shown + " cannot be entered: " + std::strerror(errno);
      return false;
    }
    return true;
  }

  // Moves one set: journalled first, then each file; where one fails,
  // those moved go back.
  bool Move(const Plan& plan, AppendedFile& journal) {
    const auto refuse = [&](const std::string& why, const std::string* file = nullptr) {
      Tell(file != nullptr ? *file : plan.recording, "not moved: " + why);
      ++refused_;
      return false;
    };
    const std::string sourceShown = FolderOf(plan.recording);
    OpenedFolder source(OpenFolderAlong(sourceShown.empty() ? "." : sourceShown, sourceShown.size()));
    if (source.get() == kNoFolder) return refuse(std::strerror(errno));
    // Which file each is, for the journal: an undo moves that file alone.
    std::vector<Step> steps;
    for (std::size_t i = 0; i < plan.names.size(); ++i) {
      const std::string from = FromOf(plan, i), to = ToOf(plan, i);
      EntryStatus identity;
      if (!StatusAt(source.get(), plan.names[i], false, identity)) return refuse(from + ": " + std::strerror(errno));
      const std::string fromPath = AbsoluteOf(from), toPath = AbsoluteOf(to);
      const std::string toName = plan.stem + plan.suffixes[i];
      // A change of case alone goes through a hidden name of its own: a
      // file system that tells no case apart may take the move for none
      // (Wine's says it moved and keeps the old name).
      if (CaseFolded(fromPath) == CaseFolded(toPath) && fromPath != toPath) {
        const std::string through = MovingName(toName);
        const std::string throughPath = toPath.substr(0, toPath.size() - toName.size()) + through;
        steps.push_back({source.get(), plan.names[i], kNoFolder, through, fromPath, throughPath, identity, from});
        steps.push_back({kNoFolder, through, kNoFolder, toName, throughPath, toPath, identity, from});
      } else {
        steps.push_back({source.get(), plan.names[i], kNoFolder, toName, fromPath, toPath, identity, from});
      }
    }
    std::string lines;
    std::string folder = options_.into.empty() ? sourceShown : options_.into;
    for (std::size_t i = 0; i < plan.folders.size(); ++i) {
      folder = Joined(folder, plan.folders[i]);
      if (i >= plan.folders.size() - plan.made) lines += JournalLine({JournalEntry::Folder, AbsoluteOf(folder), {}});
    }
    for (const Step& step : steps) lines += JournalLineOf(JournalEntry::Move, step);
    if (!journal.Append(lines)) return refuse(std::string("the journal cannot be written: ") + std::strerror(errno));
    OpenedFolder target;
    std::string why;
    if (!EnterTarget(plan, target, why)) {
      std::string back;
      for (std::size_t i = steps.size(); i > 0; --i) back += JournalLineOf(JournalEntry::Back, steps[i - 1]);
      journal.Append(back);
      return refuse(why);
    }
    for (Step& step : steps) {
      if (step.from == kNoFolder) step.from = target.get();
      step.to = target.get();
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
      int error = MoveWithoutReplacing(steps[i].from, steps[i].fromName, steps[i].to, steps[i].toName);
      // A move that linked and was stopped before it unlinked: the file is
      // there already, and its old name goes.
      EntryStatus there;
      if (error == EEXIST && StatusAt(steps[i].to, steps[i].toName, false, there) && SameFile(there, steps[i].identity)) {
        error = RemoveFileName(steps[i].from, steps[i].fromName);
      }
      if (error == 0) continue;
      // This move never happened, and those before it go back: the
      // journal says so of each, so that an undo moves none of them.
      std::string back = JournalLineOf(JournalEntry::Back, steps[i]), failures;
      for (std::size_t j = i; j > 0; --j) {
        const Step& done = steps[j - 1];
        if (MoveWithoutReplacing(done.to, done.toName, done.from, done.fromName) == 0) {
          back += JournalLineOf(JournalEntry::Back, done);
        } else {
          failures += "; " + done.toPath + " could not go back to " + done.fromPath;
        }
      }
      journal.Append(back);
      return refuse(std::string(error == EOPNOTSUPP ? "the file system can neither rename without replacing nor link"
                                : error == EEXIST   ? "its new name was taken meanwhile"
                                                    : std::strerror(error)) +
                        (failures.empty() ? "; the files of its set moved before it went back" : failures),
                    &steps[i].shown);
    }
    for (std::size_t i = 0; i < plan.names.size(); ++i) Put(FromOf(plan, i), ToOf(plan, i));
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
  std::vector<std::string> found_;  // the recordings' paths, as shown
  std::vector<Plan> plans_;
  std::vector<std::string> roots_;
  FolderNames names_;
  std::unordered_set<std::uint64_t> claimed_;  // every new name of the run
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

// A journal's path as its folder, opened (at any depth: a name at a time,
// through no link below the run's root), and its last name.
struct Place {
  OpenedFolder folder;
  std::string name;
  bool opened = false;
  int error = 0;
};

void Open(const std::string& path, std::size_t root, Place& place) {
  const auto [folder, name] = Split(path);
  place.name = name;
  place.folder = OpenFolderAlong(folder.empty() ? std::string(1, kSeparator) : folder, std::min(root, folder.size()));
  place.opened = place.folder.get() != kNoFolder;
  place.error = place.opened ? 0 : errno;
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
  if (!options.into.empty()) renamer.Into(options.into);
  for (const std::string& path : options.paths) renamer.Find(path);
  renamer.MakePlans();
  return renamer.Carry();
}

int UndoRenames(const Options& options) {
  const std::string& path = options.paths[0];
  std::string text, why;
  Journal journal;
  if (!ReadWhole(path, text, why) || !ReadJournal(text, journal, why)) {
    Tell(path, why);
    return 1;
  }
  if (journal.cut) Tell(path, "its last line is cut short: the set it began had not moved, and the rest is undone");
  // A move given back, or never made, needs no undoing.
  std::vector<const JournalEntry*> moves, folders;
  std::vector<std::string> roots;
  for (const JournalEntry& entry : journal.entries) {
    if (entry.kind == JournalEntry::Root) roots.push_back(Plain(entry.from));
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
  // An earlier version's journal names no roots: its lines are taken as
  // they stand.
  const bool rooted = !roots.empty();
  const auto within = [&](const std::string& where) {
    return rooted ? RootOf(Plain(where), roots) : Split(where).first.size();
  };
  std::size_t back = 0, cannot = 0;
  for (std::size_t i = moves.size(); i > 0; --i) {
    const JournalEntry& move = *moves[i - 1];
    const std::size_t fromRoot = within(move.from), toRoot = within(move.to);
    if (fromRoot == 0 || toRoot == 0) {
      Tell(move.to, "not followed: the journal's line leads outside the folders the run was given");
      ++cannot;
      continue;
    }
    Place from, to;
    Open(Plain(move.from), fromRoot, from);
    Open(Plain(move.to), toRoot, to);
    EntryStatus at, was;
    const bool there = to.opened && StatusAt(to.folder.get(), to.name, false, at);
    const bool before = from.opened && StatusAt(from.folder.get(), from.name, false, was);
    const auto isTheOne = [&move](const EntryStatus& status) {
      return !move.identified || (status.device == move.device && status.inode == move.inode &&
                                  status.size == move.size && status.modified == move.modified);
    };
    const bool moved = there && isTheOne(at);
    if (move.identified && moved && before && isTheOne(was)) {
      // Linked and stopped before the unlink: two names of the one file.
      if (const int error = RemoveFileName(to.folder.get(), to.name); error != 0) {
        Tell(move.to, std::string("cannot be undone: ") + std::strerror(error));
        ++cannot;
        continue;
      }
      Put(move.to, move.from);
      ++back;
      continue;
    }
    if (!moved) {
      // At its old name already: it went back, or never moved.
      if (before && (move.identified ? isTheOne(was) : !there)) continue;
      if (there) {
        Tell(move.to, "cannot be undone: another file stands there now, not the one the run moved");
      } else if (!to.opened && to.error != ENOENT) {
        Tell(move.to, std::string("cannot be undone: its folder cannot be entered: ") + std::strerror(to.error));
      } else {
        Tell(move.to, "cannot be undone: it is gone, and " +
                          std::string(before ? "another file stands at " : "nothing stands at ") + move.from);
      }
      ++cannot;
      continue;
    }
    if (before || !from.opened) {
      Tell(move.to, before ? "cannot be undone: something stands at " + move.from + " again"
                           : "cannot be undone: the folder of " + move.from + " cannot be entered: " +
                                 std::strerror(from.error));
      ++cannot;
      continue;
    }
    if (const int error = MoveWithoutReplacing(to.folder.get(), to.name, from.folder.get(), from.name); error != 0) {
      Tell(move.to, std::string("cannot be undone: ") + std::strerror(error));
      ++cannot;
      continue;
    }
    Put(move.to, move.from);
    ++back;
  }
  // Folders the rename made, once empty again, innermost first.
  for (std::size_t i = folders.size(); i > 0; --i) {
    const std::string folder = Plain(folders[i - 1]->from);
    const std::size_t root = within(folder);
    if (root == 0) continue;
    Place place;
    Open(folder, root, place);
    if (place.opened) RemoveEmptyFolder(place.folder.get(), place.name);
  }
  Say("marrowick: moved back " + std::to_string(back) + ", cannot undo " + std::to_string(cannot) + "\n");
  return cannot > 0 ? 1 : 0;
}

}  // namespace mw::tool
