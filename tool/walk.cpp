#include "tool/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
  dev_t device;
  ino_t inode;
  DIR* stream;                // while it is read from the file system
  std::vector<Entry> rest;    // read, waiting in memory (before the stream's)
  std::size_t next = 0;
  int cameFrom = -1;          // the folder a link led here from, kept open
  std::shared_ptr<const FolderCopy> shared;  // for its subfolders read ahead
  std::size_t aheadFrom = 0;  // where in `rest` to look for them next
};

std::string Reason(int error) {
  return error == ELOOP ? "a symbolic-link loop, not followed" : std::strerror(error);
}

// The path the kernel knows for an open descriptor, however long it is.
std::string PathOf(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t length = readlink(link.c_str(), buffer.data(), buffer.size());
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(length));
    buffer.resize(buffer.size() * 2);
  }
}

bool Inside(const std::string& path, const std::string& tree) {
  return !path.empty() && (path == tree || (path.size() > tree.size() && path.compare(0, tree.size(), tree) == 0 &&
                                            (tree == "/" || path[tree.size()] == '/')));
}

// Where `name` in `folder` leads, as a path the kernel knows.
std::string Target(int folder, const char* name) {
  const int target = openat(folder, name, O_PATH | O_CLOEXEC);
  if (target < 0) return {};
  std::string path = PathOf(target);
  close(target);
  return path;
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
    if (!Enter(AT_FDCWD, root.c_str(), root.size(), false)) return;
    root_ = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    tree_ = PathOf(fd_);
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
    if (name == "." || name == "..") return true;
    const std::size_t nameStart = path_.size() + (path_.back() == '/' ? 0 : 1);
    const std::string path = path_ + (path_.back() == '/' ? "" : "/") + name;
    const bool known = wanted_(fd_, name);
    // Most file systems say what an entry is; the rest are asked.
    switch (entry.type) {
      case DT_REG:
        return !known || file_(path, fd_, fdNumber_, name.c_str());
      case DT_DIR:
        if (!options_.recursive) return true;
        if (std::shared_ptr<Ahead> ahead = TakeAhead(entry)) {
          path_ = path;
          if (!Enter(fd_, name.c_str(), nameStart, false, ahead)) path_.resize(Deepest().pathLength);
          return true;
        }
        break;
      case DT_FIFO:
      case DT_CHR:
      case DT_BLK:
      case DT_SOCK:
        // Refused by what the folder says of it, never opened.
        if (known) error_(path, NotAFile(static_cast<unsigned>(DTTOIF(entry.type))));
        return true;
      default:
        break;
    }
    struct stat status;
    if (fstatat(fd_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      error_(path, errno == ENOENT ? "vanished while the folder was listed" : std::strerror(errno));
      return true;
    }
    const bool link = S_ISLNK(status.st_mode);
    if (link) {
      if (fstatat(fd_, name.c_str(), &status, 0) != 0) {
        // A link that leads nowhere matters only where a file was meant.
        if (known) error_(path, Reason(errno));
        return true;
      }
      if (!options_.follow && !Inside(Target(fd_, name.c_str()), tree_)) return true;
    }
    if (S_ISDIR(status.st_mode)) {
      if (options_.recursive) {
        path_ = path;
        if (!Enter(fd_, name.c_str(), nameStart, link)) path_.resize(Deepest().pathLength);
      }
      return true;
    }
    if (!known) return true;
    if (!S_ISREG(status.st_mode)) {
      error_(path, NotAFile(status.st_mode));
      return true;
    }
    return file_(path, fd_, fdNumber_, name.c_str());
  }

  Level& Deepest() { return levels_.back(); }
  std::string PathOfLevel(const Level& level) const { return path_.substr(0, level.pathLength); }

  // An open that failed for want of descriptors is tried once more, after
  // the caller has closed what it can: the limit is not the folder's fault.
  int OpenFolder(int parent, const char* name) {
    int folder = openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 && (errno == EMFILE || errno == ENFILE) && (relieve_ || ahead_)) {
      DropAhead();
      if (relieve_) relieve_();
      folder = openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    return folder;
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
  void ReadAheadFrom(Level& level, int fd) {
    if (ahead_ == nullptr || !aheadWanted_) return;
    level.aheadFrom = std::max(level.aheadFrom, level.next);
    while (!ahead_->Full() && level.aheadFrom < level.rest.size()) {
      Entry& entry = level.rest[level.aheadFrom++];
      if (entry.type != DT_DIR || entry.name == "." || entry.name == "..") continue;
      if (level.shared == nullptr) {
        const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0) return;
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
  bool Enter(int parent, const char* name, std::size_t nameStart, bool byLink,
             const std::shared_ptr<Ahead>& ahead = nullptr) {
    const auto opening = std::chrono::steady_clock::now();
    const BusyClock::Reading before = Timed() ? clock_->Read() : BusyClock::Reading{};
    int child = -1;
    struct stat status;
    DIR* stream = nullptr;
    std::vector<Entry> first;
    if (ahead != nullptr) {
      child = std::exchange(ahead->fd, -1);
      status = ahead->status;
      stream = std::exchange(ahead->stream, nullptr);
      first = std::move(ahead->entries);
    } else {
      child = OpenFolder(parent, name);
      if (child < 0) {
        error_(path_, std::strerror(errno));
        return false;
      }
      // Looking up "." in it needs the right to enter it, which listing
      // alone does not.
      if (fstatat(child, ".", &status, 0) != 0) {
        error_(path_, errno == EACCES ? "can be listed but not entered" : std::strerror(errno));
        close(child);
        return false;
      }
    }
    for (const auto& level : levels_) {
      if (level.device == status.st_dev && level.inode == status.st_ino) {
        error_(path_, "a symbolic-link loop, not followed");
        if (stream != nullptr) closedir(stream);
        close(child);
        return false;
      }
    }
    if (ahead == nullptr) {
      const int streamFd = OpenFolder(child, ".");
      stream = streamFd < 0 ? nullptr : fdopendir(streamFd);
      if (stream == nullptr) {
        error_(path_, std::strerror(errno));
        if (streamFd >= 0) close(streamFd);
        close(child);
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
      for (const dirent* entry; (entry = readdir(above.stream)) != nullptr;) {
        above.rest.push_back({entry->d_name, entry->d_type});
      }
      closedir(above.stream);
      above.stream = nullptr;
    }
    if (!levels_.empty()) ReadAheadFrom(Deepest(), parent);
    levels_.push_back(
        {path_.size(), nameStart, status.st_dev, status.st_ino, stream, std::move(first), 0, byLink ? parent : -1, {}, 0});
    if (parent != AT_FDCWD && !byLink) close(parent);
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
    if (level.stream != nullptr) closedir(level.stream);
    if (level.cameFrom >= 0) close(level.cameFrom);
  }

  // Ends the walk early: every stream and descriptor it holds is closed.
  void Stop() {
    for (auto& level : levels_) Drop(level);
    levels_.clear();
    if (fd_ >= 0) close(fd_);
    if (root_ >= 0) close(root_);
    fd_ = root_ = -1;
  }

  // Back up from the deepest level to the one above, or end the walk.
  void Leave() {
    Level& done = Deepest();
    if (done.stream != nullptr) closedir(done.stream);
    const int cameFrom = done.cameFrom;
    const std::string donePath = path_;
    levels_.pop_back();
    if (levels_.empty()) return Stop();
    path_.resize(Deepest().pathLength);
    int parent = cameFrom;
    if (parent < 0) {
      parent = openat(fd_, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      struct stat status;
      if (parent < 0 || fstat(parent, &status) != 0 || status.st_dev != Deepest().device ||
          status.st_ino != Deepest().inode) {
        // The folder just listed is elsewhere by now: it alone is named, and
        // the walk finds its way back from the root.
        error_(donePath, "moved while it was listed");
        if (parent >= 0) close(parent);
        parent = Reopen();
        if (parent < 0) return Stop();
      }
    }
    close(fd_);
    fd_ = parent;
    ++fdNumber_;
  }

  // The deepest level, opened again from the root by the names on the way
  // down; a level that is no longer where it was is named and left, with
  // those below it. -1 when not even the root can be opened again.
  int Reopen() {
    int at = fcntl(root_, F_DUPFD_CLOEXEC, 0);
    for (std::size_t i = 1; at >= 0 && i < levels_.size(); ++i) {
      const Level& level = levels_[i];
      const std::string name = path_.substr(level.nameStart, level.pathLength - level.nameStart);
      const int next = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      struct stat status;
      if (next < 0 || fstat(next, &status) != 0 || status.st_dev != level.device || status.st_ino != level.inode) {
        if (next >= 0) close(next);
        error_(PathOfLevel(level), "moved while it was listed");
        for (std::size_t j = i; j < levels_.size(); ++j) Drop(levels_[j]);
        levels_.resize(i);
        path_.resize(Deepest().pathLength);
        return at;
      }
      close(at);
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
    errno = 0;
    const dirent* found = readdir(level.stream);
    if (found == nullptr) {
      if (errno != 0) error_(path_, std::strerror(errno));
      return false;
    }
    entry = {found->d_name, found->d_type};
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
  std::string tree_;            // the root as the kernel knows it
  int fd_ = -1;                 // the deepest level's folder
  int root_ = -1;               // the root, to find the way back from
  std::uint64_t fdNumber_ = 0;  // counts the folders `fd_` has named
};

}  // namespace

void Walk(const std::string& root, const WalkOptions& options, const WalkWanted& wanted, const WalkFile& file,
          const WalkError& error, const std::function<void()>& relieve) {
  Walker(options, wanted, file, error, relieve).Run(root);
}

}  // namespace mw::tool
