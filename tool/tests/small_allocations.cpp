// Preloaded into the command by its tests: every allocation of more than
// MARROWICK_TEST_ALLOCATION_LIMIT bytes fails, as it does when memory runs
// out. Not for a sanitized build, which has an allocator of its own.
#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" void* __libc_malloc(std::size_t size);

extern "C" void* malloc(std::size_t size) {
  static const char* const limit = std::getenv("MARROWICK_TEST_ALLOCATION_LIMIT");
  if (limit != nullptr && size > std::strtoull(limit, nullptr, 10)) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}
