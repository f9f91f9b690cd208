/*
 * Prepares a registry script run: the module's path becomes replacement text, the script resource
 * becomes wide text, and a CRegObject takes both, so a failure before RunScript leaves the
 * registry untouched.
 */
#include "module/registration.h"

#include <objbase.h>

#include <climits>
#include <string>

#include "module/registry_script.h"
#include "module/script_parser.h"

namespace mw {

namespace {

// The script text of a resource. The scripts are ASCII; the ANSI code page
// widens them without change.
HRESULT LoadScript(HMODULE module, UINT resourceId, std::wstring& script) {
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(resourceId), L"REGISTRY");
  if (found == nullptr) return HRESULT_FROM_WIN32(GetLastError());
  HGLOBAL loaded = LoadResource(module, found);
  if (loaded == nullptr) return HRESULT_FROM_WIN32(GetLastError());
  const DWORD size = SizeofResource(module, found);
  const auto* bytes = static_cast<const char*>(LockResource(loaded));
  // MultiByteToWideChar takes its length as an int, so a larger size can't be passed on.
  if (bytes == nullptr || size > INT_MAX) return E_FAIL;
  script.clear();
  // MultiByteToWideChar fails on a length of 0, so an empty resource is answered here with an
  // empty script.
  if (size == 0) return S_OK;
  const int length = MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(size), nullptr, 0);
  if (length == 0) return HRESULT_FROM_WIN32(GetLastError());
  script.resize(static_cast<std::size_t>(length));
  MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(size), script.data(), length);
  return S_OK;
}

}  // namespace

HRESULT RunRegistryScript(Registry& registry, HMODULE module, UINT resourceId, bool doRegister) {
  CRegObject runner(registry);
  runner.AddReplacement(L"APPID", L"");
  // The wide path names the module exactly, whatever its characters.
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  if (length == 0) return HRESULT_FROM_WIN32(GetLastError());
  // A path that doesn't fit is cut and the returned length is then MAX_PATH, so a length equal to
  // it already means truncation.
  if (length >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
  std::wstring quoted;
  for (DWORD i = 0; i < length; ++i) {
    quoted += path[i];
    // C:\it's becomes C:\it''s, which the tokenizer reads back as one quote.
    if (path[i] == L'\'') quoted += L'\'';
  }
  runner.AddReplacement(L"Module", quoted);
  runner.AddReplacement(L"Module_Raw", quoted);
  std::wstring script;
  const HRESULT loaded = LoadScript(module, resourceId, script);
  if (FAILED(loaded)) return loaded;
  return runner.RunScript(script, doRegister);
}

}  // namespace mw
