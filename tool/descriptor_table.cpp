#include "tool/descriptor_table.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace mw::tool {

namespace {

// By number: the C library's wrappers are newer than the system calls, and
// the command runs on older libraries.
int PidfdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }
int PidfdGetfd(int pidfd, int fd) { return static_cast<int>(syscall(SYS_pidfd_getfd, pidfd, fd, 0)); }

}  // namespace

DescriptorTable::DescriptorTable() : process_(PidfdOpen(getpid())) {
  if (process_ < 0) return;
  // A kernel or a sandbox may refuse to copy descriptors: then no worker
  // leaves.
  const int probe = PidfdGetfd(process_, process_);
  if (probe >= 0) {
    close(probe);
  } else {
    close(process_);
    process_ = -1;
  }
}

DescriptorTable::~DescriptorTable() {
  if (process_ >= 0) close(process_);
}

// GCC says so by a macro, clang by a feature.
#if defined(__SANITIZE_THREAD__)
#define MW_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MW_THREAD_SANITIZER 1
#endif
#endif

bool DescriptorTable::Leave() const {
#if defined(MW_THREAD_SANITIZER)
  // ThreadSanitizer knows one table a process: the same number in two
  // tables would look like a race.
  return false;
#else
  return process_ >= 0 && !refused_ && unshare(CLONE_FILES) == 0;
#endif
}

DescriptorTable::Use::Use(const DescriptorTable& table, bool left, int shared)
    : fd(left ? PidfdGetfd(table.process_, shared) : shared), copied_(left) {}

DescriptorTable::Use::~Use() {
  if (copied_ && fd >= 0) close(fd);
}

}  // namespace mw::tool
