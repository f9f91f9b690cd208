#include "module/registry_win32.h"

#include <windows.h>

namespace mw {

namespace {

HKEY Handle(RegistryKey key) { return reinterpret_cast<HKEY>(key); }

const wchar_t* NameOrNull(const std::wstring& name) { return name.empty() ? nullptr : name.c_str(); }

class Win32Registry final : public Registry {
 public:
  RegistryKey Root(RootKey root) override {
    static const HKEY kRoots[] = {HKEY_CLASSES_ROOT,     HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS,
                                  HKEY_PERFORMANCE_DATA, HKEY_DYN_DATA,     HKEY_CURRENT_CONFIG};
    return reinterpret_cast<RegistryKey>(kRoots[static_cast<int>(root)]);
  }
  RegistryError Open(RegistryKey parent, const std::wstring& subkey, KeyAccess access, RegistryKey& key) override {
    const REGSAM sam = access == KeyAccess::Read ? KEY_READ : access == KeyAccess::ReadWrite ? KEY_READ | KEY_WRITE
                                                                                             : KEY_SET_VALUE;
    HKEY opened = nullptr;
    const LONG error = RegOpenKeyExW(Handle(parent), NameOrNull(subkey), 0, sam, &opened);
    key = reinterpret_cast<RegistryKey>(opened);
    return error;
  }
  RegistryError Create(RegistryKey parent, const std::wstring& subkey, RegistryKey& key) override {
    HKEY created = nullptr;
    const LONG error = RegCreateKeyExW(Handle(parent), subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                       KEY_READ | KEY_WRITE, nullptr, &created, nullptr);
    key = reinterpret_cast<RegistryKey>(created);
    return error;
  }
  RegistryError SetString(RegistryKey key, const std::wstring& name, const std::wstring& data) override {
    const DWORD bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(Handle(key), NameOrNull(name), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                          bytes);
  }
  RegistryError GetString(RegistryKey key, const std::wstring& name, std::wstring& data) override {
    wchar_t buffer[1024];
    DWORD bytes = sizeof buffer;
    const LONG error = RegGetValueW(Handle(key), nullptr, NameOrNull(name), RRF_RT_REG_SZ, nullptr, buffer, &bytes);
    if (error == ERROR_SUCCESS) data.assign(buffer);
    return error;
  }
  RegistryError SetDword(RegistryKey key, const std::wstring& name, std::uint32_t data) override {
    const DWORD value = data;
    return RegSetValueExW(Handle(key), NameOrNull(name), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof value);
  }
  RegistryError DeleteValue(RegistryKey key, const std::wstring& name) override {
    return RegDeleteValueW(Handle(key), NameOrNull(name));
  }
  RegistryError DeleteKey(RegistryKey parent, const std::wstring& subkey) override {
    return RegDeleteKeyW(Handle(parent), subkey.c_str());
  }
  RegistryError EnumKey(RegistryKey key, std::uint32_t index, std::wstring& name) override {
    wchar_t buffer[256];  // the longest key name the registry allows, and its NUL
    DWORD length = 256;
    const LONG error = RegEnumKeyExW(Handle(key), index, buffer, &length, nullptr, nullptr, nullptr, nullptr);
    if (error == ERROR_SUCCESS) name.assign(buffer, length);
    return error;
  }
  RegistryError CountSubkeys(RegistryKey key, std::uint32_t& count) override {
    DWORD subkeys = 0;
    const LONG error = RegQueryInfoKeyW(Handle(key), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    count = subkeys;
    return error;
  }
  RegistryError CountValues(RegistryKey key, std::uint32_t& count) override {
    DWORD values = 0;
    const LONG error = RegQueryInfoKeyW(Handle(key), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                                        nullptr, nullptr, nullptr, nullptr);
    count = values;
    return error;
  }
  void Close(RegistryKey key) override { RegCloseKey(Handle(key)); }
};

}  // namespace

Registry& SystemRegistry() {
  static Win32Registry registry;
  return registry;
}

}  // namespace mw
