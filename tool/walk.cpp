#include "tool/walk.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "tool/busy_clock.h"
#include "tool/file_values.h"  // NotAFile
#include "tool/folders_ahead.h"
#include "tool/system.h"

namespace mw::tool {

namespace {

// One folder on the way from the root down to the one being read. Its
// entries come from its stream while it is the deepest; once a subfolder is
// entered, the rest of them wait in memory and the stream is closed, so that
// no level keeps a descriptor but the one being read (and the folder a link
// led from, to come back to). Its path is the start of the walk's one path
// string, so that memory grows with the depth, not with its square.
struct Level {
  std::size_t pathLength;  // of its path as shown
  std::size_t nameStart;   // where its own name starts in that path
  std::uint64_t device;
  std::uint64_t inode;
  std::unique_ptr<FolderStream> stream;  // while it is read from the file system
  std::vector<Entry> rest;    // read, waiting in memory (before the stream's)
  std::size_t next = 0;
  Folder cameFrom = kNoFolder;  // the folder a link led here from, kept open
  std::shared_ptr<const FolderCopy> shared;  // for its subfolders read ahead
  std::size_t aheadFrom = 0;  // where in `rest` to look for them next
};

std::string Reason(int error) {
  return error == ELOOP ? "a symbolic-link loop, not followed" : std::strerror(error);
}

bool Inside(const std::string& path, const std::string& tree) {
  return !path.empty() && (path == tree || (path.size() > tree.size() && path.compare(0, tree.size(), tree) == 0 &&
                                            (IsSeparator(tree.back()) || IsSeparator(path[tree.size()]))));
}

class Walker {
 public:
  Walker(const WalkOptions& options, const WalkWanted& wanted, const WalkFile& file, const WalkError& error,
         const std::function<void()>& relieve)
      : options_(options), wanted_(wanted), file_(file), error_(error), relieve_(relieve) {
    if (options_.recursive && options_.foldersAhead) {
      ahead_ = std::make_unique<FoldersAhead>();
      clock_ = std::make_unique<BusyClock>();
    }
  }
  ~Walker() { Stop(); }
  Walker(const Walker&) = delete;
  Walker& operator=(const Walker&) = delete;

  void Run(const std::string& root) {
    path_ = root;
    // Names are joined as the user's own path joins them: on Windows a
    // path typed with slashes goes on with slashes.
    if (kSeparator == '\\' && root.find('\\') == std::string::npos && root.find('/') != std::string::npos) {
      separator_ = '/';
    }
    if (!Enter(kWorkingFolder, root.c_str(), root.size(), false)) return;
    root_ = CopyFolder(fd_);
    tree_ = RealPath(fd_, {});
    Entry entry;
    while (!levels_.empty()) {
      if (!Next(entry)) {
        Leave();
        continue;
      }
      if (!Visit(entry)) return;
    }
  }

 private:
  // One entry of the deepest folder; false to end the walk.
  bool Visit(Entry& entry) {
    const std::string& name = entry.name;
    const bool separated = IsSeparator(path_.back());
    const std::size_t nameStart = path_.size() + (separated ? 0 : 1);
    const std::string path = separated ? path_ + name : path_ + separator_ + name;
    const bool known = wanted_(fd_, name);
    // Most file systems say what an entry is; the rest are asked.
    switch (entry.type) {
      case EntryType::File:
        return !known || file_(path, fd_, fdNumber_, name.c_str());
      case EntryType::Directory:
        if (!options_.recursive) return true;
        if (std::shared_ptr<Ahead> ahead = TakeAhead(entry)) {
          path_ = path;
          if (!Enter(fd_, name.c_str(), nameStart, false, ahead)) path_.resize(Deepest().pathLength);
          return true;
        }
        break;
      case EntryType::Fifo:
      case EntryType::Device:
      case EntryType::Socket:
        // Refused by what the folder says of it, never opened.
        if (known) error_(path, NotAFile(entry.type));
        return true;
      default:
        break;
    }
    EntryStatus status;
    if (!StatusAt(fd_, name, false, status)) {
      error_(path, errno == ENOENT ? "vanished while the folder was listed" : std::strerror(errno));
      return true;
    }
    const bool link = status.type == EntryType::Link;
    if (link) {
      if (!StatusAt(fd_, name, true, status)) {
        // A link that leads nowhere matters only where a file was meant.
        if (known) error_(path, Reason(errno));
        return true;
      }
      if (!options_.follow && !Inside(RealPath(fd_, name), tree_)) return true;
    }
    if (status.type == EntryType::Directory) {
      if (options_.recursive) {
        path_ = path;
        if (!Enter(fd_, name.c_str(), nameStart, link)) path_.resize(Deepest().pathLength);
      }
      return true;
    }
    if (!known) return true;
    if (status.type != EntryType::File) {
      error_(path, NotAFile(status.type));
      return true;
    }
    return file_(path, fd_, fdNumber_, name.c_str());
  }

  Level& Deepest() { return levels_.back(); }
  std::string PathOfLevel(const Level& level) const { return path_.substr(0, level.pathLength); }

  // An open that failed for want of descriptors is tried once more, after
  // the caller has closed what it can: the limit is not the folder's fault.
  Folder OpenRelieved(Folder parent, const std::string& name) {
    Folder folder = OpenFolder(parent, name);
    if (folder == kNoFolder && (errno == EMFILE || errno == ENFILE) && (relieve_ || ahead_)) {
      DropAhead();
      if (relieve_) relieve_();
      folder = OpenFolder(parent, name);
    }
    return folder;
  }

  // The stream of `folder`, tried once more as an open is.
  std::unique_ptr<FolderStream> StreamRelieved(Folder folder) {
    auto stream = std::make_unique<FolderStream>(folder);
    if (!stream->ok() && (errno == EMFILE || errno == ENFILE) && (relieve_ || ahead_)) {
      DropAhead();
      if (relieve_) relieve_();
      stream = std::make_unique<FolderStream>(folder);
    }
    return stream;
  }

  // The subfolder of `entry` as it was read ahead, as if the walk had come
  // to it then; null when the walk reads it itself.
  std::shared_ptr<Ahead> TakeAhead(Entry& entry) {
    std::shared_ptr<Ahead> ahead = std::move(entry.ahead);
    if (ahead == nullptr || !ahead_->Take(*ahead)) return nullptr;
    return ahead;
  }

  // Reads ahead (where it may) the subfolders that come next in `level`,
  // whose folder is `fd`.
  void ReadAheadFrom(Level& level, Folder fd) {
    if (ahead_ == nullptr || !aheadWanted_) return;
    level.aheadFrom = std::max(level.aheadFrom, level.next);
    while (!ahead_->Full() && level.aheadFrom < level.rest.size()) {
      Entry& entry = level.rest[level.aheadFrom++];
      if (entry.type != EntryType::Directory) continue;
      if (level.shared == nullptr) {
        const Folder copy = CopyFolder(fd);
        if (copy == kNoFolder) return;
        level.shared = std::make_shared<const FolderCopy>(copy);
      }
      entry.ahead = ahead_->Submit(level.shared, entry.name);
    }
  }

  // Closes what the subfolders read ahead hold, for a walk that ran out of
  // descriptors.
  void DropAhead() {
    for (auto& level : levels_) {
      for (std::size_t i = level.next; i < level.rest.size(); ++i) level.rest[i].ahead.reset();
      level.shared.reset();
      level.aheadFrom = level.rest.size();
    }
  }

  // Opens `name` in `parent` as the next level down, its path being `path_`
  // (its name from `nameStart` on), or takes it as `ahead` read it; false
  // when it cannot be listed, which is reported.
  bool Enter(Folder parent, const char* name, std::size_t nameStart, bool byLink,
             const std::shared_ptr<Ahead>& ahead = nullptr) {
    const auto opening = std::chrono::steady_clock::now();
    const BusyClock::Reading before = Timed() ? clock_->Read() : BusyClock::Reading{};
    Folder child = kNoFolder;
    EntryStatus status;
    std::unique_ptr<FolderStream> stream;
    std::vector<Entry> first;
    if (ahead != nullptr) {
      child = std::exchange(ahead->fd, kNoFolder);
      status = ahead->status;
      stream = std::move(ahead->stream);
      first = std::move(ahead->entries);
    } else {
      child = OpenRelieved(parent, name);
      if (child == kNoFolder) {
        error_(path_, std::strerror(errno));
        return false;
      }
      // Looking up "." in it needs the right to enter it, which listing
      // alone does not.
      if (!StatusAt(child, ".", true, status)) {
        error_(path_, errno == EACCES ? "can be listed but not entered" : std::strerror(errno));
        CloseFolder(child);
        return false;
      }
    }
    for (const auto& level : levels_) {
      if (level.device == status.device && level.inode == status.inode) {
        error_(path_, "a symbolic-link loop, not followed");
        CloseFolder(child);
        return false;
      }
    }
    if (ahead == nullptr) {
      stream = StreamRelieved(child);
      if (!stream->ok()) {
        error_(path_, std::strerror(errno));
        CloseFolder(child);
        return false;
      }
      // A folder that took a network's round trips to open, sleeping for
      // them: from now on the next ones are read ahead.
      if (Timed() && std::chrono::steady_clock::now() - opening > kSlowFolder &&
          BusyClock::SleptMore(before, clock_->Read(), 1)) {
        aheadWanted_ = true;
      }
    }
    if (!levels_.empty() && Deepest().stream != nullptr) {
      // The level above waits in memory from now on.
      Level& above = Deepest();
      std::string entryName;
      EntryType entryType;
      while (above.stream->Next(entryName, entryType)) above.rest.push_back({entryName, entryType});
      above.stream.reset();
    }
    if (!levels_.empty()) ReadAheadFrom(Deepest(), parent);
    levels_.push_back({path_.size(), nameStart, status.device, status.inode, std::move(stream), std::move(first), 0,
                       byLink ? parent : kNoFolder, {}, 0});
    if (parent != kWorkingFolder && !byLink) CloseFolder(parent);
    fd_ = child;
    ++fdNumber_;
    ReadAheadFrom(Deepest(), fd_);
    // Only the two deepest levels keep a copy of their folder for reading
    // ahead, so that the walk holds a few descriptors whatever the depth;
    // coming back, it makes another.
    if (levels_.size() >= 3) levels_[levels_.size() - 3].shared.reset();
    return true;
  }

  void Drop(Level& level) {
    level.stream.reset();
    CloseFolder(level.cameFrom);
  }

  // Ends the walk early: every stream and descriptor it holds is closed.
  void Stop() {
    for (auto& level : levels_) Drop(level);
    levels_.clear();
    CloseFolder(fd_);
    CloseFolder(root_);
    fd_ = root_ = kNoFolder;
  }

  // Back up from the deepest level to the one above, or end the walk.
  void Leave() {
    Level& done = Deepest();
    done.stream.reset();
    const Folder cameFrom = done.cameFrom;
    const std::string donePath = path_;
    levels_.pop_back();
    if (levels_.empty()) return Stop();
    path_.resize(Deepest().pathLength);
    Folder parent = cameFrom;
    if (parent == kNoFolder) {
      parent = OpenFolder(fd_, "..");
      EntryStatus status;
      if (parent == kNoFolder || !StatusAt(parent, ".", true, status) || status.device != Deepest().device ||
          status.inode != Deepest().inode) {
        // The folder just listed is elsewhere by now: it alone is named, and
        // the walk finds its way back from the root.
        error_(donePath, "moved while it was listed");
        CloseFolder(parent);
        parent = Reopen();
        if (parent == kNoFolder) return Stop();
      }
    }
    CloseFolder(fd_);
    fd_ = parent;
    ++fdNumber_;
  }

  // The deepest level, opened again from the root by the names on the way
  // down; a level that is no longer where it was is named and left, with
  // those below it. -1 when not even the root can be opened again.
  Folder Reopen() {
    Folder at = CopyFolder(root_);
    for (std::size_t i = 1; at != kNoFolder && i < levels_.size(); ++i) {
      const Level& level = levels_[i];
      const std::string name = path_.substr(level.nameStart, level.pathLength - level.nameStart);
      const Folder next = OpenFolder(at, name);
      EntryStatus status;
      if (next == kNoFolder || !StatusAt(next, ".", true, status) || status.device != level.device ||
          status.inode != level.inode) {
        CloseFolder(next);
        error_(PathOfLevel(level), "moved while it was listed");
        for (std::size_t j = i; j < levels_.size(); ++j) Drop(levels_[j]);
        levels_.resize(i);
        path_.resize(Deepest().pathLength);
        return at;
      }
      CloseFolder(at);
      at = next;
    }
    return at;
  }

  // The next entry of the deepest level, false at its end.
  bool Next(Entry& entry) {
    Level& level = Deepest();
    if (level.next < level.rest.size()) {
      entry = std::move(level.rest[level.next++]);
      return true;
    }
    if (level.stream == nullptr) return false;
    EntryType type;
    if (!level.stream->Next(entry.name, type)) {
      if (errno != 0) error_(path_, std::strerror(errno));
      return false;
    }
    entry.type = type;
    entry.ahead.reset();
    return true;
  }

  const WalkOptions& options_;
  const WalkWanted& wanted_;
  const WalkFile& file_;
  const WalkError& error_;
  const std::function<void()>& relieve_;
  // With foldersAhead: reads subfolders ahead. Declared before the levels,
  // whose entries it outlives.
  std::unique_ptr<FoldersAhead> ahead_;
  // A folder's opening took longer than this: it waited for its medium (a
  // local one takes some microseconds, a network a few round trips).
  static constexpr std::chrono::microseconds kSlowFolder{1000};
  bool aheadWanted_ = false;  // a folder was slow to open
  std::unique_ptr<BusyClock> clock_;  // with foldersAhead: times the opening of folders
  // Whether this folder's opening is timed: until one was slow.
  bool Timed() const { return clock_ != nullptr && !aheadWanted_; }
  std::vector<Level> levels_;
  std::string path_;            // of the deepest level, as shown
  char separator_ = kSeparator;  // between its names
  std::string tree_;            // the root as the kernel knows it
  Folder fd_ = kNoFolder;       // the deepest level's folder
  Folder root_ = kNoFolder;     // the root, to find the way back from
  std::uint64_t fdNumber_ = 0;  // counts the folders `fd_` has named
};

}  // namespace

void Walk(const std::string& root, const WalkOptions& options, const WalkWanted& wanted, const WalkFile& file,
          const WalkError& error, const std::function<void()>& relieve) {
  Walker(options, wanted, file, error, relieve).Run(root);
}

}  // namespace mw::tool
