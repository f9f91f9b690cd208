// A worker's own descriptor table: what it opens stays out of the
// process's table, and the folders it takes from there are the same files.

#include "tool/descriptor_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include <gtest/gtest.h>

namespace mw::tool {
namespace {

// Lets a worker thread leave the process's descriptor table, then checks from the main thread that
// a number opened there is unknown here. The worker notes what it saw in Seen, and the
// expectations run after the join, so the struct needs no lock. The second test covers a thread
// that stays: Use gives it the caller's own number and leaves that open.
struct Seen {
  bool left = false;
  bool sameFolder = false;
  int opened = -1;
  int copy = -1;
  bool copyOpen = false;
  bool badRefused = false;
  bool leftAfterRefusal = true;
};

TEST(DescriptorTable, AWorkerThatLeftOpensAndClosesInItsOwnTable) {
  const DescriptorTable table;
  const int folder = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  Seen seen;
  std::thread([&] {
    seen.left = table.Leave();
    if (!seen.left) return;
    {
      const DescriptorTable::Use use(table, true, folder);
      struct stat taken {}, shared {};
      seen.sameFolder = fstat(use.fd, &taken) == 0 && stat("/", &shared) == 0 && taken.st_ino == shared.st_ino &&
                        taken.st_dev == shared.st_dev;
      seen.copy = use.fd;
    }
    // Checked before the next open, which takes the lowest free number and could reuse the copy's,
    // making a closed copy look open.
    seen.copyOpen = fcntl(seen.copy, F_GETFD) >= 0;
    seen.opened = open("/dev/null", O_RDONLY | O_CLOEXEC);
    errno = 0;
    // 1 << 20 is 1048576, a number nothing here has opened. errno is cleared first so that an
    // older EBADF cannot pass for this one.
    const DescriptorTable::Use bad(table, true, 1 << 20);
    seen.badRefused = bad.fd == -1 && errno == EBADF;
  }).join();
  // Comes after the first worker has ended, so the refusal cannot touch that worker's Leave.
  table.Refuse();
  std::thread([&] { seen.leftAfterRefusal = table.Leave(); }).join();
  if (!seen.left) {
    close(folder);
    GTEST_SKIP() << "this system lets no thread leave the process's descriptor table";
  }
  EXPECT_TRUE(seen.sameFolder);
  EXPECT_FALSE(seen.copyOpen) << "the copy is closed with its use";
  ASSERT_GE(seen.opened, 0);
  // The number the worker opened is free in the process's table.
  errno = 0;
  EXPECT_EQ(fcntl(seen.opened, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_TRUE(seen.badRefused);
  EXPECT_FALSE(seen.leftAfterRefusal) << "once refused, no thread leaves";
  close(folder);
}

TEST(DescriptorTable, AThreadThatStaysUsesTheSharedNumber) {
  const DescriptorTable table;
  const int folder = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  {
    const DescriptorTable::Use use(table, false, folder);
    EXPECT_EQ(use.fd, folder);
  }
  EXPECT_GE(fcntl(folder, F_GETFD), 0) << "a shared number is not closed with its use";
  close(folder);
}

}  // namespace
}  // namespace mw::tool
