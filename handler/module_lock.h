#pragma once

#include <windows.h>

namespace mw {

// The process-wide lock count: live server objects, class objects held
// outside the class map, and LockServer(TRUE) calls not yet matched. The
// DLL may be unloaded only while it is 0. Safe from any thread.
LONG LockModule();
LONG UnlockModule();
LONG ModuleLockCount();

}  // namespace mw
