#pragma once

#include <windows.h>
#include <objidl.h>
#include <propidl.h>

#include <cstdint>
#include <cstring>

#include "handler/com_object.h"
#include "handler/com_ptr.h"
#include "handler/property_storage.h"
#include "handler/property_value.h"
#include "handler/stat_enumerator.h"
#include "handler/stat_list.h"
#include "property/named_file.h"

namespace mw {

// The object the shell makes for one file of a kind: IPersistFile loads the
// header, IPropertySetStorage opens read-only storages on it. It keeps no
// path and no state besides the header (and the file size), which start
// zero-filled; nothing marks it loaded.
template <class Kind>
class PropertySet final : public ComObject<PropertySet<Kind>, IPersistFile, IPropertySetStorage> {
 public:
  using Header = typename Kind::Header;

  static constexpr InterfaceEntry<PropertySet> kInterfaces[] = {
      {&IID_IUnknown, As<PropertySet, IPersistFile>},
      {&IID_IPersistFile, As<PropertySet, IPersistFile>},
      {&IID_IPropertySetStorage, As<PropertySet, IPropertySetStorage>},
  };

  PropertySet() {
    std::memset(&header_, 0, sizeof header_);
  }

  // IPersistFile
  STDMETHODIMP GetClassID(CLSID* pClassID) override {
    if (pClassID == nullptr) return E_POINTER;
    *pClassID = ToGuid(Kind::kPropSetClass);
    return S_OK;
  }
  STDMETHODIMP IsDirty() override { return E_NOTIMPL; }

  // The path goes to the reader as the shell gave it, so the file opened is
  // the one named whatever characters its name holds.
  STDMETHODIMP Load(LPCOLESTR pszFileName, DWORD) override {
    return ReadNamedFile<Kind>(pszFileName, header_, fileSize_) == ReadResult::Read ? S_OK : E_FAIL;
  }
  STDMETHODIMP Save(LPCOLESTR, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP SaveCompleted(LPCOLESTR) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurFile(LPOLESTR*) override { return E_NOTIMPL; }

  // IPropertySetStorage
  STDMETHODIMP Create(REFFMTID, const CLSID*, DWORD, DWORD, IPropertyStorage**) override { return E_NOTIMPL; }

  STDMETHODIMP Open(REFFMTID rfmtid, DWORD grfMode, IPropertyStorage** ppprstg) override {
    if ((grfMode & (STGM_WRITE | STGM_READWRITE)) != 0) return STG_E_INVALIDFUNCTION;
    if (CountProperties(Kind::kSetRows, ToFormatId(rfmtid)) == 0) return E_FAIL;
    const auto storage = MakeObject<PropertyStorage<Kind>>();
    if (!storage) return STG_E_INSUFFICIENTMEMORY;
    storage->Attach(rfmtid, &header_, fileSize_, static_cast<IPersistFile*>(this));
    return storage->QueryInterface(IID_IPropertyStorage, reinterpret_cast<void**>(ppprstg));
  }

  STDMETHODIMP Delete(REFFMTID) override { return S_FALSE; }

  STDMETHODIMP Enum(IEnumSTATPROPSETSTG** ppenum) override {
    const auto list = MakeObject<StatPropSetList<Kind>>();
    if (!list) return STG_E_INSUFFICIENTMEMORY;
    const auto table = Kind::kSetRows;
    for (const auto& row : table) {
      if (!OpensPropertySet(table, row)) continue;
      STATPROPSETSTG entry;
      std::memset(&entry, 0, sizeof entry);
      entry.fmtid = ToFmtid(row.fmtid);
      list->Add(entry);
    }
    return PropertySetEnumerator::Over(list, ppenum);
  }

 private:
  Header header_;
  std::int64_t fileSize_ = 0;
};

}  // namespace mw
