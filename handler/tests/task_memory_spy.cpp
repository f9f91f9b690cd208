/*
 * Counts live task allocator blocks through COM's malloc spy hooks and can make allocations fail.
 * The constructor registers a Spy, which COM then calls before and after the allocator's own work;
 * the destructor revokes and deletes it. The counter and the fail flag sit in Spy, where the hooks
 * and the outer class's two methods share them.
 */
#include "handler/tests/task_memory_spy.h"

#include <gtest/gtest.h>

#include <atomic>

namespace mw::test {

class TaskMemorySpy::Spy final : public IMallocSpy {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMallocSpy)) {
      *ppv = static_cast<IMallocSpy*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Constant counts, because TaskMemorySpy owns the object and deletes it itself; a Release from
  // COM must not destroy it.
  STDMETHODIMP_(ULONG) AddRef() override { return 1; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }

  // 0 makes the allocation fail.
  STDMETHODIMP_(SIZE_T) PreAlloc(SIZE_T cbRequest) override { return fail ? 0 : cbRequest; }
  STDMETHODIMP_(void*) PostAlloc(void* pActual) override {
    if (pActual != nullptr) ++live;
    return pActual;
  }
  // fSpyed is false for a block allocated before the spy was registered. Such a block was never
  // added to live, so subtracting it would push the count below zero.
  STDMETHODIMP_(void*) PreFree(void* pRequest, BOOL fSpyed) override {
    if (pRequest != nullptr && fSpyed) --live;
    return pRequest;
  }
  STDMETHODIMP_(void) PostFree(BOOL) override {}
  STDMETHODIMP_(SIZE_T) PreRealloc(void* pRequest, SIZE_T cbRequest, void** ppNewRequest, BOOL) override {
    *ppNewRequest = pRequest;
    return cbRequest;
  }
  STDMETHODIMP_(void*) PostRealloc(void* pActual, BOOL) override { return pActual; }
  STDMETHODIMP_(void*) PreGetSize(void* pRequest, BOOL) override { return pRequest; }
  STDMETHODIMP_(SIZE_T) PostGetSize(SIZE_T cbActual, BOOL) override { return cbActual; }
  STDMETHODIMP_(void*) PreDidAlloc(void* pRequest, BOOL) override { return pRequest; }
  STDMETHODIMP_(int) PostDidAlloc(void*, BOOL, int fActual) override { return fActual; }
  STDMETHODIMP_(void) PreHeapMinimize() override {}
  STDMETHODIMP_(void) PostHeapMinimize() override {}

  // Apartments of several threads may allocate at once.
  std::atomic<long> live{0};
  std::atomic<bool> fail{false};
};

TaskMemorySpy::TaskMemorySpy() : spy_(new Spy) {
  // COM takes one spy per process, so this expectation fails while another one is registered.
  const HRESULT hr = CoRegisterMallocSpy(spy_);
  EXPECT_EQ(hr, S_OK) << "CoRegisterMallocSpy";
}

TaskMemorySpy::~TaskMemorySpy() {
  EXPECT_EQ(CoRevokeMallocSpy(), S_OK);
  delete spy_;
}

long TaskMemorySpy::live() const { return spy_->live; }
void TaskMemorySpy::FailAllocations(bool fail) { spy_->fail = fail; }

}  // namespace mw::test
