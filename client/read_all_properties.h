#pragma once

#include <windows.h>
#include <objidl.h>
#include <propidl.h>

#include <cstring>

namespace mw::client {

namespace detail {

// Releases a COM pointer when it goes out of scope.
template <class T>
class Held {
 public:
  Held() = default;
  ~Held() {
    if (p_ != nullptr) p_->Release();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  T** out() { return &p_; }
  void** out_void() { return reinterpret_cast<void**>(&p_); }
  T* operator->() const { return p_; }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

// More than any set of any kind lists (client_test.cpp checks it).
constexpr ULONG kMostProperties = 16;

}  // namespace detail

// What the shell does with a property handler it has made for a file: Load,
// then every property set, each opened read-only, and every property it
// lists, with the code page, in one ReadMultiple. `visit` sees each value
// before it is freed; everything is released before this returns. The
// conversation itself takes no memory from the heap.
template <class Visit>
HRESULT ReadAllProperties(IPersistFile* file, const wchar_t* path, Visit&& visit) {
  using detail::Held;
  HRESULT hr = file->Load(path, STGM_READ);
  if (FAILED(hr)) return hr;
  Held<IPropertySetStorage> sets;
  hr = file->QueryInterface(IID_IPropertySetStorage, sets.out_void());
  if (FAILED(hr)) return hr;
  Held<IEnumSTATPROPSETSTG> setList;
  hr = sets->Enum(setList.out());
  if (FAILED(hr)) return hr;
  STATPROPSETSTG set;
  while (setList->Next(1, &set, nullptr) == S_OK) {
    Held<IPropertyStorage> storage;
    hr = sets->Open(set.fmtid, STGM_READ | STGM_SHARE_EXCLUSIVE, storage.out());
    if (FAILED(hr)) return hr;
    Held<IEnumSTATPROPSTG> list;
    hr = storage->Enum(list.out());
    if (FAILED(hr)) return hr;
    PROPSPEC specs[detail::kMostProperties + 1];
    ULONG count = 0;
    STATPROPSTG entry;
    while (count < detail::kMostProperties && list->Next(1, &entry, nullptr) == S_OK) {
      CoTaskMemFree(entry.lpwstrName);
      specs[count].ulKind = PRSPEC_PROPID;
      specs[count++].propid = entry.propid;
    }
    specs[count].ulKind = PRSPEC_PROPID;
    specs[count++].propid = PID_CODEPAGE;
    PROPVARIANT values[detail::kMostProperties + 1];
    for (ULONG i = 0; i < count; ++i) PropVariantInit(&values[i]);
    hr = storage->ReadMultiple(count, specs, values);
    for (ULONG i = 0; i < count; ++i) {
      if (SUCCEEDED(hr) && values[i].vt != VT_EMPTY) visit(set.fmtid, specs[i].propid, values[i]);
      PropVariantClear(&values[i]);
    }
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace mw::client
