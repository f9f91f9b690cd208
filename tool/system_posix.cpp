/*
 * Carries folder walking, moves, flushed appends and text output to POSIX and Linux calls. A
 * folder is a plain descriptor: whoever opens one closes it with CloseFolder, and names are looked
 * up relative to it, so renaming a folder higher up does not lead a lookup astray. Failures stay
 * in errno or are returned as its value, which is why cleanup saves errno before it closes
 * anything. CatchStops sets the pointer that the signal handler writes through, so it has to do
 * that before it installs the handler.
 */
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

#include "tool/system.h"

namespace mw::tool {

// The value openat gives on failure, so a failed open passes through unchanged. AT_FDCWD is
// negative as well, which is how CloseFolder leaves both alone.
const Folder kNoFolder = -1;
const Folder kWorkingFolder = AT_FDCWD;

namespace {

EntryType TypeOfMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryType::File;
  if (S_ISDIR(mode)) return EntryType::Directory;
  if (S_ISLNK(mode)) return EntryType::Link;
  if (S_ISFIFO(mode)) return EntryType::Fifo;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return EntryType::Device;
  if (S_ISSOCK(mode)) return EntryType::Socket;
  return EntryType::Other;
}

// Not every file system fills in d_type: DT_UNKNOWN ends as Unknown, and StatusAt can then tell
// the type.
EntryType TypeOfEntry(unsigned char type) {
  switch (type) {
    case DT_REG:
      return EntryType::File;
    case DT_DIR:
      return EntryType::Directory;
    case DT_LNK:
      return EntryType::Link;
    case DT_FIFO:
      return EntryType::Fifo;
    case DT_CHR:
    case DT_BLK:
      return EntryType::Device;
    case DT_SOCK:
      return EntryType::Socket;
    default:
      return EntryType::Unknown;
  }
}

// The path the kernel knows for an open descriptor, however long it is.
std::string PathOfDescriptor(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::vector<char> buffer(4096);
  // readlink cuts a long target off without an error and adds no null. A result that fills the
  // whole buffer may have been cut, so the buffer doubles (4096, 8192 and so on) until at least
  // one byte stays free.
  for (;;) {
    const ssize_t length = readlink(link.c_str(), buffer.data(), buffer.size());
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(length));
    buffer.resize(buffer.size() * 2);
  }
}

std::atomic<int>* stopped = nullptr;

// Runs as a signal handler, where little is allowed: it stores the number and leaves everything
// else to the code that reads it.
void Stop(int signal) { *stopped = signal; }

}  // namespace

Folder OpenFolder(Folder parent, const std::string& name) {
  return openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The copy is closed on its own but shares its read position with the original, which is why
// FolderStream opens "." afresh instead of copying.
Folder CopyFolder(Folder folder) { return fcntl(folder, F_DUPFD_CLOEXEC, 0); }

void CloseFolder(Folder folder) {
  if (folder >= 0) close(folder);
}

bool StatusAt(Folder folder, const std::string& name, bool follow, EntryStatus& status) {
  struct stat found;
  if (fstatat(folder, name.c_str(), &found, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return false;
  status = {TypeOfMode(found.st_mode), static_cast<std::uint64_t>(found.st_dev),
            static_cast<std::uint64_t>(found.st_ino), static_cast<std::int64_t>(found.st_size),
            static_cast<std::int64_t>(found.st_mtime)};
  return true;
}

std::string RealPath(Folder folder, const std::string& name) {
  if (name.empty()) return PathOfDescriptor(folder);
  // O_PATH needs no right to read the target and does not wait on a fifo; the descriptor serves
  // only to be asked for its path.
  const int target = openat(folder, name.c_str(), O_PATH | O_CLOEXEC);
  if (target < 0) return {};
  std::string path = PathOfDescriptor(target);
  close(target);
  return path;
}

// A POSIX file manager's hidden names are a listing's choice, not the
// stream's: every entry is given.
FolderStream::FolderStream(Folder folder, bool) {
  // A descriptor of its own: the stream's position is the descriptor's.
  const int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* stream = fd < 0 ? nullptr : fdopendir(fd);
  // fdopendir takes the descriptor over only when it succeeds. After a failure it is still ours to
  // close, and close may overwrite the errno that explains why ok() is false.
  if (stream == nullptr && fd >= 0) {
    const int error = errno;
    close(fd);
    errno = error;
  }
  state_ = stream;
}

FolderStream::~FolderStream() {
  if (state_ != nullptr) closedir(static_cast<DIR*>(state_));
}

bool FolderStream::Next(std::string& name, EntryType& type) {
  for (;;) {
    // readdir returns null both at the end and on a failure, and leaves errno alone at the end.
    // Clearing it before each call is what tells the two apart.
    errno = 0;
    const dirent* found = readdir(static_cast<DIR*>(state_));
    if (found == nullptr) return false;
    if (found->d_name[0] == '.' &&
        (found->d_name[1] == '\0' || (found->d_name[1] == '.' && found->d_name[2] == '\0'))) {
      continue;
    }
    name = found->d_name;
    type = TypeOfEntry(found->d_type);
    return true;
  }
}

EntryType TypeOfRefused(unsigned mode) { return TypeOfMode(mode); }

std::size_t FolderHoldBudget(unsigned threads) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  // A process may raise its soft limit as far as the hard one without privileges. Where that is
  // refused, the budget is reckoned from the old limit.
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  // Those open now, counted once: a few, unless the caller left us many.
  std::size_t open = 0;
  // The count takes in ".", ".." and the descriptor of this listing, so it errs slightly high.
  // Where the folder cannot be opened it stays 0.
  if (DIR* fds = opendir("/proc/self/fd")) {
    while (readdir(fds) != nullptr) ++open;
    closedir(fds);
  }
  // The walk holds a few descriptors (more for each link it followed on the
  // way down), and a few more for the folders it reads ahead; a reader
  // opens a file and perhaps the .inf or the .rec beside it.
  const std::size_t reserve = open + 64 + 4 * std::size_t{threads};
  const std::size_t usable = limit.rlim_cur == RLIM_INFINITY ? 1u << 20 : static_cast<std::size_t>(limit.rlim_cur);
  // With a limit of 1024, 10 counted as open and 8 threads, the reserve is 10 + 64 + 32 = 106 and
  // 918 are left. A limit no larger than the reserve gives 0, since the unsigned subtraction would
  // wrap.
  return usable > reserve ? usable - reserve : 0;
}

unsigned UsableCores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  // The affinity mask respects a process pinned to some of the processors. The call fails where
  // the machine has more than cpu_set_t can hold; the fallback may itself answer 0, hence the
  // floor of 1.
  const int cpus = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
  return cpus > 0 ? static_cast<unsigned>(cpus) : std::max(1u, std::thread::hardware_concurrency());
}

Folder OpenOwnFolder(Folder parent, const std::string& name) {
  const Folder folder = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // A link to a folder is refused as no folder; it is said to be a link.
  struct stat status;
  if (folder < 0 && errno == ENOTDIR && fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(status.st_mode)) {
    errno = ELOOP;
  }
  return folder;
}

Folder OpenFolderAlong(const std::string& path, std::size_t followed) {
  Folder folder = open(path.starts_with('/') ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (std::size_t start = 0; folder >= 0 && start < path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string name = path.substr(start, end - start);
    if (!name.empty() && name != ".") {
      // For "/a/b/c" with `followed` 4, "a" ends at 2 and "b" at 4, so links are followed in both;
      // "c" ends at 6 and must be a folder of its own. The parent is closed after each step, with
      // errno kept for the caller.
      const Folder next = end <= followed ? OpenFolder(folder, name) : OpenOwnFolder(folder, name);
      const int error = errno;
      close(folder);
      folder = next;
      errno = error;
    }
    start = end + 1;
  }
  return folder;
}

int MoveWithoutReplacing(Folder from, const std::string& fromName, Folder to, const std::string& toName) {
  if (renameat2(from, fromName.c_str(), to, toName.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // These errors mean that the kernel or the file system does not know RENAME_NOREPLACE. Others,
  // EEXIST among them, are the real answer and are returned.
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  // linkat does not replace an existing name either. The file has both names for a moment; if the
  // old one cannot be removed, the new one is taken away again, so a failed move leaves the file
  // where it was.
  if (linkat(from, fromName.c_str(), to, toName.c_str(), 0) == 0) {
    if (unlinkat(from, fromName.c_str(), 0) == 0) return 0;
    const int error = errno;
    unlinkat(to, toName.c_str(), 0);
    return error;
  }
  if (errno == EPERM || errno == ENOSYS || errno == EOPNOTSUPP) return EOPNOTSUPP;
  return errno;
}

int RemoveFileName(Folder folder, const std::string& name) { return unlinkat(folder, name.c_str(), 0) == 0 ? 0 : errno; }

int MakeFolderAt(Folder parent, const std::string& name) {
  return mkdirat(parent, name.c_str(), 0777) == 0 ? 0 : errno;
}

int RemoveEmptyFolder(Folder parent, const std::string& name) {
  return unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

bool MayChangeNamesIn(Folder folder) { return faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) == 0; }

int MakeFolder(const std::string& path, bool userOnly) {
  return mkdir(path.c_str(), userOnly ? 0700 : 0777) == 0 ? 0 : errno;
}

AppendedFile::~AppendedFile() {
  if (fd_ >= 0) close(fd_);
}

bool AppendedFile::Create(const std::string& path) {
  fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644);
  if (fd_ < 0) return false;
  // The name itself reaches the disk with its folder.
  const std::string folder = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/') + 1);
  const int parent = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent >= 0) {
    fsync(parent);
    close(parent);
  }
  return true;
}

bool AppendedFile::Append(const std::string& text) {
  // Back to its last whole line, so that what follows is read.
  const auto takeBack = [this](int error) {
    // The error is passed in because ftruncate may change errno. O_APPEND puts the next write at
    // the shortened end without a seek. Once a cut has failed, `whole_` stays false for good.
    whole_ = whole_ && ftruncate(fd_, static_cast<off_t>(size_)) == 0 && fdatasync(fd_) == 0;
    errno = error;
    return false;
  };
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t wrote = write(fd_, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return takeBack(wrote == 0 ? EIO : errno);
    done += static_cast<std::size_t>(wrote);
  }
  if (fdatasync(fd_) != 0) return takeBack(errno);
  // Counted only after the flush, so takeBack cuts to the end of the last text known to be on the
  // disk.
  size_ += text.size();
  return true;
}

std::string AbsoluteOf(const std::string& path) {
  if (path.starts_with('/')) return path;
  const std::string working = WorkingFolderPath();
  return working.empty() ? working : working + (working.ends_with('/') ? "" : "/") + path;
}

std::string WorkingFolderPath() {
  // With a null buffer the C library allocates one as long as the path needs, to be released with
  // free.
  char* working = getcwd(nullptr, 0);
  if (working == nullptr) return {};
  std::string folder = working;
  free(working);
  return folder;
}

std::string NativePath(const std::string& path) { return path; }
std::string NativePath(Folder, const std::string& name) { return name; }
std::string FromNative(const std::string& path) { return path; }

bool PutText(std::FILE* target, const char* bytes, std::size_t length) {
  return std::fwrite(bytes, 1, length, target) == length;
}

void FitReadThreads(const std::string&, unsigned&, unsigned&) {}

bool FlushText(std::FILE* target) { return std::fflush(target) == 0; }

bool IsTerminal(std::FILE* target) { return isatty(fileno(target)) == 1; }

void Say(const std::string& text) { std::fputs(text.c_str(), stderr); }

int AsErrno(int systemError) { return systemError; }
int LastReadError() { return errno; }

void CatchStops(std::atomic<int>& stop) {
  // Set before the handlers are installed, since Stop writes through it without a test. SA_RESTART
  // lets interrupted calls resume, and with SIGPIPE caught, a write to a closed pipe fails with
  // EPIPE instead of ending the process.
  stopped = &stop;
  struct sigaction action {};
  action.sa_handler = Stop;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(signal, &action, nullptr);
}

// Stop stores the raw signal number, so the shared constants have to equal the platform's.
static_assert(SIGHUP == kHangUp && SIGINT == kInterrupt && SIGPIPE == kBrokenPipe && SIGTERM == kTerminate);

}  // namespace mw::tool
