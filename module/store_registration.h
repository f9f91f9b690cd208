#pragma once

#include <windows.h>

#include <string>

#include "kind/shell_views.h"
#include "module/registry.h"

namespace mw {

// What a kind's property store registers beside its script, once the
// script has run: EnableShareDenyNone on its class, the property lists of
// Explorer's views on HKCR\SystemFileAssociations\.ext on every Windows and
// on the file type from Vista on, the kind's KindMap entry when there is
// none yet, and the property handler that its slot named before.
struct StoreRegistration {
  const char* extension;  // ".rec"
  const CLSID* clsid;
  const ShellViews* views;
  // The kind's store initialised with a file, which may hold the slot in
  // the stream store's place; null for a kind without one.
  const CLSID* fileClass;
  // This is that store: it registers DisableProcessIsolation and
  // EnableShareDenyNone beside its script, and the slot is the stream
  // store's business.
  bool fromFile;
};

// What an earlier registration left that the script is about to remove (it
// force-removes the class's key): read before the script runs.
struct StoreMemory {
  std::wstring replacedHandler;  // the class the slot named before ours
  bool wroteKind = false;        // the KindMap entry is ours
  bool slotWasFileStore = false;  // the slot named the kind's file store: it keeps it
};
HRESULT RememberStore(Registry& registry, const StoreRegistration& store, bool doRegister, StoreMemory& memory);

HRESULT RegisterStoreExtras(Registry& registry, const StoreRegistration& store, const StoreMemory& memory,
                            bool vistaOrLater);

// Takes back only what is still as registration wrote it: the slot, when it
// names our class (the replaced handler then gets it back), list values
// that are ours, our KindMap entry.
HRESULT UnregisterStoreExtras(Registry& registry, const StoreRegistration& store, const StoreMemory& memory);

// Gives the slot of `store`'s extension to its file store (`toFile`), or
// back to the stream store. The slot must be ours and the file store
// registered: SELFREG_E_CLASS otherwise. Giving back a slot that the file
// store does not hold changes nothing.
HRESULT GiveSlot(Registry& registry, const StoreRegistration& store, bool toFile);

}  // namespace mw
