#pragma once

#include <windows.h>
#include <propsys.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#include "handler/com_object.h"
#include "handler/property_value.h"
#include "handler/stream_source.h"
#include "property/named_file.h"
#include "property/read_result.h"
#include "property/store_table.h"

namespace mw {

// What the two property stores of a kind share: the values of one file,
// made once, listed in the order of the kind's store table, only when they
// have a value. A store is used from any apartment, one call at a time but
// not always on one thread, so its state changes atomically and it is
// initialised at most once.
template <class Kind>
class StoreValues {
 public:
  using Header = typename Kind::Header;

  // The start of an Initialize: false when one has begun before.
  bool Begin() {
    LONG expected = kEmpty;
    return state_.compare_exchange_strong(expected, kLoading);
  }
  // The end of it: on success the values of `header_` and `fileSize_`.
  HRESULT Finish(HRESULT hr) {
    if (SUCCEEDED(hr)) {
      count_ = 0;
      for (std::size_t i = 0; i < kRows; ++i) {
        const auto& row = Kind::kStoreRows[i];
        StoreValue value;
        if (row.make(header_, fileSize_, value) && FitsStoreType(row.type, value)) {
          present_[count_++] = static_cast<std::uint8_t>(i);
        }
      }
    }
    state_.store(SUCCEEDED(hr) ? kReady : kEmpty, std::memory_order_release);
    return hr;
  }

  HRESULT GetCount(DWORD* cProps) const {
    if (cProps == nullptr) return E_POINTER;
    *cProps = 0;
    if (!Ready()) return E_UNEXPECTED;
    *cProps = count_;
    return S_OK;
  }

  HRESULT GetAt(DWORD iProp, PROPERTYKEY* pkey) const {
    if (pkey == nullptr) return E_POINTER;
    std::memset(pkey, 0, sizeof *pkey);
    if (!Ready()) return E_UNEXPECTED;
    if (iProp >= count_) return E_INVALIDARG;
    const PropertyKey& key = *Kind::kStoreRows[present_[iProp]].key;
    pkey->fmtid = ToFmtid(key.fmtid);
    pkey->pid = key.pid;
    return S_OK;
  }

  HRESULT GetValue(REFPROPERTYKEY key, PROPVARIANT* pv) const {
    if (pv == nullptr) return E_POINTER;
    PropVariantInit(pv);
    if (!Ready()) return E_UNEXPECTED;
    const FormatId fmtid = ToFormatId(key.fmtid);
    for (const auto& row : Kind::kStoreRows) {
      if (row.key->pid != key.pid || !(row.key->fmtid == fmtid)) continue;
      StoreValue value;
      if (!row.make(header_, fileSize_, value) || !FitsStoreType(row.type, value)) return S_OK;
      return SetStoreVariant(row.type, value, *pv);
    }
    return S_OK;
  }

  Header header_{};
  std::int64_t fileSize_ = -1;

 private:
  enum : LONG { kEmpty, kLoading, kReady };
  static constexpr std::size_t kRows = Kind::kStoreRows.size();
  static_assert(kRows <= 255);

  bool Ready() const { return state_.load(std::memory_order_acquire) == kReady; }

  std::atomic<LONG> state_{kEmpty};
  DWORD count_ = 0;
  std::uint8_t present_[kRows] = {};
};

// IPropertyStore and IPropertyStoreCapabilities of a store over `values_`:
// read-only, nothing is ever written.
#define MARROWICK_READ_ONLY_PROPERTY_STORE                                                                  \
  STDMETHODIMP GetCount(DWORD* cProps) override { return values_.GetCount(cProps); }                       \
  STDMETHODIMP GetAt(DWORD iProp, PROPERTYKEY* pkey) override { return values_.GetAt(iProp, pkey); }         \
  STDMETHODIMP GetValue(REFPROPERTYKEY key, PROPVARIANT* pv) override { return values_.GetValue(key, pv); } \
  STDMETHODIMP SetValue(REFPROPERTYKEY, REFPROPVARIANT) override { return STG_E_ACCESSDENIED; }             \
  STDMETHODIMP Commit() override { return STG_E_ACCESSDENIED; }                                             \
  STDMETHODIMP IsPropertyWritable(REFPROPERTYKEY) override { return S_FALSE; }

// The property store of one file of a kind, for the property system of
// Windows Vista and later: initialised once from a read-only stream.
template <class Kind>
class PropertyStore final
    : public ComObject<PropertyStore<Kind>, IInitializeWithStream, IPropertyStore, IPropertyStoreCapabilities> {
 public:
  static constexpr InterfaceEntry<PropertyStore> kInterfaces[] = {
      {&IID_IUnknown, As<PropertyStore, IPropertyStore>},
      {&IID_IInitializeWithStream, As<PropertyStore, IInitializeWithStream>},
      {&IID_IPropertyStore, As<PropertyStore, IPropertyStore>},
      {&IID_IPropertyStoreCapabilities, As<PropertyStore, IPropertyStoreCapabilities>},
  };

  // IInitializeWithStream. The stream is read from where it stands, as far
  // as the kind's reader asks; it is not kept, not moved back and never
  // written.
  STDMETHODIMP Initialize(IStream* pstream, DWORD grfMode) override {
    if (pstream == nullptr) return E_INVALIDARG;
    if ((grfMode & (STGM_WRITE | STGM_READWRITE)) != 0) return STG_E_ACCESSDENIED;
    if (!values_.Begin()) return HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED);
    return values_.Finish(Load(pstream));
  }

  MARROWICK_READ_ONLY_PROPERTY_STORE

 private:
  // The kind's reader asks the stream for its size only when a value or a
  // check needs it.
  HRESULT Load(IStream* stream) {
    StreamSource source(stream, Kind::kReadsByOffset);
    switch (Kind::Read(source, values_.header_, values_.fileSize_)) {
      case ReadResult::Read:
        return S_OK;
      case ReadResult::CannotOpen:
      case ReadResult::CannotRead:
        return source.Error();
      case ReadResult::TooShort:
        return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
      case ReadResult::NotAFile:
      case ReadResult::Refused:
        break;
    }
    return E_FAIL;
  }

  StoreValues<Kind> values_;
};

// The property store of a kind whose values need a file beside the first
// (a later receiver's NAME.rec.inf), which a stream cannot reach: Windows
// hands it the path instead, outside the isolation of a stream's handler.
// It opens the files read-only, reads them once and keeps nothing open.
template <class Kind>
class FilePropertyStore final
    : public ComObject<FilePropertyStore<Kind>, IInitializeWithFile, IPropertyStore, IPropertyStoreCapabilities> {
 public:
  static constexpr InterfaceEntry<FilePropertyStore> kInterfaces[] = {
      {&IID_IUnknown, As<FilePropertyStore, IPropertyStore>},
      {&IID_IInitializeWithFile, As<FilePropertyStore, IInitializeWithFile>},
      {&IID_IPropertyStore, As<FilePropertyStore, IPropertyStore>},
      {&IID_IPropertyStoreCapabilities, As<FilePropertyStore, IPropertyStoreCapabilities>},
  };

  // IInitializeWithFile. A file that cannot be opened gives the open's own
  // error; one that is read but refused, E_FAIL.
  STDMETHODIMP Initialize(LPCWSTR pszFilePath, DWORD grfMode) override {
    if (pszFilePath == nullptr) return E_INVALIDARG;
    if ((grfMode & (STGM_WRITE | STGM_READWRITE)) != 0) return STG_E_ACCESSDENIED;
    if (!values_.Begin()) return HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED);
    SetLastError(ERROR_SUCCESS);
    const ReadResult read = ReadNamedFile<Kind>(pszFilePath, values_.header_, values_.fileSize_);
    if (read == ReadResult::Read) return values_.Finish(S_OK);
    const DWORD error = GetLastError();
    const bool systemError =
        read == ReadResult::CannotOpen || read == ReadResult::NotAFile || read == ReadResult::CannotRead;
    return values_.Finish(systemError && error != ERROR_SUCCESS ? HRESULT_FROM_WIN32(error) : E_FAIL);
  }

  MARROWICK_READ_ONLY_PROPERTY_STORE

 private:
  StoreValues<Kind> values_;
};

#undef MARROWICK_READ_ONLY_PROPERTY_STORE

}  // namespace mw
