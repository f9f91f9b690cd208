#include "tool/read_ahead.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>

namespace mw::tool {

std::size_t FolderDescriptorBudget(unsigned threads) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  // Those open now, counted once: a few, unless the caller left us many.
  std::size_t open = 0;
  if (DIR* fds = opendir("/proc/self/fd")) {
    while (readdir(fds) != nullptr) ++open;
    closedir(fds);
  }
  // The walk holds a few descriptors (more for each link it followed on the
  // way down), and a few more for the folders it reads ahead; a reader
  // opens a file and perhaps the .inf or the .rec beside it.
  const std::size_t reserve = open + 64 + 4 * std::size_t{threads};
  const std::size_t usable = limit.rlim_cur == RLIM_INFINITY ? 1u << 20 : static_cast<std::size_t>(limit.rlim_cur);
  return usable > reserve ? usable - reserve : 0;
}

}  // namespace mw::tool
