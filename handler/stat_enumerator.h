#pragma once

#include <windows.h>
#include <propidl.h>

#include <algorithm>

#include "handler/com_object.h"
#include "handler/com_ptr.h"

namespace mw {

// An enumerator over a list that an owner object keeps alive: bitwise copies
// of the entries, one batch at a time. Clones share the list and the owner
// and move on their own. Only Clone allocates.
template <class Interface, class Entry, const IID* Iid>
class StatEnumerator final : public ComObject<StatEnumerator<Interface, Entry, Iid>, Interface> {
 public:
  static constexpr InterfaceEntry<StatEnumerator> kInterfaces[] = {
      {&IID_IUnknown, As<StatEnumerator, Interface>},
      {Iid, As<StatEnumerator, Interface>},
  };

  // Hands out an enumerator over the whole of `list` through `ppenum`. A
  // failure to make it is STG_E_INSUFFICIENTMEMORY; a null `ppenum` gives
  // E_POINTER, and then nothing made here outlives the call.
  template <class List>
  static HRESULT Over(const ComPtr<List>& list, Interface** ppenum) {
    const auto enumerator = MakeObject<StatEnumerator>();
    if (!enumerator) return STG_E_INSUFFICIENTMEMORY;
    enumerator->SetUp(list->begin(), list->end(), list.get());
    return enumerator->QueryInterface(*Iid, reinterpret_cast<void**>(ppenum));
  }

  // Done once, right after making: the whole list, from its start.
  void SetUp(const Entry* begin, const Entry* end, IUnknown* owner) {
    begin_ = begin;
    end_ = end;
    position_ = begin;
    owner_ = ComPtr<IUnknown>(owner);
  }

  STDMETHODIMP Next(ULONG celt, Entry* rgelt, ULONG* pceltFetched) override {
    if (pceltFetched != nullptr) *pceltFetched = 0;
    if (rgelt == nullptr || (celt > 1 && pceltFetched == nullptr)) return E_POINTER;
    const ULONG remaining = Remaining();
    const ULONG count = std::min(celt, remaining);
    if (pceltFetched != nullptr) *pceltFetched = count;
    std::copy_n(position_, count, rgelt);
    position_ += count;
    return celt > remaining ? S_FALSE : S_OK;
  }

  STDMETHODIMP Skip(ULONG celt) override {
    const ULONG count = std::min(celt, Remaining());
    position_ += count;
    return count == celt ? S_OK : S_FALSE;
  }

  STDMETHODIMP Reset() override {
    position_ = begin_;
    return S_OK;
  }

  STDMETHODIMP Clone(Interface** ppenum) override {
    if (ppenum == nullptr) return E_POINTER;
    *ppenum = nullptr;
    const auto clone = MakeObject<StatEnumerator>();
    if (!clone) return E_OUTOFMEMORY;
    clone->SetUp(begin_, end_, owner_.get());
    clone->position_ = position_;
    return clone->QueryInterface(*Iid, reinterpret_cast<void**>(ppenum));
  }

 private:
  ULONG Remaining() const { return static_cast<ULONG>(end_ - position_); }

  ComPtr<IUnknown> owner_;
  const Entry* begin_ = nullptr;
  const Entry* end_ = nullptr;
  const Entry* position_ = nullptr;
};

using PropertyEnumerator = StatEnumerator<IEnumSTATPROPSTG, STATPROPSTG, &IID_IEnumSTATPROPSTG>;
using PropertySetEnumerator = StatEnumerator<IEnumSTATPROPSETSTG, STATPROPSETSTG, &IID_IEnumSTATPROPSETSTG>;

}  // namespace mw
