#pragma once

// The subfolders of a walk that are opened and read ahead of it, on a few
// threads of their own: over a network each folder costs a few round trips,
// which would otherwise come one after another.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tool/folder_copy.h"
#include "tool/system.h"

namespace mw::tool {

struct Ahead;

// An entry of a folder as the walk reads it.
struct Entry {
  std::string name;
  EntryType type;  // Unknown where the file system does not say
  std::shared_ptr<Ahead> ahead = nullptr;  // a subfolder being read ahead of the walk
};

// A subfolder opened and read on a thread of its own before the walk comes
// to it, by the walk's own steps: open it, check that it may be entered,
// and read its first entries (the rest stay in its stream). A step that
// fails leaves it all to the walk, which takes the step again and says why.
struct Ahead {
  static constexpr std::size_t kEntries = 1024;
  enum class State { Queued, Reading, Done, Taken };
  Ahead(std::shared_ptr<const FolderCopy> in, std::string entryName, std::atomic<std::size_t>& alive)
      : parent(std::move(in)), name(std::move(entryName)), count(alive) {
    ++count;
  }
  ~Ahead() {
    Close();
    --count;
  }
  Ahead(const Ahead&) = delete;
  Ahead& operator=(const Ahead&) = delete;
  void Close() {
    stream.reset();
    CloseFolder(fd);
    fd = kNoFolder;
  }

  // On a thread of the readers.
  void Read();

  std::shared_ptr<const FolderCopy> parent;
  std::string name;
  std::atomic<std::size_t>& count;
  State state = State::Queued;  // under the lock of the readers
  bool ok = false;
  Folder fd = kNoFolder;
  EntryStatus status;
  std::vector<Entry> entries;
  std::unique_ptr<FolderStream> stream;
};

// The threads that read subfolders ahead: a few, started as needed, with a
// few folders (and their descriptors) ahead at most.
class FoldersAhead {
 public:
  static constexpr std::size_t kMostAhead = 8;
  static constexpr std::size_t kThreads = 4;

  FoldersAhead() = default;
  ~FoldersAhead() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      queue_.clear();
    }
    queued_.notify_all();
    for (auto& thread : threads_) thread.join();
  }
  FoldersAhead(const FoldersAhead&) = delete;
  FoldersAhead& operator=(const FoldersAhead&) = delete;

  bool Full() const { return alive_ >= kMostAhead; }

  // `name` in `parent`, to be read ahead.
  std::shared_ptr<Ahead> Submit(std::shared_ptr<const FolderCopy> parent, const std::string& name);

  // Whether the folder was read ahead; false when the walk is to read it
  // itself. Waits while a thread reads it; one still queued is the walk's.
  bool Take(Ahead& ahead);

 private:
  void Serve();

  std::atomic<std::size_t> alive_{0};
  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable read_;
  std::deque<std::shared_ptr<Ahead>> queue_;
  std::vector<std::thread> threads_;
  unsigned idle_ = 0;
  bool stopping_ = false;
};

}  // namespace mw::tool
