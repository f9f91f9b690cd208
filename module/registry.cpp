/*
 * Wraps the Win32 registry calls one for one and passes their error codes back unchanged, with
 * SystemRegistry handing out one shared object that holds no state.
 */
#include "module/registry.h"

namespace mw {

namespace {

class Win32Registry final : public Registry {
 public:
  LONG Open(HKEY parent, const wchar_t* subkey, REGSAM access, HKEY* key) override {
    return RegOpenKeyExW(parent, subkey, 0, access, key);
  }
  LONG Create(HKEY parent, const wchar_t* subkey, HKEY* key) override {
    // An existing key is opened with its values intact, not replaced.
    return RegCreateKeyExW(parent, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr, key,
                           nullptr);
  }
  LONG SetString(HKEY key, const wchar_t* name, const std::wstring& data) override {
    // The size is in bytes and counts the NUL: L"abc" gives (3 + 1) * 2 = 8.
    const DWORD bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()), bytes);
  }
  LONG DeleteValue(HKEY key, const wchar_t* name) override { return RegDeleteValueW(key, name); }
  // RegDeleteKeyW refuses a key that still has subkeys, so callers have to empty it first.
  LONG DeleteKey(HKEY parent, const wchar_t* subkey) override { return RegDeleteKeyW(parent, subkey); }
  LONG EnumKey(HKEY key, DWORD index, std::wstring& name) override {
    wchar_t buffer[256];  // the longest key name the registry allows, and its NUL
    DWORD length = 256;
    const LONG error = RegEnumKeyExW(key, index, buffer, &length, nullptr, nullptr, nullptr, nullptr);
    // On success length no longer counts the NUL, so the name is taken without it.
    if (error == ERROR_SUCCESS) name.assign(buffer, length);
    return error;
  }
  LONG CountSubkeys(HKEY key, DWORD& count) override {
    return RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr);
  }
  void Close(HKEY key) override { RegCloseKey(key); }
};

}  // namespace

Registry& SystemRegistry() {
  static Win32Registry registry;
  return registry;
}

}  // namespace mw
