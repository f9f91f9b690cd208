#pragma once

#include <windows.h>
#include <propsys.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#include "handler/com_object.h"
#include "handler/property_value.h"
#include "kind/store_table.h"

namespace mw {

// The property store of one file of a kind, for the property system of
// Windows Vista and later: initialised once from a read-only stream, it
// lists the keys that have a value in the order of the kind's store table.
// It is used from any apartment, one call at a time but not always on one
// thread, so its state changes atomically and Initialize runs at most once.
template <class Kind>
class PropertyStore final
    : public ComObject<PropertyStore<Kind>, IInitializeWithStream, IPropertyStore, IPropertyStoreCapabilities> {
 public:
  using Header = typename Kind::Header;

  static constexpr InterfaceEntry<PropertyStore> kInterfaces[] = {
      {&IID_IUnknown, As<PropertyStore, IPropertyStore>},
      {&IID_IInitializeWithStream, As<PropertyStore, IInitializeWithStream>},
      {&IID_IPropertyStore, As<PropertyStore, IPropertyStore>},
      {&IID_IPropertyStoreCapabilities, As<PropertyStore, IPropertyStoreCapabilities>},
  };

  // IInitializeWithStream. The stream is read from where it stands, up to
  // the header's end; it is not kept, not moved back and never written.
  STDMETHODIMP Initialize(IStream* pstream, DWORD grfMode) override {
    if (pstream == nullptr) return E_INVALIDARG;
    if ((grfMode & (STGM_WRITE | STGM_READWRITE)) != 0) return STG_E_ACCESSDENIED;
    LONG expected = kEmpty;
    if (!state_.compare_exchange_strong(expected, kLoading)) return HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED);
    const HRESULT hr = Load(pstream);
    state_.store(SUCCEEDED(hr) ? kReady : kEmpty, std::memory_order_release);
    return hr;
  }

  // IPropertyStore
  STDMETHODIMP GetCount(DWORD* cProps) override {
    if (cProps == nullptr) return E_POINTER;
    *cProps = 0;
    if (!Ready()) return E_UNEXPECTED;
    *cProps = count_;
    return S_OK;
  }

  STDMETHODIMP GetAt(DWORD iProp, PROPERTYKEY* pkey) override {
    if (pkey == nullptr) return E_POINTER;
    std::memset(pkey, 0, sizeof *pkey);
    if (!Ready()) return E_UNEXPECTED;
    if (iProp >= count_) return E_INVALIDARG;
    const PropertyKey& key = *Kind::kStoreRows[present_[iProp]].key;
    pkey->fmtid = ToFmtid(key.fmtid);
    pkey->pid = key.pid;
    return S_OK;
  }

  STDMETHODIMP GetValue(REFPROPERTYKEY key, PROPVARIANT* pv) override {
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

  // Nothing is ever written.
  STDMETHODIMP SetValue(REFPROPERTYKEY, REFPROPVARIANT) override { return STG_E_ACCESSDENIED; }
  STDMETHODIMP Commit() override { return STG_E_ACCESSDENIED; }

  // IPropertyStoreCapabilities
  STDMETHODIMP IsPropertyWritable(REFPROPERTYKEY) override { return S_FALSE; }

 private:
  enum : LONG { kEmpty, kLoading, kReady };
  static constexpr std::size_t kHeaderSize = Kind::kHeaderSize;
  static constexpr std::size_t kRows = Kind::kStoreRows.size();
  static_assert(kRows <= 255);

  bool Ready() const { return state_.load(std::memory_order_acquire) == kReady; }

  // The size comes from Stat, asked only of kinds that use it; a stream that
  // cannot tell it still gives every value but those made from it. A stream
  // may hand out fewer bytes than asked: it is read until the header is
  // whole or the stream ends.
  HRESULT Load(IStream* stream) {
    std::int64_t size = -1;
    HRESULT hr;
    if constexpr (Kind::kUsesFileSize) {
      STATSTG stat;
      if (SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME))) {
        size = stat.cbSize.QuadPart > static_cast<ULONGLONG>(INT64_MAX) ? INT64_MAX
                                                                         : static_cast<std::int64_t>(stat.cbSize.QuadPart);
      }
    }
    std::uint8_t bytes[kHeaderSize];
    ULONG total = 0;
    while (total < kHeaderSize) {
      ULONG read = 0;
      hr = stream->Read(bytes + total, static_cast<ULONG>(kHeaderSize - total), &read);
      if (FAILED(hr)) return hr;
      if (read == 0) break;
      if (read > kHeaderSize - total) return E_UNEXPECTED;
      total += read;
    }
    if (total < kHeaderSize) return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
    if (!Kind::Accept(std::span<const std::uint8_t, kHeaderSize>(bytes, kHeaderSize), header_)) return E_FAIL;
    fileSize_ = size;
    count_ = 0;
    for (std::size_t i = 0; i < kRows; ++i) {
      const auto& row = Kind::kStoreRows[i];
      StoreValue value;
      if (row.make(header_, fileSize_, value) && FitsStoreType(row.type, value)) {
        present_[count_++] = static_cast<std::uint8_t>(i);
      }
    }
    return S_OK;
  }

  std::atomic<LONG> state_{kEmpty};
  Header header_{};
  std::int64_t fileSize_ = -1;
  DWORD count_ = 0;
  std::uint8_t present_[kRows] = {};
};

}  // namespace mw
