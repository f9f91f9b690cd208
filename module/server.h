#pragma once

#include <windows.h>

namespace mw {

// What the DLL's exports do; the module keeps its class map and class
// objects for the life of the process.
HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
HRESULT CanUnloadNow();

// At process detach: the cached class objects go.
void ReleaseClassObjects();

}  // namespace mw
