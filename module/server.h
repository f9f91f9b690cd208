#pragma once

#include <windows.h>

#include "module/registry.h"

namespace mw {

// What the DLL's exports do; the module keeps its class map and class
// objects for the life of the process.
HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
HRESULT CanUnloadNow();

// Runs the registry script of every class, in class map order, in register
// or unregister mode, each property store's further entries after its
// script, and stops at the first failure. `module` holds the scripts and is
// the path registered; `vistaOrLater` says whether the file types get the
// canonical property lists of the Explorer of Windows Vista and later.
HRESULT UpdateRegistry(Registry& registry, HMODULE module, bool doRegister, bool vistaOrLater);

// DllInstall's options: "later-receivers" gives the property handler slot
// of each kind that has a store initialised with a file to that store
// (`install`) or back to its stream store. Other options: E_INVALIDARG.
HRESULT InstallOption(Registry& registry, const wchar_t* option, bool install);

// At process detach: the cached class objects go.
void ReleaseClassObjects();

}  // namespace mw
