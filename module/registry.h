#pragma once

#include <windows.h>

#include <string>

namespace mw {

// The registry calls the script runner makes, so that tests can stand in a
// registry that fails a chosen call. Results are Win32 error codes.
class Registry {
 public:
  virtual LONG Open(HKEY parent, const wchar_t* subkey, REGSAM access, HKEY* key) = 0;
  virtual LONG Create(HKEY parent, const wchar_t* subkey, HKEY* key) = 0;
  // A REG_SZ value; a null name is the key's default value.
  virtual LONG SetString(HKEY key, const wchar_t* name, const std::wstring& data) = 0;
  virtual LONG DeleteValue(HKEY key, const wchar_t* name) = 0;
  virtual LONG DeleteKey(HKEY parent, const wchar_t* subkey) = 0;
  virtual LONG EnumKey(HKEY key, DWORD index, std::wstring& name) = 0;
  virtual LONG CountSubkeys(HKEY key, DWORD& count) = 0;
  virtual void Close(HKEY key) = 0;

 protected:
  ~Registry() = default;
};

// The Windows registry itself.
Registry& SystemRegistry();

}  // namespace mw
