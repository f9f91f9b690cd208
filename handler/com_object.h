#pragma once

#include <windows.h>
#include <objbase.h>

#include "handler/module_lock.h"

namespace mw {

// One row of an object's interface table: an interface id and the object
// seen as that interface.
template <class T>
struct InterfaceEntry {
  const IID* iid;
  IUnknown* (*get)(T* object);
};

template <class T, class Interface>
IUnknown* As(T* object) {
  return static_cast<Interface*>(object);
}

// The root of every object the server makes: a reference count that starts
// at 0 (the first QueryInterface takes the first reference) and a module
// lock for the object's whole life. The count is interlocked, as objects of
// the "Both" threading model are reached from more than one thread. `T` names its
// interfaces in `static constexpr InterfaceEntry<T> kInterfaces[]`; every
// interface shares the one identity and count.
template <class T, class... Interfaces>
class ComObject : public Interfaces... {
 public:
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    for (const auto& entry : T::kInterfaces) {
      if (IsEqualIID(*entry.iid, riid)) {
        IUnknown* face = entry.get(static_cast<T*>(this));
        face->AddRef();
        *ppv = face;
        return S_OK;
      }
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }

  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

  STDMETHODIMP_(ULONG) Release() override {
    const LONG references = InterlockedDecrement(&references_);
    if (references == 0) delete static_cast<T*>(this);
    return static_cast<ULONG>(references);
  }

 protected:
  ComObject() { LockModule(); }
  ~ComObject() { UnlockModule(); }

 private:
  LONG volatile references_ = 0;
};

}  // namespace mw
