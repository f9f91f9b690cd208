#pragma once

#include <atomic>

#include "tool/system.h"

// Descriptor tables of their own for a pool's workers. Every thread of a
// process shares one table, and each open and close takes its lock: with
// many threads opening and closing a file every few microseconds (a warm
// local disk), they spend a good part of their time spinning on it. A worker
// with a table of its own opens and closes without that lock. It takes each
// folder it reads in from the process's table, where the walk opened it,
// and uses no other descriptor of that table but those that were open when
// it left (standard output, the page being written), which its own table
// shares.

namespace mw::tool {

class DescriptorTable {
 public:
  // Made on the process's first thread, whose table the others share.
  DescriptorTable();
  ~DescriptorTable();
  DescriptorTable(const DescriptorTable&) = delete;
  DescriptorTable& operator=(const DescriptorTable&) = delete;

  // On a worker's thread, once: gives it a table of its own where the
  // system lets a thread take descriptors from the process's table
  // (Linux 5.6 on); otherwise it keeps sharing. Whether it left.
  bool Leave() const;

  // From now on no thread leaves: the system refused a copy after the
  // start (a sandbox's rule may let the probe through and refuse later
  // calls). A worker that left, and is refused, makes way for one that
  // shares the process's table.
  void Refuse() const { refused_ = true; }

  // The descriptor `fd` of the process's table, as the calling thread may
  // use it: a copy in its own table (closed with this) when it `left`; -1
  // with errno when no copy can be made.
  class Use {
   public:
    Use(const DescriptorTable& table, bool left, Folder fd);
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

    const Folder fd;

   private:
    const bool copied_;
  };

 private:
  int process_;  // a pidfd of this process, or -1 where no thread may leave (always on Windows)
  mutable std::atomic<bool> refused_ = false;
};

}  // namespace mw::tool
