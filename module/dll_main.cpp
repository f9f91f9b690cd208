#include <windows.h>

#include <new>

#include "module/registry_win32.h"
#include "module/server.h"

namespace {
HMODULE moduleInstance = nullptr;

// Windows Vista is version 6; a Windows newer than this DLL's manifest
// knows still says 6.2.
bool VistaOrLater() {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  return GetVersionExW(&version) && version.dwMajorVersion >= 6;
}

// Registration builds strings and tables; running out of memory there must
// come back as a result, never as an exception.
HRESULT UpdateRegistry(bool doRegister) {
  try {
    return mw::UpdateRegistry(mw::SystemRegistry(), moduleInstance, doRegister, VistaOrLater());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}
}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      moduleInstance = instance;
      DisableThreadLibraryCalls(instance);
      break;
    case DLL_PROCESS_DETACH:
      mw::ReleaseClassObjects();
      break;
  }
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) { return mw::GetClassObject(rclsid, riid, ppv); }

STDAPI DllCanUnloadNow() { return mw::CanUnloadNow(); }

STDAPI DllRegisterServer() { return UpdateRegistry(true); }

STDAPI DllUnregisterServer() { return UpdateRegistry(false); }

// regsvr32 /n /i:later-receivers (and /u /n /i:later-receivers) picks which
// store serves recordings' property handler slot.
STDAPI DllInstall(BOOL bInstall, LPCWSTR pszCmdLine) {
  try {
    return mw::InstallOption(mw::SystemRegistry(), pszCmdLine, bInstall != FALSE);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}
