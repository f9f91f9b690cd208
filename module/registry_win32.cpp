/*
 * Implements the Registry interface on the Win32 registry API. RegistryKey values are HKEY handles
 * in integer form, converted at each call, while RootKey and KeyAccess values are mapped to
 * predefined keys and access flags. Error codes come back as the API gave them, so callers can
 * test them against the kRegistry constants. SystemRegistry hands out one shared object without
 * fields, and whoever opens or creates a key has to pass it to Close.
 */
#include "module/registry_win32.h"

#include <windows.h>

namespace mw {

namespace {

HKEY Handle(RegistryKey key) { return reinterpret_cast<HKEY>(key); }

// For value calls a null name means the key's default value; for RegOpenKeyExW a null subkey means
// the parent itself.
const wchar_t* NameOrNull(const std::wstring& name) { return name.empty() ? nullptr : name.c_str(); }

// The flag that opens a key in the view of the other bitness, or 0 on a
// 32-bit Windows, which has one view only.
REGSAM OtherView() {
  if (sizeof(void*) == 8) return KEY_WOW64_32KEY;
  // Only a 32-bit process on 64-bit Windows gets TRUE here; if the call fails, the answer is also
  // 0.
  BOOL wow64 = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64 ? KEY_WOW64_64KEY : 0;
}

class Win32Registry final : public Registry {
 public:
  RegistryKey Root(RootKey root) override {
    // Indexed by the RootKey value, so the order has to follow the enum: LocalMachine is 2 and
    // picks HKEY_LOCAL_MACHINE.
    static const HKEY kRoots[] = {HKEY_CLASSES_ROOT,     HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS,
                                  HKEY_PERFORMANCE_DATA, HKEY_DYN_DATA,     HKEY_CURRENT_CONFIG};
    return reinterpret_cast<RegistryKey>(kRoots[static_cast<int>(root)]);
  }
  RegistryError Open(RegistryKey parent, const std::wstring& subkey, KeyAccess access, RegistryKey& key) override {
    REGSAM sam = KEY_READ;
    if (access == KeyAccess::ReadWrite) sam = KEY_READ | KEY_WRITE;
    if (access == KeyAccess::SetValue) sam = KEY_SET_VALUE;
    if (access == KeyAccess::ReadOtherView) {
      const REGSAM other = OtherView();
      // Without this, a flag of 0 would read the normal view and report this build's own keys as
      // the other's.
      if (other == 0) return ERROR_FILE_NOT_FOUND;
      sam = KEY_READ | other;
    }
    HKEY opened = nullptr;
    const LONG error = RegOpenKeyExW(Handle(parent), NameOrNull(subkey), 0, sam, &opened);
    key = reinterpret_cast<RegistryKey>(opened);
    return error;
  }
  RegistryError Create(RegistryKey parent, const std::wstring& subkey, RegistryKey& key) override {
    HKEY created = nullptr;
    // The subkey goes in as it is, since RegCreateKeyExW doesn't take a null one.
    const LONG error = RegCreateKeyExW(Handle(parent), subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                       KEY_READ | KEY_WRITE, nullptr, &created, nullptr);
    key = reinterpret_cast<RegistryKey>(created);
    return error;
  }
  RegistryError SetString(RegistryKey key, const std::wstring& name, const std::wstring& data) override {
    // An empty text still writes its NUL: (0 + 1) * 2 = 2 bytes.
    const DWORD bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(Handle(key), NameOrNull(name), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                          bytes);
  }
  RegistryError GetValue(RegistryKey key, const std::wstring& name, RegistryValue& value) override {
    // The value may grow between the two calls.
    for (;;) {
      DWORD type = 0, bytes = 0;
      // The first call passes no buffer and asks for the type and size alone.
      LONG error = RegQueryValueExW(Handle(key), NameOrNull(name), nullptr, &type, nullptr, &bytes);
      if (error != ERROR_SUCCESS) return error;
      value.type = type;
      value.data.resize(bytes);
      error = RegQueryValueExW(Handle(key), NameOrNull(name), nullptr, &type, value.data.data(), &bytes);
      if (error == ERROR_MORE_DATA) continue;
      // The value may also have shrunk: with 20 bytes asked for and 12 read, the data is cut to
      // 12.
      if (error == ERROR_SUCCESS) value.data.resize(bytes);
      value.type = type;
      return error;
    }
  }
  RegistryError SetValue(RegistryKey key, const std::wstring& name, const RegistryValue& value) override {
    // No NUL is added, so texts must bring their own, as those from StringValue do.
    return RegSetValueExW(Handle(key), NameOrNull(name), 0, value.type, value.data.data(),
                          static_cast<DWORD>(value.data.size()));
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
    // Works only on a key without subkeys, which is why DeleteTree goes through the children
    // first.
    return RegDeleteKeyW(Handle(parent), subkey.c_str());
  }
  RegistryError EnumKey(RegistryKey key, std::uint32_t index, std::wstring& name) override {
    wchar_t buffer[256];  // the longest key name the registry allows, and its NUL
    DWORD length = 256;
    const LONG error = RegEnumKeyExW(Handle(key), index, buffer, &length, nullptr, nullptr, nullptr, nullptr);
    // The name is set on success alone; length then leaves out the NUL.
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
