#pragma once

#include <windows.h>
#include <objidl.h>

namespace mw::test {

// Watches the task allocator: how many blocks are live, and a way to make
// the next allocations fail.
class TaskMemorySpy {
 public:
  TaskMemorySpy();
  ~TaskMemorySpy();
  TaskMemorySpy(const TaskMemorySpy&) = delete;
  TaskMemorySpy& operator=(const TaskMemorySpy&) = delete;

  long live() const;
  void FailAllocations(bool fail);

 private:
  class Spy;
  Spy* spy_;
};

}  // namespace mw::test
