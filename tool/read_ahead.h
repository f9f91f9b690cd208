#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <cstdint>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tool/descriptor_table.h"
#include "tool/folder_copy.h"
#include "tool/read_pace.h"
#include "tool/system.h"

namespace mw::tool {

// How many folder descriptors a listing on `threads` threads may keep for
// the files in flight: what the process may open (its soft limit, raised
// to the hard one where it may be) less those open now and a reserve for
// the walk and for each thread's own open files. At least 0.

// Reads the files of a listing on a pool of threads, at most a window of
// them ahead of the output, and hands back what `work` made of each in the
// order the files were given: on a network file system, where every open
// and read waits a round trip, the waits overlap, while memory stays flat
// (a result is what is printed, not the values it came from) and the output
// is the same on every run. The files go to the workers in batches, and the
// worker that finishes the oldest batch hands back the results that are
// ready, one thread at a time, so that the walk's own thread only reads
// folders. With one thread it works each file as it is given.
template <class Result>
class ReadAhead {
 public:
  // Reads `name` in the open folder `folder`, shown as `path`.
  using Work = std::function<Result(const std::string& path, Folder folder, const char* name)>;
  using Emit = std::function<void(Result&)>;

  // Starts `threads` workers, and adds more, up to `most`, while the files
  // pile up and the workers spend most of their time waiting rather than
  // working: a fast local disk keeps few, a slow network gets many reads in
  // flight.
  ReadAhead(unsigned threads, unsigned most, Work work, Emit emit)
      : work_(std::move(work)),
        emit_(std::move(emit)),
        pooled_(threads > 1),
        most_(threads > 1 ? std::max(threads, most) : 1),
        window_(threads > 1 ? WindowFor(threads) : 0),
        folderBudget_(threads > 1 ? FolderHoldBudget(most_) : 0) {
    for (unsigned i = 0; threads > 1 && i < threads; ++i) workers_.emplace_back([this] { Serve(); });
  }
  // Leaving by an exception (a failed allocation), or once a result could
  // not be handed back, what is in flight is dropped, not handed back; the
  // caller's own Finish is where a failure is thrown.
  ~ReadAhead() {
    const bool failing = std::uncaught_exceptions() > 0;
    if (!failing && !failed_) {
      try {
        Finish();
      } catch (...) {
      }
    }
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
  void Add(const std::string& path, Folder folder, std::uint64_t folderNumber, const char* name) {
    // A worker reads it after the walk has moved on: the files of a folder
    // share one copy of its descriptor, closed once the last of them is
    // read, and a batch holds the files of one folder.
    if (pooled_ && (folder_ == nullptr || folderNumber != folderNumber_)) {
      if (staged_ != nullptr) Hand();
      folder_.reset();
      CloseCopies();
      folderNumber_ = folderNumber;
      // The copies are bounded, so that the walk and the readers never run
      // out of descriptors: at the bound, the walk waits until one is
      // closed.
      if (folderBudget_ > 0 && folders_ >= folderBudget_) {
        std::unique_lock lock(mutex_);
        WaitForRoom(lock, [this] {
          CloseCopies();
          return folders_ < folderBudget_ || Drained();
        });
      }
      const Folder own = folders_ < folderBudget_ ? CopyFolder(folder) : kNoFolder;
      if (own != kNoFolder) {
        folder_ = std::make_shared<const FolderCopy>(own, &folders_);
        copies_.push_back(folder_);
      }
    }
    if (folder_ == nullptr) {
      // One thread, or no descriptor to spare: it is worked here, after
      // those before it.
      Finish();
      Result result = work_(path, folder, name);
      emit_(result);
      return;
    }
    const std::size_t nameLength = std::strlen(name);
    if (staged_ == nullptr) {
      staged_ = std::make_unique<Batch>();
      staged_->folder = folder_;
      staged_->files.reserve(BatchSize());
      staged_->names.reserve(BatchSize() * (path.size() + nameLength + 2));
    }
    // Paths and names go into the batch's one text: the walk's thread makes
    // no allocation a file, which another thread would free.
    std::string& names = staged_->names;
    staged_->files.push_back({names.size(), path.size(), names.size() + path.size() + 1, {}});
    names.append(path).append(1, '\0').append(name, nameLength).append(1, '\0');
    if (staged_->files.size() >= BatchSize()) Hand();
  }

  // Runs `say` (a message of the walk's own) once everything given before
  // it is handed back, so that standard error, read with standard output,
  // follows the walk's order whatever the threads. The walk says little
  // (a loop, a dangling link, a folder it cannot open): waiting for the
  // window to drain costs little.
  template <class Say>
  void InOrder(Say say) {
    Finish();
    say();
  }

  // Hands back everything given so far, and closes every folder copy, for
  // a walk that ran out of descriptors.
  void Release() {
    folder_.reset();
    Finish();
    CloseCopies();
  }

  // The workers serving now.
  std::size_t Threads() {
    std::lock_guard lock(mutex_);
    return pooled_ ? Workers() : 0;
  }
  // Whether the walk's thread waits for room in the window.
  bool WalkWaits() {
    std::lock_guard lock(mutex_);
    return walkWaits_;
  }
  // The most files given and not yet handed back, on at most `most`
  // threads: the window, and a batch being staged.
  static std::size_t MostInFlight(unsigned most) { return WindowFor(most) + ReadPace::kBatch; }

  // Hands back everything given so far; a failure to read a file or to
  // hand back its result is thrown here, or at the next Add.
  void Finish() {
    if (!pooled_) return;
    Hand();
    std::unique_lock lock(mutex_);
    WaitForRoom(lock, [this] { return Drained(); });
  }

 private:
  std::size_t BatchSize() const { return pace_.BatchSize(); }
  static std::size_t WindowFor(std::size_t workers) { return ReadPace::WindowFor(workers); }

  // Where its path and name are in its batch's `names`.
  struct File {
    std::size_t pathAt;
    std::size_t pathLength;
    std::size_t nameAt;
    Result result;
  };

  struct Batch {
    std::shared_ptr<const FolderCopy> folder;  // the folder of every file
    std::string names;
    std::vector<File> files;
    bool done = false;
    // What `work` threw for the file at `failedAt`, thrown again on the
    // walk's thread once the files before it are handed back.
    std::exception_ptr failure;
    std::size_t failedAt = 0;
  };

  // Passes the staged batch to the workers; while too many files are in
  // flight, waits for the oldest to be handed back.
  void Hand() {
    std::unique_lock lock(mutex_);
    if (staged_ != nullptr) {
      inFlight_ += staged_->files.size();
      pending_.push_back(staged_.get());
      batches_.push_back(std::move(staged_));
      if (!WakeOne(lock)) MaybeGrow();
      Spawn();
    }
    WaitForRoom(lock, [this] { return inFlight_ <= window_; });
  }

  // Wakes an idle worker (the lock is held, and let go meanwhile) when the
  // workers at work would not take every batch waiting on their next round,
  // and no other wake is on its way: each woken worker wakes the next, so
  // that the walk's thread pays for one wake, not for one a batch.
  bool WakeOne(std::unique_lock<std::mutex>& lock) {
    const bool wanted = WantsAnotherWorker();
    if (ClaimWake()) Notify(lock, queued_);
    return wanted;
  }

  // Whether to wake an idle worker (under the lock), which is then on its
  // way: one is wanted, and no other is on its way already.
  bool ClaimWake() {
    if (waking_ || !WantsAnotherWorker()) return false;
    waking_ = true;
    return true;
  }

  // Closes the folder copies that no batch holds any more. Only the walk's
  // thread closes them: a worker's descriptors are in a table of its own.
  void CloseCopies() {
    std::erase_if(copies_, [](const std::shared_ptr<const FolderCopy>& copy) { return copy.use_count() == 1; });
  }

  // Whether everything given has been handed back (under the lock).
  bool Drained() const { return batches_.empty() && !emitter_; }

  // Waits (under the lock) until `ready`, or until a result could not be
  // handed back, which is then thrown here, on the walk's thread.
  template <class Ready>
  void WaitForRoom(std::unique_lock<std::mutex>& lock, Ready ready) {
    while (!ready() && failure_ == nullptr) {
      Spawn();
      // Files that wait while workers sleep are taken up.
      WakeOne(lock);
      if (ready() || failure_ != nullptr) break;
      walkWaits_ = true;
      room_.wait(lock);
      walkWaits_ = false;
    }
    if (failure_ != nullptr) {
      // Nothing more is handed back; what is in flight goes with the pool.
      failed_ = true;
      std::rethrow_exception(std::exchange(failure_, nullptr));
    }
  }

  // Asks for the workers that the pace wants added (under the lock).
  void MaybeGrow() {
    const std::size_t more = stopping_ ? 0 : pace_.MoreWorkers(idle_, Workers() + spawn_, most_, pending_.size());
    if (more > 0) {
      spawn_ += more;
      window_ = WindowFor(Workers() + spawn_);
    }
  }

  // Starts the workers asked for (under the lock), on the walk's thread:
  // a thread shares the descriptor table of the thread that started it,
  // and a worker's may be its own.
  void Spawn() {
    for (; spawn_ > 0 && !stopping_; --spawn_) workers_.emplace_back([this] { Serve(); });
  }

  // Whether an idle worker is to be woken (under the lock): only when the
  // workers at work would not take every batch waiting on their next round.
  // From a fast local disk a few workers keep up and the rest sleep, with
  // no waking to pay for; when reads wait on a network, batches pile up and
  // more workers join.
  bool WantsAnotherWorker() const {
    const std::size_t busy = Workers() - idle_;
    return idle_ > 0 && pending_.size() > busy;
  }

  // The workers serving (under the lock): those that made way are gone.
  std::size_t Workers() const { return workers_.size() - gone_; }

  // Hands back (under the lock, which it lets go meanwhile) the oldest
  // batches while they are done, one thread at a time.
  void EmitDone(std::unique_lock<std::mutex>& lock) {
    if (emitter_) return;
    emitter_ = true;
    while (!batches_.empty() && batches_.front()->done && failure_ == nullptr && !failed_) {
      std::unique_ptr<Batch> batch = std::move(batches_.front());
      batches_.pop_front();
      lock.unlock();
      std::exception_ptr failure;
      const std::size_t good = batch->failure ? batch->failedAt : batch->files.size();
      try {
        for (std::size_t i = 0; i < good; ++i) emit_(batch->files[i].result);
      } catch (...) {
        failure = std::current_exception();
      }
      if (failure == nullptr) failure = batch->failure;
      const std::size_t files = batch->files.size();
      batch.reset();
      lock.lock();
      inFlight_ -= files;
      if (failure != nullptr && failure_ == nullptr) failure_ = failure;
    }
    emitter_ = false;
    if (walkWaits_) Notify(lock, room_);
  }

  // Wakes the thread that waits for `event` outside the lock, which it
  // would otherwise wait for.
  static void Notify(std::unique_lock<std::mutex>& lock, std::condition_variable& event) {
    lock.unlock();
    event.notify_one();
    lock.lock();
  }

  void Serve() {
    const bool left = table_.Leave();
    ReadPace::Timer timer;
    std::unique_lock lock(mutex_);
    for (;;) {
      if (pending_.empty() && !stopping_) {
        ++idle_;
        do {
          queued_.wait(lock);
          waking_ = false;
        } while (pending_.empty() && !stopping_);
        --idle_;
      }
      if (pending_.empty()) return;
      Batch* batch = pending_.front();
      pending_.pop_front();
      const bool wake = ClaimWake();
      lock.unlock();
      if (wake) queued_.notify_one();
      const DescriptorTable::Use folder(table_, left, batch->folder->fd);
      if (folder.fd == kNoFolder) {
        // Refused a copy of the folder, this worker, which left the
        // process's table, gives its batch back and makes way for one that
        // shares the table.
        table_.Refuse();
        Relock(lock);
        pending_.push_front(batch);
        ++gone_;
        ++spawn_;
        if (walkWaits_) Notify(lock, room_);
        return;
      }
      timer.Start();
      std::size_t i = 0;
      try {
        for (; i < batch->files.size(); ++i) {
          const File& file = batch->files[i];
          const std::string path(batch->names, file.pathAt, file.pathLength);
          batch->files[i].result = work_(path, folder.fd, batch->names.c_str() + file.nameAt);
        }
      } catch (...) {
        batch->failure = std::current_exception();
        batch->failedAt = i;
      }
      batch->folder.reset();
      timer.Stop(batch->files.size(), pace_);
      Relock(lock);
      MaybeGrow();
      batch->done = true;
      if (batch == batches_.front().get()) EmitDone(lock);
      // The walk's thread closes the copy, if no other batch holds it, and
      // starts the workers asked for.
      if (walkWaits_ && (spawn_ > 0 || (folderBudget_ > 0 && folders_ >= folderBudget_))) Notify(lock, room_);
    }
  }

  // The lock is held for a few hundred nanoseconds at a time: a thread that
  // finds it taken tries again for a while before it sleeps, since waking a
  // sleeper costs the holder a system call and the sleeper a switch.
  void Relock(std::unique_lock<std::mutex>& lock) {
    for (int tries = 0; tries < 100; ++tries) {
      if (lock.try_lock()) return;
    }
    lock.lock();
  }

  Work work_;
  Emit emit_;
  // Where the workers' folders are open; each worker opens its files in a
  // table of its own.
  const DescriptorTable table_;
  const bool pooled_;  // workers read the files; without, the walk's own thread
  unsigned most_;
  std::size_t window_;
  std::size_t folderBudget_;
  ReadPace pace_;
  std::atomic<std::size_t> folders_{0};  // folder copies open
  std::mutex mutex_;
  std::condition_variable queued_;  // a batch waits for a worker, or the pool stops
  std::condition_variable room_;    // a batch was handed back, or a folder copy closed
  std::deque<std::unique_ptr<Batch>> batches_;  // in the order given, until handed back
  std::deque<Batch*> pending_;                  // not started yet
  std::size_t inFlight_ = 0;                    // files in `batches_`
  std::unique_ptr<Batch> staged_;               // the walk's alone: given, not yet handed over
  std::shared_ptr<const FolderCopy> folder_;        // the walk's alone: the folder of the last file given
  std::vector<std::shared_ptr<const FolderCopy>> copies_;  // the walk's alone: every copy open
  std::uint64_t folderNumber_ = 0;
  unsigned idle_ = 0;           // workers waiting for a batch
  std::size_t gone_ = 0;        // workers that made way for another
  std::size_t spawn_ = 0;       // workers asked for, for the walk's thread to start
  bool waking_ = false;         // an idle worker was woken and has not come out of its wait yet
  bool emitter_ = false;        // a worker is handing batches back
  bool walkWaits_ = false;      // the walk's thread waits for room
  std::exception_ptr failure_;  // what could not be handed back, for the walk's thread
  bool failed_ = false;         // it was thrown: nothing more is handed back
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace mw::tool
