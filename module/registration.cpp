#include "module/registration.h"

#include <string>

#include "module/registry_script.h"

namespace mw {

HRESULT RunRegistryScript(Registry& registry, HMODULE module, UINT resourceId, bool doRegister) {
  CRegObject runner(registry);
  runner.AddReplacement(L"APPID", L"");
  // The wide path names the module exactly, whatever its characters.
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  if (length == 0) return HRESULT_FROM_WIN32(GetLastError());
  if (length >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
  std::wstring quoted;
  for (DWORD i = 0; i < length; ++i) {
    quoted += path[i];
    if (path[i] == L'\'') quoted += L'\'';
  }
  runner.AddReplacement(L"Module", quoted);
  runner.AddReplacement(L"Module_Raw", quoted);
  return runner.ResourceRegister(module, resourceId, doRegister);
}

}  // namespace mw
