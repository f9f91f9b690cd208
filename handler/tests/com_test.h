#pragma once

#include <windows.h>
#include <objidl.h>
#include <propidl.h>

#include <gtest/gtest.h>

#include <string>

#include "handler/module_lock.h"
#include "handler/tests/task_memory_spy.h"

namespace mw::test {

// Every COM test ends with the module unlocked and no task memory left
// allocated: whatever the test made or was handed is gone again, or it
// leaked.
class ComTest : public ::testing::Test {
 protected:
  void TearDown() override;

  TaskMemorySpy taskMemory;
};

// Makes the nothrow allocation `n` allocations from now fail (0: the next
// one); -1 turns failures off. Our objects and arrays are all made that way.
void FailAllocationAfter(int n);

// Runs `call` with its first, then its second, ... nothrow allocation
// failing, until it succeeds; returns how many runs failed. Each failed run
// must answer `failure`, hand out nothing and leave the lock count at
// `locksAfterFailure`. `call` hands out an interface through its argument.
template <class Call>
int FailEachAllocationInTurn(Call call, HRESULT failure, LONG locksAfterFailure) {
  for (int n = 0;; ++n) {
    FailAllocationAfter(n);
    void* out = nullptr;
    const HRESULT hr = call(&out);
    FailAllocationAfter(-1);
    if (hr == S_OK) {
      static_cast<IUnknown*>(out)->Release();
      return n;
    }
    EXPECT_EQ(hr, failure) << "allocation " << n;
    EXPECT_EQ(out, nullptr) << "allocation " << n;
    EXPECT_EQ(ModuleLockCount(), locksAfterFailure) << "allocation " << n;
  }
}

// An IUnknown whose count shows who holds it.
class Tracker final : public IUnknown {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++references); }
  STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--references); }
  LONG references = 0;
};

}  // namespace mw::test
