// What a thumbnail costs, against the least any reader of the picture must
// pay: opening the .inf with read sharing, one read of the picture's block,
// closing it. The thumbnail is what Explorer asks: the provider made, given
// the recording's path, asked for a thumbnail, the bitmap deleted. Both are
// timed in turn over the same N recordings, ROUNDS times; prints the
// medians and the ratio, for the size asked for (196: the picture as it is;
// 96: made smaller).
//
//   thumbnail_bench [N] [ROUNDS] [SIZE]     (defaults: 200 recordings, 7 rounds, 196)

#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>
#include <thumbcache.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "handler/property_value.h"
#include "kinds/all_kinds.h"
#include "rec/rec_preview.h"

namespace {

using Clock = std::chrono::steady_clock;

const IID kThumbnailProvider = {0xe357fccd, 0xa995, 0x4576, {0xb0, 0x1f, 0x23, 0x46, 0x30, 0x15, 0x4e, 0x96}};
constexpr DWORD kBlock = 0x2850;
constexpr DWORD kBlockBytes = 12 + mw::kPreviewBytes;

// A later receiver's .inf with one picture, as a satellite receiver writes it.
std::string Inf() {
  std::string inf(kBlock, '\0');
  inf.replace(0, 6, std::string("TFrc\x00\x80", 6));
  inf += std::string("\x01\x00", 2) + std::string(10, '\x5a');
  for (std::size_t i = 0; i < mw::kPreviewBytes; ++i) inf += static_cast<char>(i * 7 % 251);
  return inf;
}

bool Floor(const std::wstring& inf, std::vector<char>& buffer) {
  const HANDLE file = CreateFileW(inf.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  OVERLAPPED at{};
  at.Offset = kBlock;
  DWORD got = 0;
  const bool read = ReadFile(file, buffer.data(), kBlockBytes, &got, &at) && got == kBlockBytes;
  CloseHandle(file);
  return read;
}

bool Thumbnail(IClassFactory* factory, const std::wstring& recording, UINT size) {
  IInitializeWithFile* init = nullptr;
  if (FAILED(factory->CreateInstance(nullptr, IID_IInitializeWithFile, reinterpret_cast<void**>(&init)))) return false;
  IThumbnailProvider* provider = nullptr;
  HBITMAP bitmap = nullptr;
  WTS_ALPHATYPE alpha;
  const bool made = SUCCEEDED(init->Initialize(recording.c_str(), STGM_READ)) &&
                    SUCCEEDED(init->QueryInterface(kThumbnailProvider, reinterpret_cast<void**>(&provider))) &&
                    SUCCEEDED(provider->GetThumbnail(size, &bitmap, &alpha));
  if (bitmap != nullptr) DeleteObject(bitmap);
  if (provider != nullptr) provider->Release();
  init->Release();
  return made;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int count = argc > 1 ? _wtoi(argv[1]) : 200;
  const int rounds = argc > 2 ? _wtoi(argv[2]) : 7;
  const UINT size = argc > 3 ? static_cast<UINT>(_wtoi(argv[3])) : 196;
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  const HMODULE dll = LoadLibraryW(L"Marrowick.dll");
  const auto get = dll == nullptr ? nullptr
                                  : reinterpret_cast<HRESULT(WINAPI*)(REFCLSID, REFIID, void**)>(
                                        reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")));
  const CLSID clsid = mw::ToGuid(mw::RecKind::kThumbnailClass);
  IClassFactory* factory = nullptr;
  if (get == nullptr || FAILED(get(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)))) {
    std::fputs("thumbnail_bench: no thumbnail provider in Marrowick.dll\n", stderr);
    return 1;
  }
  const auto folder = std::filesystem::temp_directory_path() / "marrowick-thumbnail-bench";
  std::filesystem::create_directories(folder);
  const std::string inf = Inf();
  std::vector<std::wstring> recordings;
  for (int i = 0; i < count; ++i) {
    const auto path = folder / (L"r" + std::to_wstring(i) + L".rec");
    std::ofstream(path, std::ios::binary) << std::string(188, '\x47');
    std::ofstream(std::filesystem::path(path.wstring() + L".inf"), std::ios::binary) << inf;
    recordings.push_back(path.wstring());
  }
  std::vector<char> buffer(kBlockBytes);
  std::vector<double> floors, thumbnails;
  bool ok = true;
  for (int round = 0; round < rounds && ok; ++round) {
    double floorSum = 0, thumbnailSum = 0;
    for (const std::wstring& recording : recordings) {
      // In turn, the order changing with each file.
      for (int step = 0; step < 2; ++step) {
        const bool floorFirst = (step == 0) == ((round + recording.size()) % 2 == 0);
        const auto start = Clock::now();
        ok = ok && (floorFirst ? Floor(recording + L".inf", buffer) : Thumbnail(factory, recording, size));
        (floorFirst ? floorSum : thumbnailSum) += std::chrono::duration<double, std::micro>(Clock::now() - start).count();
      }
    }
    floors.push_back(floorSum / count);
    thumbnails.push_back(thumbnailSum / count);
  }
  factory->Release();
  for (const std::wstring& recording : recordings) {
    DeleteFileW(recording.c_str());
    DeleteFileW((recording + L".inf").c_str());
  }
  RemoveDirectoryW(folder.c_str());
  if (!ok) {
    std::fputs("thumbnail_bench: a thumbnail or a floor's read failed\n", stderr);
    return 1;
  }
  std::printf("thumbnail at %u: floor %8.2f us, GetThumbnail with its initialisation %8.2f us, ratio %.3f\n", size,
              Median(floors), Median(thumbnails), Median(thumbnails) / Median(floors));
  CoUninitialize();
  return 0;
}
