#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace mw::test {

// A REG_SZ value read back with the Win32 API, or nothing.
inline std::optional<std::wstring> Value(HKEY root, const std::wstring& path, const wchar_t* name = nullptr) {
  wchar_t buffer[1024];
  DWORD bytes = sizeof buffer;
  if (RegGetValueW(root, path.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(buffer);
}

// A REG_DWORD value, or nothing.
inline std::optional<DWORD> Dword(HKEY root, const std::wstring& path, const wchar_t* name) {
  DWORD data = 0, bytes = sizeof data;
  if (RegGetValueW(root, path.c_str(), name, RRF_RT_REG_DWORD, nullptr, &data, &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return data;
}

}  // namespace mw::test
