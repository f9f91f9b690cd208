#pragma once

#include <windows.h>
#include <unknwn.h>

namespace mw {

// Makes one instance of a class and hands out `riid` of it.
using InstanceCreator = HRESULT (*)(REFIID riid, void** ppv);

// The class object of one class, cached by the class map for the life of the
// process and usable from any thread. Its count is interlocked; the module
// is locked while anybody besides the class map holds it, that is while the
// count is 2 or more.
class ClassFactory final : public IClassFactory {
 public:
  explicit ClassFactory(InstanceCreator creator) : creator_(creator) {}
  ClassFactory(const ClassFactory&) = delete;
  ClassFactory& operator=(const ClassFactory&) = delete;

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override;
  STDMETHODIMP LockServer(BOOL fLock) override;

 private:
  ~ClassFactory() = default;

  LONG volatile references_ = 0;
  const InstanceCreator creator_;
};

}  // namespace mw
