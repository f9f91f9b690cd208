#pragma once

// The thumbnail of a later receiver's recording: the preview picture that
// the receiver keeps in NAME.rec.inf, as a 32-bit top-down DIB section that
// fits within the size asked for, its aspect kept, never enlarged. It is
// initialised with the path (NAME.rec, whose .inf beside it is found, or
// the .inf itself), as the file store is, and reads nothing until asked.

#include <windows.h>
#include <objbase.h>
#include <propsys.h>
#include <shobjidl.h>
#include <thumbcache.h>

#include <memory>
#include <new>
#include <string>

#include "handler/com_object.h"
#include "rec/rec_preview.h"

namespace mw {

inline constexpr IID kThumbnailProviderIid = {0xe357fccd, 0xa995, 0x4576, {0xb0, 0x1f, 0x23, 0x46, 0x30, 0x15, 0x4e, 0x96}};

template <class Kind>
class ThumbnailProvider final : public ComObject<ThumbnailProvider<Kind>, IInitializeWithFile, IThumbnailProvider> {
 public:
  static constexpr InterfaceEntry<ThumbnailProvider> kInterfaces[] = {
      {&IID_IUnknown, As<ThumbnailProvider, IThumbnailProvider>},
      {&IID_IInitializeWithFile, As<ThumbnailProvider, IInitializeWithFile>},
      {&kThumbnailProviderIid, As<ThumbnailProvider, IThumbnailProvider>},
  };

  // IInitializeWithFile.
  STDMETHODIMP Initialize(LPCWSTR pszFilePath, DWORD grfMode) override {
    if (pszFilePath == nullptr) return E_INVALIDARG;
    if ((grfMode & (STGM_WRITE | STGM_READWRITE)) != 0) return STG_E_ACCESSDENIED;
    if (!path_.empty()) return HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED);
    if (*pszFilePath == L'\0') return E_INVALIDARG;
    try {
      path_ = pszFilePath;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  // IThumbnailProvider. A recording without a picture answers E_FAIL, so
  // that Explorer keeps its icon; a file that cannot be opened or read, the
  // system's error.
  STDMETHODIMP GetThumbnail(UINT cx, HBITMAP* phbmp, WTS_ALPHATYPE* pdwAlpha) override {
    if (phbmp == nullptr || pdwAlpha == nullptr) return E_POINTER;
    *phbmp = nullptr;
    *pdwAlpha = WTSAT_UNKNOWN;
    if (path_.empty()) return E_UNEXPECTED;
    if (cx == 0) return E_INVALIDARG;
    const std::unique_ptr<PreviewPicture> picture(new (std::nothrow) PreviewPicture);
    if (picture == nullptr) return E_OUTOFMEMORY;
    SetLastError(ERROR_SUCCESS);
    switch (ReadPreviewNamed(path_.c_str(), *picture)) {
      case PreviewRead::Found:
        break;
      case PreviewRead::None:
        return E_FAIL;
      case PreviewRead::CannotRead: {
        const DWORD error = GetLastError();
        return error != ERROR_SUCCESS ? HRESULT_FROM_WIN32(error) : E_FAIL;
      }
    }
    int width = 0, height = 0;
    FitPreview(cx > 0x7FFF ? 0x7FFF : static_cast<int>(cx), width, height);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // rows from the top
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr || bits == nullptr) {
      if (bitmap != nullptr) DeleteObject(bitmap);
      return E_OUTOFMEMORY;
    }
    ScalePreview(picture->bgra(), width, height, static_cast<std::uint8_t*>(bits));
    *phbmp = bitmap;
    *pdwAlpha = WTSAT_RGB;
    return S_OK;
  }

 private:
  std::wstring path_;
};

}  // namespace mw
