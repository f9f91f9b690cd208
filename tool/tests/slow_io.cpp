// Preloaded into the command by its tests to make a file system's timing
// happen on cue:
//   MARROWICK_TEST_READ_DELAY_US  every read and pread waits this long first
//                                 (a slow network file system);
//   MARROWICK_TEST_FOLDER_DELAY_US  every open of a folder waits this long
//                                 first (a network's round trips);
//   MARROWICK_TEST_MOVE_WHEN      the first open of a file of this name moves
//   MARROWICK_TEST_MOVE_FROM/_TO  FROM to TO first (a folder moved while it
//                                 is listed);
//   MARROWICK_TEST_SIGNAL_WHEN    the first open of a file whose name matches
//   MARROWICK_TEST_SIGNAL         this pattern, or rename to one, raises this
//                                 signal (a number; SIGINT, a user's Ctrl-C,
//                                 by default) once the file is open or there;
//   MARROWICK_TEST_REFUSE_RENAME_TO  a rename or link to a name that matches
//                                 this pattern fails (EACCES);
//   MARROWICK_TEST_REPLACE_WHEN   the first rename or link of a file of this
//   MARROWICK_TEST_REPLACE_WITH   name, either side, first puts a new file with
//                                 this text at that name (a program saving
//                                 its own file there meanwhile);
//   MARROWICK_TEST_NO_RENAME_FLAGS  renameat2 refuses every flag (EINVAL), as
//                                 a file system that can neither exchange
//                                 nor refuse to replace;
//   MARROWICK_TEST_NO_LINKS       linkat fails (EPERM), as on FAT;
//   MARROWICK_TEST_REFUSE_GETFD_AFTER  pidfd_getfd fails (EPERM) after this
//                                 many calls (a sandbox that lets the probe
//                                 through and refuses later calls);
//   MARROWICK_TEST_FULL_AFTER     writes to a file whose name matches
//   MARROWICK_TEST_FULL_FILE      this pattern stop, cut short, once this
//                                 many bytes are written to it, and fail
//                                 (ENOSPC) from then on (a full disk);
// and MARROWICK_TEST_SIGNAL_WHEN also matches a link made to such a name,
// and MARROWICK_TEST_MOVE_WHEN a file opened by open() too.
#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

template <class Function>
Function Real(const char* symbol) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, symbol));
}

void Wait(const char* variable = "MARROWICK_TEST_READ_DELAY_US") {
  const char* delay = getenv(variable);
  if (delay == NULL) return;
  const long us = atol(delay);
  timespec span{us / 1000000, (us % 1000000) * 1000};
  while (nanosleep(&span, &span) != 0) {
  }
}

std::atomic<bool> moved{false};

const char* LastName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// Whether `path` names the file that the environment's `variable` names.
bool Named(const char* path, const char* variable) {
  const char* name = getenv(variable);
  return name != nullptr && path != nullptr && std::strcmp(LastName(path), name) == 0;
}

void MaybeMove(const char* path) {
  if (!Named(path, "MARROWICK_TEST_MOVE_WHEN") || moved.exchange(true)) return;
  if (std::rename(getenv("MARROWICK_TEST_MOVE_FROM"), getenv("MARROWICK_TEST_MOVE_TO")) != 0) {
    std::perror("slow_io: rename");
  }
}

std::atomic<bool> signalled{false};

void MaybeSignal(const char* path) {
  const char* pattern = getenv("MARROWICK_TEST_SIGNAL_WHEN");
  if (pattern == nullptr || path == nullptr || fnmatch(pattern, LastName(path), 0) != 0) return;
  if (signalled.exchange(true)) return;
  const char* signal = getenv("MARROWICK_TEST_SIGNAL");
  std::raise(signal ? atoi(signal) : SIGINT);
}

using RenameAt = int (*)(int, const char*, int, const char*);
using RenameAt2 = int (*)(int, const char*, int, const char*, unsigned);
using LinkAt = int (*)(int, const char*, int, const char*, int);
using Syscall = long (*)(long, ...);

std::atomic<bool> replaced{false};

// Before the first rename or link of the file that MARROWICK_TEST_REPLACE_WHEN
// names, a new file with other content takes its place.
void MaybeReplace(int oldFolder, const char* oldPath, int newFolder, const char* newPath) {
  const bool asNew = Named(newPath, "MARROWICK_TEST_REPLACE_WHEN");
  if (!asNew && !Named(oldPath, "MARROWICK_TEST_REPLACE_WHEN")) return;
  if (replaced.exchange(true)) return;
  const int folder = asNew ? newFolder : oldFolder;
  const char* name = asNew ? newPath : oldPath;
  const std::string saved = std::string(name) + ".saved";
  const auto open = Real<int (*)(int, const char*, int, ...)>("openat");
  const int fd = open(folder, saved.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const char* text = getenv("MARROWICK_TEST_REPLACE_WITH");
  if (fd < 0 || write(fd, text, std::strlen(text)) < 0 || close(fd) != 0 ||
      Real<RenameAt>("renameat")(folder, saved.c_str(), folder, name) != 0) {
    std::perror("slow_io: replace");
  }
}

// A rename to a name that MARROWICK_TEST_REFUSE_RENAME_TO matches fails.
bool Refused(const char* path) {
  const char* pattern = getenv("MARROWICK_TEST_REFUSE_RENAME_TO");
  if (pattern == nullptr || path == nullptr || fnmatch(pattern, LastName(path), 0) != 0) return false;
  errno = EACCES;
  return true;
}

using Read = ssize_t (*)(int, void*, size_t);
using Pread = ssize_t (*)(int, void*, size_t, off_t);
using OpenAtFunction = int (*)(int, const char*, int, ...);

int OpenAt(const char* symbol, int folder, const char* path, int flags, va_list rest) {
  const auto real = Real<OpenAtFunction>(symbol);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(rest, mode_t) : 0;
  MaybeMove(path);
  if (flags & O_DIRECTORY) Wait("MARROWICK_TEST_FOLDER_DELAY_US");
  const int fd = real(folder, path, flags, mode);
  MaybeSignal(path);
  return fd;
}

// Whether `fd` is the file that MARROWICK_TEST_FULL_FILE names.
bool OnFullDisk(int fd) {
  const char* pattern = getenv("MARROWICK_TEST_FULL_FILE");
  if (pattern == nullptr) return false;
  char link[64], path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, path, sizeof path - 1);
  if (length <= 0) return false;
  path[length] = '\0';
  return fnmatch(pattern, LastName(path), 0) == 0;
}

std::atomic<long> written{0};

int Open(const char* symbol, const char* path, int flags, va_list rest) {
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(rest, mode_t) : 0;
  MaybeMove(path);
  return Real<int (*)(const char*, int, ...)>(symbol)(path, flags, mode);
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buffer, size_t count) {
  static const auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
  if (!OnFullDisk(fd)) return real(fd, buffer, count);
  const char* after = getenv("MARROWICK_TEST_FULL_AFTER");
  const long room = (after ? atol(after) : 0) - written.load();
  if (room <= 0) {
    errno = ENOSPC;
    return -1;
  }
  const ssize_t wrote = real(fd, buffer, count < static_cast<size_t>(room) ? count : static_cast<size_t>(room));
  if (wrote > 0) written += wrote;
  return wrote;
}

ssize_t read(int fd, void* buffer, size_t count) {
  static const auto real = Real<Read>("read");
  Wait();
  return real(fd, buffer, count);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  static const auto real = Real<Pread>("pread");
  Wait();
  return real(fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
  static const auto real = Real<Pread>("pread64");
  Wait();
  return real(fd, buffer, count, offset);
}

int renameat(int oldFolder, const char* oldPath, int newFolder, const char* newPath) {
  MaybeReplace(oldFolder, oldPath, newFolder, newPath);
  return Real<RenameAt>("renameat")(oldFolder, oldPath, newFolder, newPath);
}

int renameat2(int oldFolder, const char* oldPath, int newFolder, const char* newPath, unsigned flags) {
  MaybeReplace(oldFolder, oldPath, newFolder, newPath);
  if (flags != 0 && getenv("MARROWICK_TEST_NO_RENAME_FLAGS") != nullptr) {
    errno = EINVAL;
    return -1;
  }
  if (Refused(newPath)) return -1;
  const int done = Real<RenameAt2>("renameat2")(oldFolder, oldPath, newFolder, newPath, flags);
  if (done == 0) MaybeSignal(newPath);
  return done;
}

int linkat(int oldFolder, const char* oldPath, int newFolder, const char* newPath, int flags) {
  MaybeReplace(oldFolder, oldPath, newFolder, newPath);
  if (getenv("MARROWICK_TEST_NO_LINKS") != nullptr) {
    errno = EPERM;
    return -1;
  }
  if (Refused(newPath)) return -1;
  const int done = Real<LinkAt>("linkat")(oldFolder, oldPath, newFolder, newPath, flags);
  if (done == 0) MaybeSignal(newPath);
  return done;
}

int open(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const int fd = Open("open", path, flags, rest);
  va_end(rest);
  return fd;
}

int open64(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const int fd = Open("open64", path, flags, rest);
  va_end(rest);
  return fd;
}

// Every call's arguments are passed on as six: those beyond the caller's
// are read from its stack, which is harmless but not to AddressSanitizer.
__attribute__((no_sanitize("address"))) long syscall(long number, ...) {
  va_list rest;
  va_start(rest, number);
  long a[6];
  for (long& argument : a) argument = va_arg(rest, long);
  va_end(rest);
  static std::atomic<long> copies{0};
  if (number == SYS_pidfd_getfd) {
    const char* after = getenv("MARROWICK_TEST_REFUSE_GETFD_AFTER");
    if (after != nullptr && ++copies > atol(after)) {
      errno = EPERM;
      return -1;
    }
  }
  static const auto real = Real<Syscall>("syscall");
  return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

int openat(int folder, const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const int fd = OpenAt("openat", folder, path, flags, rest);
  va_end(rest);
  return fd;
}

int openat64(int folder, const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const int fd = OpenAt("openat64", folder, path, flags, rest);
  va_end(rest);
  return fd;
}

}  // extern "C"
