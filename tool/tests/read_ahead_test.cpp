// The read-ahead on its own, with a reader that reads nothing: results in
// the order given for any number of threads, the window's bound, a failure
// thrown on the walk's thread after every earlier result, growth only while
// reads wait, and a stop that ends every thread. Each test runs within a
// deadline: a lost wake fails it by name, not by the suite's time limit.

#include "tool/read_ahead.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tool/folders_ahead.h"

namespace mw::tool {
namespace {

using namespace std::chrono_literals;

// Runs `body`, or ends the test program once `limit` has passed.
template <class Body>
void Within(std::chrono::seconds limit, Body body) {
  std::atomic<bool> done{false};
  std::thread watch([&] {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
    if (!done) {
      std::fprintf(stderr, "%s: no end within %llds: a thread waits for a wake that never comes\n",
                   ::testing::UnitTest::GetInstance()->current_test_info()->name(),
                   static_cast<long long>(limit.count()));
      std::_Exit(1);
    }
  });
  body();
  done = true;
  watch.join();
}

// A folder every file is "in"; the reader never opens anything.
struct Folder {
  Folder() : fd(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~Folder() { close(fd); }
  const int fd;
};

std::size_t Index(const char* name) { return std::stoul(name); }

// Gives `count` files, `perFolder` to a folder, as the walk does.
template <class Reads>
void Give(Reads& reads, const Folder& folder, std::size_t count, std::size_t perFolder = 50,
          std::atomic<std::size_t>* given = nullptr) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::string name = std::to_string(i);
    reads.Add("/" + name, folder.fd, 1 + i / perFolder, name.c_str());
    if (given != nullptr) ++*given;
  }
}

std::size_t ThreadsOfProcess() {
  std::size_t threads = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks)) threads += entry->d_name[0] != '.';
    closedir(tasks);
  }
  return threads;
}

TEST(ReadAhead, HandsBackInTheOrderGivenOnAnyNumberOfThreads) {
  const Folder folder;
  for (const unsigned threads : {1u, 2u, 3u, 8u, 64u}) {
    for (const std::size_t count : {0u, 1u, 31u, 32u, 33u, 97u, 3000u}) {
      std::vector<std::size_t> out;
      Within(20s, [&] {
        ReadAhead<std::size_t> reads(
            threads, threads,
            [](const std::string&, int, const char* name) {
              // Files take unequal times, so that later ones finish first.
              const std::size_t index = Index(name);
              for (std::size_t spin = 0; spin < index % 7 * 200; ++spin) std::this_thread::yield();
              return index;
            },
            [&](std::size_t& index) { out.push_back(index); });
        Give(reads, folder, count, 1 + count % 40);
        reads.Finish();
      });
      std::vector<std::size_t> expected(count);
      std::iota(expected.begin(), expected.end(), 0);
      EXPECT_EQ(out, expected) << threads << " threads, " << count << " files";
    }
  }
}

TEST(ReadAhead, NeverHoldsMoreThanItsWindow) {
  const Folder folder;
  const unsigned threads = 4;
  const std::size_t bound = ReadAhead<std::size_t>::MostInFlight(threads);
  const std::size_t count = 20 * bound;
  std::atomic<std::size_t> given{0}, handed{0};
  std::size_t most = 0;
  Within(20s, [&] {
    ReadAhead<std::size_t>* pool = nullptr;
    ReadAhead<std::size_t> reads(
        threads, threads,
        [&](const std::string&, int, const char* name) {
          // The first file holds up the output until the walk can give no
          // more: it waits for room, or, without a bound, gives them all.
          if (Index(name) == 0) {
            while (!pool->WalkWaits() && given < count) std::this_thread::sleep_for(1ms);
          }
          return Index(name);
        },
        [&](std::size_t&) { ++handed; });
    pool = &reads;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string name = std::to_string(i);
      reads.Add("/" + name, folder.fd, 1, name.c_str());
      ++given;
      most = std::max(most, given - handed);
    }
    reads.Finish();
  });
  EXPECT_EQ(handed, count);
  EXPECT_LE(most, bound) << "files in flight beyond the window";
  EXPECT_GE(most, ReadPace::WindowFor(threads)) << "the window was never full: the test shows nothing";
}

TEST(ReadAhead, AFailureIsThrownOnTheWalksThreadAfterEveryEarlierResult) {
  const Folder folder;
  for (const unsigned threads : {1u, 2u, 8u}) {
    for (const std::size_t failing : {0u, 57u, 1000u}) {
      std::vector<std::size_t> out;
      const auto walk = std::this_thread::get_id();
      bool thrown = false;
      Within(20s, [&] {
        ReadAhead<std::size_t> reads(
            threads, threads,
            [&](const std::string&, int, const char* name) {
              if (Index(name) == failing) throw std::runtime_error("file " + std::to_string(failing));
              return Index(name);
            },
            [&](std::size_t& index) { out.push_back(index); });
        try {
          Give(reads, folder, 3000);
          reads.Finish();
        } catch (const std::runtime_error& failure) {
          thrown = std::this_thread::get_id() == walk && failure.what() == "file " + std::to_string(failing);
        }
      });
      std::vector<std::size_t> expected(failing);
      std::iota(expected.begin(), expected.end(), 0);
      EXPECT_TRUE(thrown) << threads << " threads, failing at " << failing;
      EXPECT_EQ(out, expected) << threads << " threads, failing at " << failing;
    }
  }
}

TEST(ReadAhead, GrowsOnlyWhileReadsWait) {
  const Folder folder;
  // Files read from a warm cache: the pool keeps the threads it started.
  std::size_t fast = 0;
  Within(30s, [&] {
    ReadAhead<std::size_t> reads(
        2, 64, [](const std::string&, int, const char* name) { return Index(name); }, [](std::size_t&) {});
    Give(reads, folder, 20000, 1000);
    reads.Finish();
    fast = reads.Threads();
  });
  EXPECT_EQ(fast, 2u);
  // Files whose every open and read waits a round trip: it grows.
  std::size_t waiting = 0;
  Within(30s, [&] {
    ReadAhead<std::size_t> reads(
        2, 64,
        [](const std::string&, int, const char* name) {
          for (int trip = 0; trip < 3; ++trip) std::this_thread::sleep_for(300us);
          return Index(name);
        },
        [](std::size_t&) {});
    Give(reads, folder, 600, 1000);
    reads.Finish();
    waiting = reads.Threads();
  });
  EXPECT_GT(waiting, 2u);
}

TEST(ReadAhead, AnOutputThatFailsEndsEveryThread) {
  const Folder folder;
  const std::size_t before = ThreadsOfProcess();
  for (const unsigned threads : {2u, 16u}) {
    std::size_t handed = 0;
    bool thrown = false;
    Within(20s, [&] {
      ReadAhead<std::size_t> reads(
          threads, threads, [](const std::string&, int, const char* name) { return Index(name); },
          [&](std::size_t&) {
            if (++handed == 100) throw std::runtime_error("cannot write the output: Broken pipe");
          });
      try {
        Give(reads, folder, 100000);
        reads.Finish();
      } catch (const std::runtime_error&) {
        thrown = true;
      }
    });
    EXPECT_TRUE(thrown) << threads;
    EXPECT_EQ(handed, 100u) << "nothing is handed back after the failure";
    EXPECT_EQ(ThreadsOfProcess(), before) << threads;
  }
}

// The folders read ahead: each taken as the walk would read it, one that
// vanished left to the walk, and every thread ended with work queued.
TEST(FoldersAhead, ReadsAheadWhatTheWalkWouldRead) {
  char top[] = "/tmp/marrowick-ahead-XXXXXX";
  ASSERT_NE(mkdtemp(top), nullptr);
  const std::size_t before = ThreadsOfProcess();
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) {
    names.push_back("f" + std::to_string(i));
    const std::string folder = std::string(top) + "/" + names.back();
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    for (int j = 0; j < i * 100; ++j) close(open((folder + "/" + std::to_string(j)).c_str(), O_CREAT | O_WRONLY, 0644));
  }
  Within(20s, [&] {
    FoldersAhead ahead;
    const auto parent = std::make_shared<const FolderCopy>(open(top, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::vector<std::shared_ptr<Ahead>> submitted;
    for (const std::string& name : names) {
      if (ahead.Full()) break;
      submitted.push_back(ahead.Submit(parent, name));
    }
    ASSERT_EQ(submitted.size(), FoldersAhead::kMostAhead);
    // One removed first: it is the walk's to read, whether or not a
    // reader came to it.
    rmdir((std::string(top) + "/f0").c_str());
    for (std::size_t i = 1; i < submitted.size(); ++i) {
      Ahead& folder = *submitted[i];
      if (!ahead.Take(folder)) continue;
      std::size_t entries = 0;
      for (const Entry& entry : folder.entries) entries += entry.name[0] != '.';
      if (folder.stream != nullptr) {
        std::string name;
        EntryType type;
        while (folder.stream->Next(name, type)) ++entries;
      }
      EXPECT_EQ(entries, i * 100) << folder.name;
    }
    // The rest are dropped with the readers.
    ahead.Submit(parent, "f9");
  });
  EXPECT_EQ(ThreadsOfProcess(), before);
  std::system((std::string("rm -rf ") + top).c_str());
}

}  // namespace
}  // namespace mw::tool
