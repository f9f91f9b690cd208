/*
 * Opens and reads subfolders on a few threads before the walk reaches them. Submit queues a
 * folder, Serve has Ahead::Read work on it with the lock released, and Take either collects the
 * result or claims a folder still queued for the walk itself. The state of an Ahead, changed only
 * under mutex_, decides which side reads it.
 */
#include "tool/folders_ahead.h"

#include <cerrno>

namespace mw::tool {

void Ahead::Read() {
  fd = OpenFolder(parent->fd, name);
  parent.reset();
  if (fd == kNoFolder || !StatusAt(fd, ".", true, status)) return Close();
  stream = std::make_unique<FolderStream>(fd);
  if (!stream->ok()) return Close();
  std::string entryName;
  EntryType type;
  while (entries.size() < kEntries) {
    if (!stream->Next(entryName, type)) {
      // With errno at 0 the folder has simply ended. The stream then goes; one that stays after
      // kEntries entries may hold more.
      if (errno != 0) return Close();
      stream.reset();
      break;
    }
    entries.push_back({entryName, type});
  }
  ok = true;
}

std::shared_ptr<Ahead> FoldersAhead::Submit(std::shared_ptr<const FolderCopy> parent, const std::string& name) {
  auto ahead = std::make_shared<Ahead>(std::move(parent), name, alive_);
  std::lock_guard lock(mutex_);
  queue_.push_back(ahead);
  if (idle_ == 0 && threads_.size() < kThreads) {
    threads_.emplace_back([this] { Serve(); });
  } else {
    queued_.notify_one();
  }
  return ahead;
}

bool FoldersAhead::Take(Ahead& ahead) {
  std::unique_lock lock(mutex_);
  if (ahead.state == Ahead::State::Queued) {
    ahead.state = Ahead::State::Taken;
    return false;
  }
  read_.wait(lock, [&] { return ahead.state == Ahead::State::Done; });
  ahead.state = Ahead::State::Taken;
  return ahead.ok;
}

void FoldersAhead::Serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    queued_.wait(lock, [this] { return !queue_.empty() || stopping_; });
    --idle_;
    // Only stopping ends the wait with an empty queue.
    if (queue_.empty()) return;
    std::shared_ptr<Ahead> ahead = std::move(queue_.front());
    queue_.pop_front();
    // Take may have claimed it while it stood in the queue.
    if (ahead->state != Ahead::State::Queued) continue;
    ahead->state = Ahead::State::Reading;
    lock.unlock();
    ahead->Read();
    lock.lock();
    ahead->state = Ahead::State::Done;
    read_.notify_all();
  }
}

}  // namespace mw::tool
