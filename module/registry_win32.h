#pragma once

#include "module/registry.h"

namespace mw {

// The Windows registry itself. HKCR is HKEY_CLASSES_ROOT, never the current
// user's classes.
Registry& SystemRegistry();

}  // namespace mw
