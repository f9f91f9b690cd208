#pragma once

#include <windows.h>

#include "module/registry.h"

namespace mw {

// Runs the REGISTRY resource `resourceId` of `module` with the replacement
// variables APPID (empty), Module and Module_Raw (the module's exact path,
// single quotes doubled for the script's quoting).
HRESULT RunRegistryScript(Registry& registry, HMODULE module, UINT resourceId, bool doRegister);

}  // namespace mw
