#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <cstdint>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mw::tool {

// The threads a listing starts to read with by default: two per CPU that
// the process may run on, 4 to 16.
unsigned DefaultReadThreads();
// How many it may grow to by default, while its workers mostly wait (on a
// network file system, where each open and read waits a round trip).
inline constexpr unsigned kMostReadThreads = 64;

// How many folder descriptors a listing on `threads` threads may keep for
// the files in flight: what the process may open (its soft limit, raised
// to the hard one where it may be) less those open now and a reserve for
// the walk and for each thread's own open files. At least 0.
std::size_t FolderDescriptorBudget(unsigned threads);

// Reads the files of a listing on a pool of threads, at most a window of
// them ahead of the output, and hands back what `work` made of each in the
// order the files were given: on a network file system, where every open
// and read waits a round trip, the waits overlap, while memory stays flat
// (a result is what is printed, not the values it came from) and the output
// is the same on every run. With one thread it works each file as it is
// given.
template <class Result>
class ReadAhead {
 public:
  // Reads `name` in the open folder `folder`, shown as `path`.
  using Work = std::function<Result(const std::string& path, int folder, const char* name)>;
  using Emit = std::function<void(Result&)>;

  // Starts `threads` workers, and adds more, up to `most`, while the files
  // pile up and the workers spend most of their time waiting rather than
  // working: a fast local disk keeps few, a slow network gets many reads in
  // flight.
  ReadAhead(unsigned threads, unsigned most, Work work, Emit emit)
      : work_(std::move(work)),
        emit_(std::move(emit)),
        most_(threads > 1 ? std::max(threads, most) : 1),
        window_(threads > 1 ? WindowFor(threads) : 0),
        folderBudget_(threads > 1 ? FolderDescriptorBudget(most_) : 0) {
    for (unsigned i = 0; threads > 1 && i < threads; ++i) workers_.emplace_back([this] { Serve(); });
  }
  // Leaving by an exception (a failed allocation), what is in flight is
  // dropped, not handed back.
  ~ReadAhead() {
    const bool failing = std::uncaught_exceptions() > 0;
    if (!failing) Finish();
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      pending_.clear();
    }
    queued_.notify_all();
    for (auto& worker : workers_) worker.join();
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The folder need not stay open after the call; `folderNumber` changes
  // whenever `folder` names another folder.
  void Add(const std::string& path, int folder, std::uint64_t folderNumber, const char* name) {
    // A worker reads it after the walk has moved on: the files of a folder
    // share one copy of its descriptor, closed with the last of them.
    if (!workers_.empty() && (folder_ == nullptr || folderNumber != folderNumber_)) {
      folder_.reset();
      folderNumber_ = folderNumber;
      // The copies are bounded, so that the walk and the readers never run
      // out of descriptors: at the bound, files are handed back until one
      // is closed.
      if (folderBudget_ > 0 && folders_ >= folderBudget_) {
        Hand();
        std::unique_lock lock(mutex_);
        while (folders_ >= folderBudget_ && !tasks_.empty()) EmitDone(lock);
      }
      const int own = folders_ < folderBudget_ ? fcntl(folder, F_DUPFD_CLOEXEC, 0) : -1;
      if (own >= 0) folder_ = std::make_shared<const Folder>(own, folders_);
    }
    if (folder_ == nullptr) {
      // One thread, or no descriptor to spare: it is worked here, after
      // those before it.
      Finish();
      Result result = work_(path, folder, name);
      emit_(result);
      return;
    }
    staged_.push_back(std::make_unique<Task>(Task{path, folder_, name, {}, false, nullptr}));
    if (staged_.size() >= kBatch) Hand();
  }

  // Hands back everything given so far, and closes every folder copy, for
  // a walk that ran out of descriptors.
  void Release() {
    folder_.reset();
    Finish();
  }

  // Hands back everything given so far.
  void Finish() {
    Hand();
    std::unique_lock lock(mutex_);
    while (!tasks_.empty()) EmitDone(lock);
  }

 private:
  // Workers take several files at a time, and the walk hands them over
  // several at a time, so that locking costs little beside a local read;
  // while reads wait, a worker takes a few, so that more are in flight.
  static constexpr std::size_t kBatch = 32;
  static constexpr std::size_t kWaitingBatch = 4;
  // A file that takes longer than this waited for its medium: a cached
  // file takes a few microseconds, a round trip to a NAS a millisecond.
  static constexpr std::chrono::microseconds kWaitingFile{100};
  std::size_t Batch() const { return waiting_ ? kWaitingBatch : kBatch; }
  // The files in flight, done or not: two batches a worker, so that memory
  // grows with the workers there are, not with those there might be.
  static std::size_t WindowFor(std::size_t workers) { return workers * kBatch * 2; }

  // A copy of a folder's descriptor, closed when the last file goes, and
  // counted while it is open.
  struct Folder {
    Folder(int descriptor, std::atomic<std::size_t>& open) : fd(descriptor), count(open) { ++count; }
    ~Folder() {
      close(fd);
      --count;
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    int fd;
    std::atomic<std::size_t>& count;
  };

  struct Task {
    std::string path;
    std::shared_ptr<const Folder> folder;
    std::string name;
    Result result;
    bool done;
    std::exception_ptr failure;  // what `work` threw, thrown again where it is handed back
  };

  // Passes the staged files to the workers; while too many are in flight,
  // hands back the oldest first.
  void Hand() {
    if (staged_.empty()) return;
    std::unique_lock lock(mutex_);
    for (auto& task : staged_) {
      pending_.push_back(task.get());
      tasks_.push_back(std::move(task));
    }
    staged_.clear();
    if (WantsAnotherWorker()) {
      queued_.notify_one();
    } else {
      MaybeGrow();
    }
    while (tasks_.size() > window_) EmitDone(lock);
  }

  // Adds a worker (under the lock) while every worker is busy, files wait
  // for them, and the last batch mostly waited.
  void MaybeGrow() {
    if (idle_ == 0 && waiting_ && !stopping_ && workers_.size() < most_ && pending_.size() > Batch()) {
      workers_.emplace_back([this] { Serve(); });
      window_ = WindowFor(workers_.size());
    }
  }

  // The time the calling thread has run, on a CPU or in the kernel.
  static std::chrono::nanoseconds ThreadTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
  }

  // Whether an idle worker is to be woken (under the lock): only when the
  // workers at work would not take every file waiting on their next round.
  // From a fast local disk a few workers keep up and the rest sleep, with
  // no waking to pay for; when reads wait on a network, files pile up and
  // more workers join.
  bool WantsAnotherWorker() const {
    const std::size_t busy = workers_.size() - idle_;
    return idle_ > 0 && pending_.size() > busy * Batch();
  }

  // Waits for the oldest file, and hands it back, with those after it that
  // are done too, outside the lock.
  void EmitDone(std::unique_lock<std::mutex>& lock) {
    if (!tasks_.front()->done && !pending_.empty() && idle_ > 0) queued_.notify_all();
    done_.wait(lock, [this] { return tasks_.front()->done; });
    std::vector<std::unique_ptr<Task>> done;
    while (!tasks_.empty() && tasks_.front()->done) {
      done.push_back(std::move(tasks_.front()));
      tasks_.pop_front();
    }
    lock.unlock();
    for (auto& task : done) {
      if (task->failure) std::rethrow_exception(task->failure);
      emit_(task->result);
    }
    lock.lock();
  }

  void Serve() {
    std::vector<Task*> batch;
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      queued_.wait(lock, [this] { return !pending_.empty() || stopping_; });
      --idle_;
      if (pending_.empty()) return;
      batch.clear();
      while (!pending_.empty() && batch.size() < Batch()) {
        batch.push_back(pending_.front());
        pending_.pop_front();
      }
      if (WantsAnotherWorker()) queued_.notify_one();
      lock.unlock();
      const auto started = std::chrono::steady_clock::now();
      const auto ran = ThreadTime();
      for (Task* task : batch) {
        try {
          task->result = work_(task->path, task->folder->fd, task->name.c_str());
        } catch (...) {
          task->failure = std::current_exception();
        }
        task->folder.reset();
      }
      // Waiting, when the batch took more than twice the time it ran, at
      // the pace of a network or a disk's seeks: a busy machine also
      // stretches a batch of cached files, by taking the CPU away, and more
      // threads would only make that worse.
      const auto took = std::chrono::steady_clock::now() - started;
      const bool waited = took > 2 * (ThreadTime() - ran) && took > batch.size() * kWaitingFile;
      lock.lock();
      waiting_ = waited;
      MaybeGrow();
      bool front = false;
      for (Task* task : batch) {
        task->done = true;
        front = front || task == tasks_.front().get();
      }
      // Only the oldest file is waited for.
      if (front) done_.notify_one();
    }
  }

  Work work_;
  Emit emit_;
  unsigned most_;
  std::size_t window_;
  std::size_t folderBudget_;
  bool waiting_ = false;                     // the last batch's worker mostly waited
  std::atomic<std::size_t> folders_{0};  // folder copies open
  std::mutex mutex_;
  std::condition_variable queued_;  // a file waits for a worker, or the pool stops
  std::condition_variable done_;    // the oldest file is done
  std::deque<std::unique_ptr<Task>> tasks_;  // in the order given
  std::deque<Task*> pending_;                // not started yet
  std::vector<std::unique_ptr<Task>> staged_;  // given, not yet handed over (the walk's alone)
  std::shared_ptr<const Folder> folder_;     // the walk's alone: the folder of the last file given
  std::uint64_t folderNumber_ = 0;
  unsigned idle_ = 0;                        // workers waiting for a file
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace mw::tool
