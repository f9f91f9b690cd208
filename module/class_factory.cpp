/*
 * Answers COM's requests to one class object, passing creation to the function given at
 * construction and tying the reference count to the module lock, with LockServer adding locks of
 * its own.
 */
#include "module/class_factory.h"

#include "handler/module_lock.h"

namespace mw {

STDMETHODIMP ClassFactory::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
    AddRef();
    *ppv = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) ClassFactory::AddRef() {
  const LONG references = InterlockedIncrement(&references_);
  if (references == 2) LockModule();
  return static_cast<ULONG>(references);
}

STDMETHODIMP_(ULONG) ClassFactory::Release() {
  const LONG references = InterlockedDecrement(&references_);
  // Undoes the lock AddRef took on the step from 1 to 2; the interlocked result shows each such
  // step to one thread only.
  if (references == 1) UnlockModule();
  if (references == 0) delete this;
  return static_cast<ULONG>(references);
}

STDMETHODIMP ClassFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  *ppvObject = nullptr;
  if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
  return creator_(riid, ppvObject);
}

STDMETHODIMP ClassFactory::LockServer(BOOL fLock) {
  if (fLock) {
    LockModule();
  } else {
    UnlockModule();
  }
  return S_OK;
}

}  // namespace mw
