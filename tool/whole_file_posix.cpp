#include "tool/whole_file.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>

#include "tool/file_values.h"  // NotAFile, Split
#include "tool/temporary_slots.h"

namespace mw::tool {

namespace {

std::string Why(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

// The first `count` bytes of the open file `fd` (fewer where it is shorter).
bool ReadStart(int fd, std::size_t count, std::string& start) {
  start.resize(count);
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = read(fd, start.data() + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  start.resize(got);
  return true;
}

int OpenToLook(int folder, const std::string& name) {
  return openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
}

// Whether `name` in `folder` is still the file `checked` found, and still
// ours.
bool IsTheOneChecked(int folder, const std::string& name, const Standing& checked, const Mark& mark) {
  const int fd = OpenToLook(folder, name);
  if (fd < 0) return false;
  struct stat status;
  std::string start;
  const bool same = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                    (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && status.st_dev == checked.device &&
                    status.st_ino == checked.inode && ReadStart(fd, mark.length, start) &&
                    mark.ours(start);
  close(fd);
  return same;
}

// Moves `from` to `to` unless something stands at `to`: atomically where
// the file system can refuse so, else by a hard link; where it can do
// neither, nothing moves (EOPNOTSUPP).
int MoveNew(int folder, const std::string& from, const std::string& to) {
  if (renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
  if (linkat(folder, from.c_str(), folder, to.c_str(), 0) == 0) {
    unlinkat(folder, from.c_str(), 0);
    return 0;
  }
  if (errno == EPERM || errno == ENOSYS || errno == EOPNOTSUPP) errno = EOPNOTSUPP;
  return -1;
}

// Every signal is held while a file is put in place, so that none comes
// between taking what stands at the name and giving it back.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

// A temporary file by its folder and name.
struct Temporary {
  int folder = -1;
  char name[NAME_MAX + 1] = {};
};
TemporarySlots<Temporary> slots;

int Register(int folder, const std::string& name) {
  Temporary temporary;
  temporary.folder = folder;
  std::memcpy(temporary.name, name.c_str(), std::min(name.size() + 1, sizeof temporary.name));
  return slots.Register(temporary);
}

void Unregister(int& slot) { slots.Unregister(slot); }

void RemoveAndEnd(int signal) {
  RemoveTemporaryFiles();
  // The handler was reset on entry: the signal now ends the process as it
  // would have.
  raise(signal);
}

}  // namespace

Standing Look(Folder folder, const std::string& name, const Mark& mark) {
  Standing standing;
  auto other = [&standing](std::string reason) {
    standing.kind = Standing::Other;
    standing.reason = std::move(reason);
    return standing;
  };
  struct stat status;
  if (fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? standing : other(Why("cannot be looked at", errno));
  }
  if (S_ISLNK(status.st_mode)) return other("a symbolic link, not followed");
  if (!S_ISREG(status.st_mode)) return other(NotAFile(TypeOfRefused(status.st_mode)));
  if (mark.largest > 0 && static_cast<std::uint64_t>(status.st_size) > mark.largest) {
    return other("not written by marrowick");
  }
  const int fd = OpenToLook(folder, name);
  if (fd < 0) return other(Why("cannot be read", errno));
  const std::size_t wanted = mark.largest > 0 ? mark.largest + 1 : mark.length;
  const bool read = fstat(fd, &status) == 0 && ReadStart(fd, wanted, standing.content);
  const int error = errno;
  close(fd);
  if (!read) return other(Why("cannot be read", error));
  if (!S_ISREG(status.st_mode) || !mark.ours(std::string_view(standing.content).substr(0, mark.length)) ||
      (mark.largest > 0 && standing.content.size() > mark.largest)) {
    standing.content.clear();
    return other("not written by marrowick");
  }
  // A file no one may write is the user's word that it stays as it is.
  if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    standing.content.clear();
    return other("marked read-only");
  }
  standing.kind = Standing::Ours;
  standing.device = status.st_dev;
  standing.inode = status.st_ino;
  if (mark.largest == 0) standing.content.clear();
  return standing;
}

WholeFile::WholeFile(Folder folder, std::string name, Mark mark, bool userOnly)
    : folder_(CopyFolder(folder)), name_(std::move(name)), mark_(mark), userOnly_(userOnly) {}

WholeFile::~WholeFile() {
  {
    const SignalsHeld held;
    if (!temporary_.empty()) unlinkat(folder_, temporary_.c_str(), 0);
    Unregister(slot_);
  }
  if (fd_ >= 0) close(fd_);
  if (folder_ >= 0) close(folder_);
}

bool WholeFile::Fail(const char* what, int error) {
  why_ = Why(what, error);
  return false;
}

// What a killed run left at `hidden` (a temporary file, or the file it had
// taken out of the way) goes, if it is ours and no run holds it.
static bool RemoveLeftover(int folder, const std::string& hidden, const Mark& mark, std::string& why) {
  const int fd = OpenToLook(folder, hidden);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    why = Why(("cannot remove the leftover " + hidden).c_str(), errno);
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    why = "being written by another marrowick";
    return false;
  }
  struct stat status, there;
  std::string start;
  // A file of ours is written a buffer at a time: it is empty, or it
  // begins as ours does.
  const bool ours = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ReadStart(fd, mark.length, start) &&
                    (start.empty() || mark.ours(start));
  const bool same = fstatat(folder, hidden.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
                    there.st_dev == status.st_dev && there.st_ino == status.st_ino;
  const bool removed = ours && same && unlinkat(folder, hidden.c_str(), 0) == 0;
  close(fd);
  if (!removed) why = "a file not written by marrowick stands at " + hidden + ": left as it is";
  return removed;
}

bool WholeFile::Open() {
  if (folder_ < 0) return Fail("cannot be written", errno);
  const std::string temporary = TemporaryName(name_);
  const SignalsHeld held;
  if (!RemoveLeftover(folder_, AsideName(name_), mark_, why_)) return false;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int fd =
        openat(folder_, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY,
               userOnly_ ? 0600 : 0644);
    if (fd >= 0) {
      // Held until the file is in place: another run leaves it alone.
      if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        why_ = "being written by another marrowick";
        return false;
      }
      fd_ = fd;
      temporary_ = temporary;
      slot_ = Register(folder_, temporary_);
      return true;
    }
    if (errno != EEXIST) return Fail("cannot be written", errno);
    if (!RemoveLeftover(folder_, temporary, mark_, why_)) return false;
  }
  why_ = "being written by another marrowick";
  return false;
}

std::FILE* WholeFile::Stream() {
  const int copy = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  std::FILE* stream = copy < 0 ? nullptr : fdopen(copy, "w");
  if (stream == nullptr && copy >= 0) {
    const int error = errno;
    close(copy);
    errno = error;
  }
  return stream;
}

bool WholeFile::Write(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(fd_, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return Fail("cannot be written", wrote == 0 ? EIO : errno);
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

WholeFile::Placed WholeFile::Commit(const Standing& checked) {
  if (checked.kind == Standing::Other) {
    why_ = checked.reason;
    return Placed::Left;
  }
  if (fd_ < 0) return Placed::Failed;
  if (fsync(fd_) != 0) return Fail("cannot be written", errno), Placed::Failed;
  const SignalsHeld held;
  // Another run that took the temporary name for a leftover has written
  // its own there.
  struct stat mine, there;
  if (fstat(fd_, &mine) != 0 || fstatat(folder_, temporary_.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
      mine.st_dev != there.st_dev || mine.st_ino != there.st_ino) {
    temporary_.clear();
    why_ = "written by another marrowick meanwhile: left as it is";
    return Placed::Failed;
  }
  const Placed placed = checked.kind == Standing::Ours ? PlaceInstead(checked) : PlaceNew();
  if (placed == Placed::New || placed == Placed::Replaced) {
    temporary_.clear();
    // The rename itself reaches the disk with the folder.
    fsync(folder_);
  }
  Unregister(slot_);
  return placed;
}

// At a name where nothing may stand.
WholeFile::Placed WholeFile::PlaceNew() {
  if (MoveNew(folder_, temporary_, name_) == 0) return Placed::New;
  const int error = errno;
  if (error == EEXIST) {
    why_ = "appeared while it was written: left as it is";
    return Placed::Left;
  }
  why_ = error == EOPNOTSUPP ? "cannot be written: the file system can neither rename without replacing nor link"
                             : Why("cannot be written", error);
  return Placed::Failed;
}

// In place of the file of ours that was checked: exchanged with what stands
// at the name, which is looked at and swapped back unless it is that file.
WholeFile::Placed WholeFile::PlaceInstead(const Standing& checked) {
  if (renameat2(folder_, temporary_.c_str(), folder_, name_.c_str(), RENAME_EXCHANGE) != 0) {
    // Gone meanwhile: nothing stands in the way now.
    if (errno == ENOENT) return PlaceNew();
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) return PlaceAside(checked);
    return Fail("cannot be written", errno), Placed::Failed;
  }
  if (IsTheOneChecked(folder_, temporary_, checked, mark_)) {
    unlinkat(folder_, temporary_.c_str(), 0);
    return Placed::Replaced;
  }
  if (renameat2(folder_, temporary_.c_str(), folder_, name_.c_str(), RENAME_EXCHANGE) != 0) {
    why_ = "changed while it was written; what stood there is now " + temporary_;
    temporary_.clear();
    return Placed::Left;
  }
  why_ = "changed while it was written: left as it is";
  return Placed::Left;
}

// Where the file system cannot exchange two names: what stands at the name
// is moved aside, looked at, and moved back unless it is the file checked.
WholeFile::Placed WholeFile::PlaceAside(const Standing& checked) {
  const std::string aside = AsideName(name_);
  if (renameat(folder_, name_.c_str(), folder_, aside.c_str()) != 0) {
    return errno == ENOENT ? PlaceNew() : (Fail("cannot be written", errno), Placed::Failed);
  }
  if (IsTheOneChecked(folder_, aside, checked, mark_)) {
    const Placed placed = PlaceNew();
    if (placed == Placed::Failed) {
      MoveNew(folder_, aside, name_);
    } else {
      unlinkat(folder_, aside.c_str(), 0);
    }
    return placed == Placed::New ? Placed::Replaced : placed;
  }
  if (MoveNew(folder_, aside, name_) != 0) {
    why_ = "changed while it was written; what stood there is now " + aside;
    return Placed::Left;
  }
  why_ = "changed while it was written: left as it is";
  return Placed::Left;
}

void RemoveTemporaryFiles() {
  slots.ForEach([](const Temporary& temporary) { unlinkat(temporary.folder, temporary.name, 0); });
}

void RemoveTemporaryFilesOnSignals(std::initializer_list<int> handled) {
  // The signals whose default ends the process, but for faults (a crash
  // is a fault to fix, and the next run removes what it left).
  for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ,
                           SIGVTALRM, SIGPROF, SIGPOLL}) {
    if (std::find(handled.begin(), handled.end(), signal) != handled.end()) continue;
    struct sigaction current;
    // What the caller's caller ignores (nohup) stays ignored.
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = RemoveAndEnd;
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
}

}  // namespace mw::tool
