#pragma once

#include <windows.h>
#include <propidl.h>

#include <cstdint>
#include <cstring>

#include "handler/com_object.h"
#include "handler/com_ptr.h"
#include "handler/property_value.h"
#include "handler/stat_enumerator.h"
#include "handler/stat_list.h"

namespace mw {

// The value of the code page property: UTF-16 (CP_WINUNICODE).
constexpr SHORT kCodePageUnicode = 1200;

// The read-only storage of one property set of one loaded file, for any file
// kind: `Kind` gives the header type and the property table. It reads the
// set object's header in place at every call and keeps the set object alive
// by a reference.
template <class Kind>
class PropertyStorage final : public ComObject<PropertyStorage<Kind>, IPropertyStorage> {
 public:
  using Header = typename Kind::Header;

  static constexpr InterfaceEntry<PropertyStorage> kInterfaces[] = {
      {&IID_IUnknown, As<PropertyStorage, IPropertyStorage>},
      {&IID_IPropertyStorage, As<PropertyStorage, IPropertyStorage>},
  };

  // Done once by the set object's Open, before the storage is handed out.
  // The file size is a copy: a later Load changes the header, not this.
  void Attach(REFFMTID fmtid, const Header* header, std::int64_t fileSize, IUnknown* setObject) {
    fmtid_ = ToFormatId(fmtid);
    header_ = header;
    fileSize_ = fileSize;
    setObject_ = ComPtr<IUnknown>(setObject);
  }

  STDMETHODIMP ReadMultiple(ULONG cpspec, const PROPSPEC rgpspec[], PROPVARIANT rgpropvar[]) override {
    if (header_ == nullptr) return E_UNEXPECTED;
    // Missing arrays are refused rather than followed into the shell's crash.
    if (cpspec > 0 && (rgpspec == nullptr || rgpropvar == nullptr)) return STG_E_INVALIDPARAMETER;
    ULONG values = 0;
    for (ULONG i = 0; i < cpspec; ++i) {
      PROPVARIANT& variant = rgpropvar[i];
      variant.vt = VT_EMPTY;
      if (rgpspec[i].ulKind != PRSPEC_PROPID) return STG_E_INVALIDPARAMETER;
      const PROPID pid = rgpspec[i].propid;
      if (pid == kCodePagePid) {
        variant.vt = VT_I2;
        variant.iVal = kCodePageUnicode;
        ++values;
        continue;
      }
      const auto* row = FindProperty(Kind::kSetRows, fmtid_, pid);
      if (row == nullptr) continue;
      SetValue value;
      row->make(*header_, fileSize_, value);
      SetPropVariant(row->type, value, variant);
      ++values;
    }
    return values == 0 ? S_FALSE : S_OK;
  }

  STDMETHODIMP Enum(IEnumSTATPROPSTG** ppenum) override {
    if (header_ == nullptr) return E_UNEXPECTED;
    const auto list = MakeObject<StatPropList<Kind>>();
    if (!list) return STG_E_INSUFFICIENTMEMORY;
    const auto table = Kind::kSetRows;
    if (CountProperties(table, fmtid_) == 0) return E_UNEXPECTED;
    for (const auto& row : table) {
      if (row.fmtid == fmtid_) list->Add(STATPROPSTG{nullptr, row.pid, VariantTypeOf(row.type)});
    }
    return PropertyEnumerator::Over(list, ppenum);
  }

  STDMETHODIMP Stat(STATPROPSETSTG* pstatpsstg) override {
    if (header_ == nullptr) return E_UNEXPECTED;
    if (pstatpsstg == nullptr) return E_POINTER;
    std::memset(pstatpsstg, 0, sizeof *pstatpsstg);
    pstatpsstg->fmtid = ToFmtid(fmtid_);
    return S_OK;
  }

  // Nothing is ever written: these answer at once and touch no argument.
  STDMETHODIMP WriteMultiple(ULONG, const PROPSPEC[], const PROPVARIANT[], PROPID) override { return E_NOTIMPL; }
  STDMETHODIMP DeleteMultiple(ULONG, const PROPSPEC[]) override { return E_NOTIMPL; }
  STDMETHODIMP ReadPropertyNames(ULONG, const PROPID[], LPOLESTR[]) override { return E_NOTIMPL; }
  STDMETHODIMP WritePropertyNames(ULONG, const PROPID[], const LPOLESTR[]) override { return E_NOTIMPL; }
  STDMETHODIMP DeletePropertyNames(ULONG, const PROPID[]) override { return E_NOTIMPL; }
  STDMETHODIMP Commit(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP Revert() override { return E_NOTIMPL; }
  STDMETHODIMP SetTimes(const FILETIME*, const FILETIME*, const FILETIME*) override { return E_NOTIMPL; }
  STDMETHODIMP SetClass(REFCLSID) override { return E_NOTIMPL; }

 private:
  FormatId fmtid_{};
  const Header* header_ = nullptr;
  std::int64_t fileSize_ = 0;
  ComPtr<IUnknown> setObject_;
};

}  // namespace mw
