#include "tool/read_ahead.h"

#include <algorithm>

namespace mw::tool {

// Measured on a 15-core machine, 30 000 files in a warm cache: 1 thread
// 8.7 us a file, 4 and 8 about 4, 16 about 5, 60 about 6 (the walk's
// thread is then the limit); a network file system wants more in flight.
unsigned DefaultReadThreads() {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp(2 * cores, 4u, 16u);
}

}  // namespace mw::tool
