#pragma once

#include <windows.h>

#include "module/registry.h"

namespace mw {

// Runs the REGISTRY resource `resourceId` of `module` with the replacement
// variables APPID (empty), Module and Module_Raw (the module's exact path,
// single quotes doubled for the script's quoting).
HRESULT RunRegistryScript(Registry& registry, HMODULE module, UINT resourceId, bool doRegister);

// Removes the property handler entry of `extension` (".rec") from the
// machine's property system when it still names `clsid`; one that names
// another class by now is left alone. Nothing there is not an error.
HRESULT RemovePropertyHandler(Registry& registry, const char* extension, REFCLSID clsid);

}  // namespace mw
