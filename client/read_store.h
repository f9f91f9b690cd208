#pragma once

#include <windows.h>
#include <propsys.h>
#include <shlwapi.h>

#include "client/read_all_properties.h"

namespace mw::client {

// What the property system of Windows Vista and later does with a property
// store it has made for a file: a read-only stream on the file and
// Initialize, or, for a handler that takes no stream, Initialize with the
// file's path; then every key it lists and the key's value. `visit` sees
// each value before it is freed; everything is released before this
// returns.
template <class Visit>
HRESULT ReadStore(IUnknown* handler, const wchar_t* path, Visit&& visit) {
  using detail::Held;
  HRESULT hr;
  Held<IInitializeWithStream> withStream;
  if (SUCCEEDED(handler->QueryInterface(IID_IInitializeWithStream, withStream.out_void()))) {
    Held<IStream> stream;
    hr = SHCreateStreamOnFileEx(path, STGM_READ | STGM_SHARE_DENY_WRITE, FILE_ATTRIBUTE_NORMAL, FALSE, nullptr,
                                stream.out());
    if (FAILED(hr)) return hr;
    hr = withStream->Initialize(stream.get(), STGM_READ);
    if (FAILED(hr)) return hr;
  } else {
    Held<IInitializeWithFile> withFile;
    hr = handler->QueryInterface(IID_IInitializeWithFile, withFile.out_void());
    if (FAILED(hr)) return hr;
    hr = withFile->Initialize(path, STGM_READ);
    if (FAILED(hr)) return hr;
  }
  Held<IPropertyStore> store;
  hr = handler->QueryInterface(IID_IPropertyStore, store.out_void());
  if (FAILED(hr)) return hr;
  DWORD count = 0;
  hr = store->GetCount(&count);
  if (FAILED(hr)) return hr;
  for (DWORD i = 0; i < count; ++i) {
    PROPERTYKEY key;
    hr = store->GetAt(i, &key);
    if (FAILED(hr)) return hr;
    PROPVARIANT value;
    PropVariantInit(&value);
    hr = store->GetValue(key, &value);
    if (SUCCEEDED(hr)) visit(key, value);
    PropVariantClear(&value);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace mw::client
