/*
 * Counts locks in one process-wide variable with interlocked steps, each returning the count after
 * it.
 */
#include "handler/module_lock.h"

namespace mw {

namespace {
LONG volatile lockCount = 0;
}  // namespace

LONG LockModule() { return InterlockedIncrement(&lockCount); }
LONG UnlockModule() { return InterlockedDecrement(&lockCount); }
LONG ModuleLockCount() { return lockCount; }

}  // namespace mw
