// The least a listing of a folder of PVR files must cost on Windows: read
// the folder, and for each entry open it, read one header's worth of bytes,
// close it; a subfolder is read so in turn, where it is found. One thread,
// as bench/read_floor.cpp on POSIX.
//
//   read_floor FOLDER

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// The files of `folder` (a long path) and of its subfolders, depth first.
long ReadFolder(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                       nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return 0;
  unsigned char header[1956];
  long files = 0;
  do {
    if (data.cFileName[0] == L'.') continue;
    const std::wstring path = folder + L"\\" + data.cFileName;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      files += ReadFolder(path);
      continue;
    }
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) continue;
    DWORD got = 0;
    if (ReadFile(file, header, sizeof header, &got, nullptr) && got > 0) ++files;
    CloseHandle(file);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return files;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: read_floor FOLDER\n");
    return 2;
  }
  wchar_t full[32768];
  const DWORD length = GetFullPathNameW(argv[1], 32768, full, nullptr);
  if (length == 0 || length >= 32768) return 1;
  const std::wstring path = full;
  const bool share = path.starts_with(L"\\\\");
  std::printf("%ld\n", ReadFolder((share ? L"\\\\?\\UNC\\" + path.substr(2) : L"\\\\?\\" + path)));
  return 0;
}
