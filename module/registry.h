#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mw {

// What the script runner needs of a registry, in neutral types so that the
// runner builds and is fuzzed natively: the Win32 registry stands behind it
// in the DLL, an in-memory one in tests.

// An open key as the registry behind the interface knows it.
using RegistryKey = std::uintptr_t;

enum class RootKey : std::uint8_t {
  ClassesRoot,
  CurrentUser,
  LocalMachine,
  Users,
  PerformanceData,
  DynData,
  CurrentConfig,
};

// ReadOtherView reads the key in the registry view of the other bitness
// (WOW64's 32-bit view for a 64-bit DLL, and the 64-bit one for a 32-bit
// DLL on 64-bit Windows), where the DLL's other build registers its
// classes; where there is no other view, nothing is found there.
enum class KeyAccess : std::uint8_t { Read, ReadWrite, SetValue, ReadOtherView };

// A value as the registry holds it, of any type, so that what another
// program wrote can be kept and given back exactly.
struct RegistryValue {
  std::uint32_t type = 0;  // REG_SZ, REG_DWORD, ...
  std::vector<std::uint8_t> data;
  bool operator==(const RegistryValue&) const = default;
};
inline constexpr std::uint32_t kRegistryString = 1;  // REG_SZ
inline constexpr std::uint32_t kRegistryBinary = 3;  // REG_BINARY

// A REG_SZ value of `text`, NUL-terminated as the registry keeps it.
RegistryValue StringValue(const std::wstring& text);
// The text of a REG_SZ value, up to its first NUL; false for any other type.
bool ValueText(const RegistryValue& value, std::wstring& text);

// Win32 error codes, which the runner passes on as HRESULTs.
using RegistryError = std::int32_t;
inline constexpr RegistryError kRegistrySuccess = 0;
inline constexpr RegistryError kRegistryNotFound = 2;      // ERROR_FILE_NOT_FOUND
inline constexpr RegistryError kRegistryAccessDenied = 5;  // ERROR_ACCESS_DENIED
inline constexpr RegistryError kRegistryNoMoreItems = 259;  // ERROR_NO_MORE_ITEMS

// HRESULTs, as 32-bit numbers.
using Result = std::int32_t;
inline constexpr Result kResultOk = 0;
inline constexpr Result kResultFail = static_cast<Result>(0x80004005);              // E_FAIL
inline constexpr Result kResultScriptError = static_cast<Result>(0x80020009);       // DISP_E_EXCEPTION
inline constexpr Result kResultOutOfMemory = static_cast<Result>(0x8007000E);      // E_OUTOFMEMORY

// HRESULT_FROM_WIN32.
inline Result ResultFromError(RegistryError error) {
  return error <= 0 ? error : static_cast<Result>((static_cast<std::uint32_t>(error) & 0xFFFF) | 0x80070000u);
}

inline bool Failed(Result result) { return result < 0; }

class Registry {
 public:
  virtual RegistryKey Root(RootKey root) = 0;
  // An empty `subkey` opens the parent itself anew.
  virtual RegistryError Open(RegistryKey parent, const std::wstring& subkey, KeyAccess access, RegistryKey& key) = 0;
  virtual RegistryError Create(RegistryKey parent, const std::wstring& subkey, RegistryKey& key) = 0;
  // A REG_SZ value; an empty name is the key's default value.
  virtual RegistryError SetString(RegistryKey key, const std::wstring& name, const std::wstring& data) = 0;
  // A value of any type and length; kRegistryNotFound when there is none.
  virtual RegistryError GetValue(RegistryKey key, const std::wstring& name, RegistryValue& value) = 0;
  virtual RegistryError SetValue(RegistryKey key, const std::wstring& name, const RegistryValue& value) = 0;
  virtual RegistryError SetDword(RegistryKey key, const std::wstring& name, std::uint32_t data) = 0;
  virtual RegistryError DeleteValue(RegistryKey key, const std::wstring& name) = 0;
  virtual RegistryError DeleteKey(RegistryKey parent, const std::wstring& subkey) = 0;
  virtual RegistryError EnumKey(RegistryKey key, std::uint32_t index, std::wstring& name) = 0;
  virtual RegistryError CountSubkeys(RegistryKey key, std::uint32_t& count) = 0;
  virtual RegistryError CountValues(RegistryKey key, std::uint32_t& count) = 0;
  virtual void Close(RegistryKey key) = 0;

 protected:
  ~Registry() = default;
};

}  // namespace mw
