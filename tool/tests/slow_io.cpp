// Preloaded into the command by its tests to make a file system's timing
// happen on cue:
//   MARROWICK_TEST_READ_DELAY_US  every read and pread waits this long first
//                                 (a slow network file system);
//   MARROWICK_TEST_FOLDER_DELAY_US  every open of a folder waits this long
//                                 first (a network's round trips);
//   MARROWICK_TEST_MOVE_WHEN      the first open of a file of this name moves
//   MARROWICK_TEST_MOVE_FROM/_TO  FROM to TO first (a folder moved while it
//                                 is listed);
//   MARROWICK_TEST_SIGNAL_WHEN    the first open of a file of this name raises
//                                 SIGINT first (a user's Ctrl-C).
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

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

// Whether `path` names the file that the environment's `variable` names.
bool Named(const char* path, const char* variable) {
  const char* name = getenv(variable);
  if (name == nullptr || path == nullptr) return false;
  const char* slash = std::strrchr(path, '/');
  return std::strcmp(slash ? slash + 1 : path, name) == 0;
}

void MaybeMove(const char* path) {
  if (!Named(path, "MARROWICK_TEST_MOVE_WHEN") || moved.exchange(true)) return;
  if (std::rename(getenv("MARROWICK_TEST_MOVE_FROM"), getenv("MARROWICK_TEST_MOVE_TO")) != 0) {
    std::perror("slow_io: rename");
  }
}

std::atomic<bool> signalled{false};

void MaybeSignal(const char* path) {
  if (Named(path, "MARROWICK_TEST_SIGNAL_WHEN") && !signalled.exchange(true)) std::raise(SIGINT);
}

using Read = ssize_t (*)(int, void*, size_t);
using Pread = ssize_t (*)(int, void*, size_t, off_t);
using OpenAtFunction = int (*)(int, const char*, int, ...);

int OpenAt(const char* symbol, int folder, const char* path, int flags, va_list rest) {
  const auto real = Real<OpenAtFunction>(symbol);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(rest, mode_t) : 0;
  MaybeMove(path);
  MaybeSignal(path);
  if (flags & O_DIRECTORY) Wait("MARROWICK_TEST_FOLDER_DELAY_US");
  return real(folder, path, flags, mode);
}

}  // namespace

extern "C" {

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
