#pragma once

#include <windows.h>

#include "module/registry.h"

namespace mw {

// What the DLL's exports do; the module keeps its class map and class
// objects for the life of the process.
HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
HRESULT CanUnloadNow();

// Runs the registry script of every class, in class map order, in register
// or unregister mode, and stops at the first failure. `module` holds the
// scripts and is the path registered.
HRESULT UpdateRegistry(Registry& registry, HMODULE module, bool doRegister);

// At process detach: the cached class objects go.
void ReleaseClassObjects();

}  // namespace mw
