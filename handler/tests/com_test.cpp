#include "handler/tests/com_test.h"

#include <cstdlib>
#include <new>

namespace mw::test {

void ComTest::TearDown() {
  FailAllocationAfter(-1);
  EXPECT_EQ(ModuleLockCount(), 0) << "an object of the server outlived the test";
  EXPECT_EQ(taskMemory.live(), 0) << "task memory left allocated";
}

namespace {
int allocationsBeforeFailure = -1;

void* Allocate(std::size_t size) noexcept {
  if (allocationsBeforeFailure == 0) {
    allocationsBeforeFailure = -1;
    return nullptr;
  }
  if (allocationsBeforeFailure > 0) --allocationsBeforeFailure;
  return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

void FailAllocationAfter(int n) { allocationsBeforeFailure = n; }

STDMETHODIMP Tracker::QueryInterface(REFIID riid, void** ppv) {
  if (IsEqualIID(riid, IID_IUnknown)) {
    *ppv = this;
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

}  // namespace mw::test

// The server makes every object and array with nothrow new; replacing these
// lets a test fail any one of them.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return mw::test::Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return mw::test::Allocate(size); }
