#include "tool/rename.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/read_only_file.h"
#include "tool/file_values.h"
#include "tool/format.h"
#include "tool/journal.h"
#include "tool/read_ahead.h"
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
// two names that differ in case alone are one. Kept as a hash (FNV-1a,
// the folder's part made once for all its names): a run of 100 000
// recordings claims 300 000 names.
std::uint64_t Hashed(std::uint64_t hash, const std::string& text) {
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return hash;
}
std::uint64_t FolderClaim(const std::string& folder) {
  return Hashed(14695981039346656037ull, CaseFolded(AbsoluteOf(folder.empty() ? "." : folder)) + '/');
}
std::uint64_t Claim(std::uint64_t folder, const std::string& foldedName) { return Hashed(folder, foldedName); }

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
bool InNameOrder(std::string_view a, std::string_view b) {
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
// Kept small: a run plans 100 000 recordings before it moves one.
struct Plan {
  std::uint32_t source = 0;           // its folder, of the run's folders
  std::vector<std::string> folders;   // FORMAT's folders below the base, outermost first
  std::size_t made = 0;               // how many of them, the innermost, are to be made
  std::string stem;                   // the set's new name, before each file's suffix
  std::vector<std::string> names;     // the set's files, the recording first; each begins with its stem
  std::string refused;                // why nothing of it moves
};

// A recording the walk found, read.
struct Found {
  std::string path;  // as shown
  std::string error;
  bool lone = false;  // a NAME.rec.inf without its NAME.rec
  RenameFields fields;
};

std::string FolderOf(const std::string& shown) { return shown.substr(0, shown.size() - Split(shown).second.size()); }

// A folder's names, listed once, for the files of a set and the names
// taken: every entry, hidden ones too. Sorted by their ASCII letters in
// one case, so that the names a stem begins are found without a scan.
struct Listed {
  std::vector<std::pair<std::string, std::string>> names;  // (Lowered, the name), sorted
  std::unordered_set<std::string> folded;                   // every name case-folded
};

std::string Lowered(const std::string& text) {
  std::string lowered = text;
  for (char& c : lowered) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lowered;
}

class FolderNames {
 public:
  const Listed& Of(const std::string& folder) {
    auto known = folders_.find(folder);
    if (known != folders_.end()) return known->second;
    Listed& listed = folders_[folder];
    const Folder open = OpenFolder(kWorkingFolder, folder.empty() ? "." : folder);
    if (open == kNoFolder) return listed;
    FolderStream stream(open, true);
    std::string name;
    EntryType type;
    while (stream.ok() && stream.Next(name, type)) {
      listed.folded.insert(CaseFolded(name));
      if (type == EntryType::File || type == EntryType::Unknown || type == EntryType::Link) {
        listed.names.emplace_back(Lowered(name), name);
      }
    }
    CloseFolder(open);
    std::sort(listed.names.begin(), listed.names.end());
    return listed;
  }
  void Forget(const std::string& folder) { folders_.erase(folder); }

 private:
  std::map<std::string, Listed> folders_;
};

// Whether `stem` (a recording's name before ".rec") begins `name`, in any
// case: a file system that tells no case apart lets a receiver or a tool
// write a set's files in the case it likes.
bool BeginsWithStem(const std::string& name, const std::string& stem, bool exactly) {
  if (name.size() <= stem.size()) return false;
  if (name.compare(0, stem.size(), stem) == 0) return true;
  if (exactly) return false;
  // ASCII is told apart by its letters' case at once; from the first byte
  // beyond it, rare in a receiver's names, the two are folded.
  for (std::size_t i = 0; i < stem.size(); ++i) {
    const auto a = static_cast<unsigned char>(name[i]), b = static_cast<unsigned char>(stem[i]);
    if (a >= 0x80 || b >= 0x80) return CaseFolded(name.substr(0, stem.size())) == CaseFolded(stem);
    const bool letter = (a | 0x20) >= 'a' && (a | 0x20) <= 'z';
    if (a != b && !(letter && (a ^ 0x20) == b)) return false;
  }
  return true;
}

// The files of the set of the recording `name`, each with the part of its
// name after the recording's stem: the recording itself first, then
// ".rec.inf", ".rec.nav", ".cut", ".cut.bak", ".srt", "_*.srt" and ".nfo",
// in any case. A file is another recording's where that one's stem is its
// own to the letter and this one's is not.
void SetOf(const std::string& name, const Listed& listed, Plan& plan) {
  const std::string stem = name.substr(0, name.size() - 4);
  plan.names = {name};
  // The names the stem may begin: in the sorted run of its ASCII letters in
  // one case, or all of them where it has more than ASCII.
  const bool ascii = std::all_of(stem.begin(), stem.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const std::string key = Lowered(stem);
  auto first = listed.names.begin(), last = listed.names.end();
  if (ascii) {
    first = std::lower_bound(listed.names.begin(), listed.names.end(), key,
                             [](const auto& entry, const std::string& k) { return entry.first < k; });
    last = first;
    while (last != listed.names.end() && last->first.compare(0, key.size(), key) == 0) ++last;
  }
  std::vector<std::string> names;
  for (auto entry = first; entry != last; ++entry) names.push_back(entry->second);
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
    if (belongs) plan.names.push_back(other);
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

  // The recordings below `path` are read on a read-ahead, as a listing
  // reads them; only what names them is kept.
  void Find(const std::string& path) {
    EntryStatus status;
    if (StatusAt(kWorkingFolder, path, true, status) && status.type == EntryType::Directory) {
      roots_.push_back(Plain(AbsoluteOf(path)));
      unsigned threads = options_.threads, most = options_.mostThreads;
      if (!options_.threadsGiven) FitReadThreads(path, threads, most);
      ReadAhead<Found> reads(
          threads, most, [](const std::string& shown, Folder folder, const char* name) { return Read(shown, folder, name); },
          [&](Found& found) { found_.push_back(std::move(found)); });
      Walk(
          path, options_.walk, ShowsInListing,
          [&](const std::string& shown, Folder folder, std::uint64_t folderNumber, const char* name) {
            if (EndsWithIgnoringCase(name, ".rec.inf") || IsRecordingsOwnFile(name)) {
              reads.Add(shown, folder, folderNumber, name);
            }
            return true;
          },
          [&](const std::string& shown, const std::string& reason) {
            reads.InOrder([&] {
              Tell(shown, reason);
              ++refused_;
            });
          },
          [&] { reads.Release(); });
      reads.Finish();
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
    if (!EndsWithIgnoringCase(name, ".rec.inf") || ShowsInListing(open, name)) {
      found_.push_back(Read(path, open, name.c_str()));
    }
    CloseFolder(open);
  }

  void Into(const std::string& folder) { roots_.push_back(Plain(AbsoluteOf(folder))); }

  // Each recording planned in the order of the names, folder by folder:
  // which one keeps a name and which gets -2 does not hang on the order
  // the system lists them in.
  void MakePlans() {
    claimed_.reserve(found_.size() * 3);
    const auto folderOf = [](const std::string& path) {
      std::size_t end = path.size();
      while (end > 0 && !IsSeparator(path[end - 1])) --end;
      return std::string_view(path.data(), end);
    };
    std::sort(found_.begin(), found_.end(), [&](const Found& a, const Found& b) {
      const std::string_view folderA = folderOf(a.path), folderB = folderOf(b.path);
      if (folderA != folderB) return InNameOrder(folderA, folderB);
      return InNameOrder(a.path, b.path);
    });
    found_.erase(std::unique(found_.begin(), found_.end(), [](const Found& a, const Found& b) { return a.path == b.path; }),
                 found_.end());
    for (Found& found : found_) {
      const std::string name = Split(found.path).second;
      if (found.lone) {
        Tell(found.path, "left: its recording " + name.substr(0, name.size() - 4) + " is missing");
        ++left_;
        continue;
      }
      if (!found.error.empty()) {
        if (!IsSecondName(found.path)) {
          Tell(found.path, found.error);
          ++refused_;
        }
        continue;
      }
      Plan plan = PlanFor(found.path, found.fields);
      found.fields = {};
      if (plan.names.empty() && plan.refused.empty()) {
        ++left_;
        continue;
      }
      if (!plan.refused.empty()) {
        Tell(found.path, plan.refused);
        ++refused_;
        continue;
      }
      plans_.push_back(std::move(plan));
    }
    std::vector<Found>().swap(found_);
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
  // What names a recording, read on a worker.
  static Found Read(const std::string& shown, Folder folder, const char* name) {
    Found found;
    found.path = shown;
    if (EndsWithIgnoringCase(name, ".rec.inf")) {
      found.lone = true;
      return found;
    }
    FileValues values;
    found.error = ReadFileValues(name, values, kRenameKeys, folder);
    if (found.error.empty()) found.fields = FieldsOf(values);
    return found;
  }

  // Whether the recording at `path` is another found one's file under a
  // second name: a move stopped between its link and its unlink, which
  // that one's move finishes.
  bool IsSecondName(const std::string& path) const {
    EntryStatus status, other;
    if (!StatusAt(kWorkingFolder, path, false, status)) return false;
    const std::string folder = FolderOf(path);
    for (const Found& found : found_) {
      if (found.path != path && FolderOf(found.path) == folder && StatusAt(kWorkingFolder, found.path, false, other) &&
          SameFile(status, other)) {
        return true;
      }
    }
    return false;
  }

  const std::string& SourceOf(const Plan& plan) const { return sources_[plan.source]; }
  std::string BaseOf(const Plan& plan) const { return options_.into.empty() ? SourceOf(plan) : options_.into; }
  std::string TargetOf(const Plan& plan) const {
    std::string target = BaseOf(plan);
    for (const std::string& folder : plan.folders) target = Joined(target, folder);
    return target;
  }
  std::string RecordingOf(const Plan& plan) const { return Joined(SourceOf(plan), plan.names[0]); }
  static std::string SuffixOf(const Plan& plan, std::size_t i) { return plan.names[i].substr(plan.names[0].size() - 4); }
  std::string FromOf(const Plan& plan, std::size_t i) const { return Joined(SourceOf(plan), plan.names[i]); }
  std::string ToOf(const Plan& plan, std::size_t i) const {
    return Joined(TargetOf(plan), plan.stem + SuffixOf(plan, i));
  }

  // What the plan asks of a folder, asked once a folder.
  struct FolderFacts {
    bool known = false;
    int error = 0;
    EntryStatus status;
    bool mayChange = false;
  };
  const FolderFacts& FactsOf(const std::string& folder) {
    FolderFacts& facts = facts_[folder];
    if (!facts.known) {
      facts.known = true;
      facts.error = StatusAt(kWorkingFolder, folder, true, facts.status) ? 0 : errno;
      const Folder open = facts.error == 0 ? OpenFolder(kWorkingFolder, folder) : kNoFolder;
      facts.mayChange = open != kNoFolder && MayChangeNamesIn(open);
      CloseFolder(open);
    }
    return facts;
  }

  Plan PlanFor(const std::string& path, const RenameFields& fields) {
    Plan plan;
    const std::string name = Split(path).second;
    const std::string folder = FolderOf(path);
    if (fields.title.empty()) {
      Tell(path, "left: it has no title, and keeps its name");
      return plan;
    }
    // The recordings come folder by folder: what was learnt of the last
    // folder's names is let go.
    if (sources_.empty() || sources_.back() != folder) {
      if (!sources_.empty()) names_.Forget(sources_.back());
      sources_.push_back(folder);
      facts_.clear();
    }
    plan.source = static_cast<std::uint32_t>(sources_.size() - 1);
    Plan set;
    SetOf(name, names_.Of(folder), set);
    std::size_t longest = 0;
    for (std::size_t i = 0; i < set.names.size(); ++i) longest = std::max(longest, SuffixOf(set, i).size());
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
    // Already so named, a number after its name or not.
    const std::string current = name.substr(0, name.size() - 4);
    const FolderFacts& here = FactsOf(source);
    const bool sameFolder = here.error == 0 && plan.made == 0 && FactsOf(target.empty() ? "." : target).error == 0 &&
                            SameFile(here.status, FactsOf(target.empty() ? "." : target).status);
    if (sameFolder && (current == stem || (current.starts_with(stem + "-") && IsDigits(current.substr(stem.size() + 1))))) {
      return plan;
    }
    // One file system, and names that may change on both sides.
    std::string existing = target.empty() ? "." : target;
    for (std::size_t i = 0; i < plan.made; ++i) existing = Split(existing).first;
    if (existing.empty()) existing = ".";
    const FolderFacts& into = FactsOf(existing);
    if (here.error != 0 || into.error != 0) {
      plan.refused = std::string("not moved: ") + std::strerror(here.error != 0 ? here.error : into.error);
      return plan;
    }
    if (here.status.device != into.status.device) {
      plan.refused = "not moved: " + (options_.into.empty() ? existing : options_.into) +
                     " is on another file system, and a recording is not copied; none of its files moved";
      return plan;
    }
    for (const std::string& where : {source, existing}) {
      if (!FactsOf(where).mayChange) {
        plan.refused = "not moved: no names may change in " + where + ": " + std::strerror(EACCES);
        return plan;
      }
    }
    // What stands in the target now, from its listing: a name found there
    // is looked at itself.
    const Listed* there = nullptr;
    if (plan.made == 0) there = target == base && options_.into.empty() ? &names_.Of(folder) : &targets_.Of(target);
    const std::uint64_t targetClaim = FolderClaim(target);
    std::vector<std::uint64_t> claims;
    for (int number = 1; number < 1000; ++number) {
      const std::string numbered = number == 1 ? stem : stem + "-" + std::to_string(number);
      bool free = true;
      claims.clear();
      for (std::size_t i = 0; free && i < set.names.size(); ++i) {
        const std::string folded = CaseFolded(numbered + SuffixOf(set, i));
        claims.push_back(Claim(targetClaim, folded));
        free = claimed_.count(claims.back()) == 0 &&
               (plan.made > 0 || there->folded.count(folded) == 0 ||
                !TakenByAnother(Joined(target, numbered + SuffixOf(set, i)), Joined(folder, set.names[i])));
      }
      if (!free) continue;
      claimed_.insert(claims.begin(), claims.end());
      plan.stem = numbered;
      plan.names = std::move(set.names);
      return plan;
    }
    plan.refused = "not moved: every name from " + stem + " to " + stem + "-999 is taken";
    return plan;
  }

  // The target's folders entered one name at a time below the base, each
  // made where the plan makes it, never through a link (one made there
  // since the plan refuses the set). False and why.
  bool EnterTarget(const Plan& plan, OpenedFolder& target, std::string& why) {
    const std::string base = BaseOf(plan);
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
      Tell(file != nullptr ? *file : RecordingOf(plan), "not moved: " + why);
      ++refused_;
      return false;
    };
    const std::string& sourceShown = SourceOf(plan);
    OpenedFolder source(OpenFolderAlong(sourceShown.empty() ? "." : sourceShown, sourceShown.size()));
    if (source.get() == kNoFolder) return refuse(std::strerror(errno));
    // Which file each is, for the journal: an undo moves that file alone.
    std::vector<Step> steps;
    for (std::size_t i = 0; i < plan.names.size(); ++i) {
      const std::string from = FromOf(plan, i), to = ToOf(plan, i);
      EntryStatus identity;
      if (!StatusAt(source.get(), plan.names[i], false, identity)) return refuse(from + ": " + std::strerror(errno));
      const std::string fromPath = AbsoluteOf(from), toPath = AbsoluteOf(to);
      const std::string toName = plan.stem + SuffixOf(plan, i);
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
      // The steps from this one on were never made.
      std::string back, failures;
      for (std::size_t j = steps.size(); j > i; --j) back += JournalLineOf(JournalEntry::Back, steps[j - 1]);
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
  std::vector<Found> found_;
  std::vector<Plan> plans_;
  std::vector<std::string> sources_;  // the folders of the plans, as shown
  std::vector<std::string> roots_;
  FolderNames names_;                 // of the folder being planned
  FolderNames targets_;               // of the folders filed into elsewhere
  std::map<std::string, FolderFacts> facts_;
  std::unordered_set<std::uint64_t> claimed_;  // every new name of the run
  std::size_t left_ = 0, refused_ = 0;
};

// A journal read from its file a piece at a time, forwards or backwards,
// in memory that does not grow with it: an undo of 100 000 sets holds no
// more than one piece and the line at hand.
class JournalFile {
 public:
  explicit JournalFile(const std::string& path) : file_(NativePath(path).c_str()) {}

  // False and why where it cannot be read.
  bool Open(const std::string& path, std::string& why) {
    if (!file_.IsOpen()) {
      why = file_.NotAFile() ? NotAFile(TypeOfRefused(file_.RefusedMode()))
                             : WhyNotOpened(kWorkingFolder, path, AsErrno(file_.OpenError()));
      return false;
    }
    if (!file_.Size(size_) || size_ < 0) {
      why = std::string("cannot be read: ") + std::strerror(LastReadError());
      return false;
    }
    return true;
  }

  // Each line in turn with its number from 1, and whether it is the last
  // one cut short (no line end); false where a read fails or `each` says
  // to stop.
  template <class Each>
  bool Forward(Each each) {
    std::string line;
    std::size_t number = 0;
    for (std::uint64_t at = 0; at < static_cast<std::uint64_t>(size_);) {
      if (!Piece(at, piece_)) return false;
      at += piece_.size();
      for (std::size_t start = 0; start < piece_.size();) {
        const std::size_t end = piece_.find('\n', start);
        line.append(piece_, start, end == std::string::npos ? std::string::npos : end - start);
        if (end == std::string::npos) break;
        if (!each(line, ++number, false)) return true;
        line.clear();
        start = end + 1;
      }
    }
    if (!line.empty()) each(line, ++number, true);
    return true;
  }

  // Each whole line, the last first (a last line cut short is left out).
  template <class Each>
  bool Backward(Each each) {
    std::string line;
    bool ended = false;  // a line end has been passed: what follows is whole
    for (std::uint64_t at = static_cast<std::uint64_t>(size_); at > 0;) {
      const std::uint64_t start = at > kPiece ? at - kPiece : 0;
      if (!Piece(start, piece_, at - start)) return false;
      at = start;
      for (std::size_t end = piece_.size(); end > 0;) {
        const std::size_t newline = piece_.rfind('\n', end - 1);
        const std::size_t from = newline == std::string::npos ? 0 : newline + 1;
        line.insert(0, piece_, from, end - from);
        if (newline == std::string::npos) break;
        if (ended) each(line);
        ended = true;
        line.clear();
        end = newline;
      }
    }
    if (ended) each(line);
    return true;
  }

 private:
  static constexpr std::uint64_t kPiece = 1 << 20;

  bool Piece(std::uint64_t at, std::string& piece, std::uint64_t length = kPiece) {
    piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(length, static_cast<std::uint64_t>(size_) - at)));
    std::uint32_t got = 0;
    if (!piece.empty() && file_.ReadAt(at, piece.data(), static_cast<std::uint32_t>(piece.size()), got) != SourceRead::Whole) {
      return false;
    }
    return true;
  }

  ReadOnlyFile file_;
  std::int64_t size_ = 0;
  std::string piece_;
};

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

// One move given back: only the very file the run moved, only within the
// run's roots (`within` gives the length of the root a path lies in, 0
// for none), never over anything.
template <class Within>
void UndoMove(const JournalEntry& move, const Within& within, std::size_t& back, std::size_t& cannot) {
  const std::size_t fromRoot = within(move.from), toRoot = within(move.to);
  if (fromRoot == 0 || toRoot == 0) {
    Tell(move.to, "not followed: the journal's line leads outside the folders the run was given");
    ++cannot;
    return;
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
      return;
    }
    Put(move.to, move.from);
    ++back;
    return;
  }
  if (!moved) {
    // At its old name already: it went back, or never moved.
    if (before && (move.identified ? isTheOne(was) : !there)) return;
    if (there) {
      Tell(move.to, "cannot be undone: another file stands there now, not the one the run moved");
    } else if (!to.opened && to.error != ENOENT) {
      Tell(move.to, std::string("cannot be undone: its folder cannot be entered: ") + std::strerror(to.error));
    } else {
      Tell(move.to, "cannot be undone: it is gone, and " +
                        std::string(before ? "another file stands at " : "nothing stands at ") + move.from);
    }
    ++cannot;
    return;
  }
  if (before || !from.opened) {
    Tell(move.to, before ? "cannot be undone: something stands at " + move.from + " again"
                         : "cannot be undone: the folder of " + move.from + " cannot be entered: " +
                               std::strerror(from.error));
    ++cannot;
    return;
  }
  if (const int error = MoveWithoutReplacing(to.folder.get(), to.name, from.folder.get(), from.name); error != 0) {
    Tell(move.to, std::string("cannot be undone: ") + std::strerror(error));
    ++cannot;
    return;
  }
  Put(move.to, move.from);
  ++back;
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
  JournalFile file(path);
  std::string why;
  if (!file.Open(path, why)) {
    Tell(path, why);
    return 1;
  }
  // All of it read first: a journal broken before its last line undoes
  // nothing. Its roots stand at its start.
  int version = 0;
  bool cut = false;
  std::vector<std::string> roots;
  const bool read = file.Forward([&](const std::string& line, std::size_t number, bool last) {
    if (number == 1) {
      version = JournalVersion(line);
      if (version == 0) why = "not a journal of marrowick --rename";
      return version != 0;
    }
    JournalEntry entry;
    if (last) {
      cut = true;
    } else if (!ReadJournalLine(line, version, entry)) {
      why = "line " + std::to_string(number) + " is no entry of a journal: nothing was undone";
      return false;
    } else if (entry.kind == JournalEntry::Root) {
      roots.push_back(Plain(entry.from));
    }
    return true;
  });
  if (!read || !why.empty() || version == 0) {
    Tell(path, !read ? std::string("cannot be read: ") + std::strerror(LastReadError())
                     : why.empty() ? "not a journal of marrowick --rename" : why);
    return 1;
  }
  if (cut) Tell(path, "its last line is cut short: the set it began had not moved, and the rest is undone");
  // An earlier version's journal names no roots: its lines are taken as
  // they stand.
  const bool rooted = !roots.empty();
  const auto within = [&](const std::string& where) {
    return rooted ? RootOf(Plain(where), roots) : Split(where).first.size();
  };
  // Last first: a back line comes after the move it takes back (a move
  // given back, or never made, needs no undoing).
  std::vector<std::pair<std::string, std::string>> givenBack;
  std::vector<std::string> folders;
  std::size_t back = 0, cannot = 0;
  const bool undone = file.Backward([&](const std::string& line) {
    JournalEntry move;
    if (!ReadJournalLine(line, version, move) || move.kind == JournalEntry::Root) return;
    if (move.kind == JournalEntry::Folder) {
      folders.push_back(Plain(move.from));
      return;
    }
    if (move.kind == JournalEntry::Back) {
      givenBack.emplace_back(move.from, move.to);
      return;
    }
    const auto given = std::find(givenBack.begin(), givenBack.end(), std::pair{move.from, move.to});
    if (given != givenBack.end()) {
      givenBack.erase(given);
      return;
    }
    UndoMove(move, within, back, cannot);
  });
  if (!undone) {
    Tell(path, std::string("cannot be read: ") + std::strerror(LastReadError()));
    ++cannot;
  }
  // Folders the rename made, once empty again, innermost first.
  for (const std::string& folder : folders) {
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
