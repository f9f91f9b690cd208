#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <string>

#include "module/registry.h"
#include "property/shell_views.h"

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
  // The kind's thumbnail provider, initialised with a file too, which the
  // file type is given while the file store holds the slot; null for none.
  const CLSID* thumbnailClass = nullptr;
};

// What an earlier registration left under the store's class key, which the
// script removes (it force-removes the key): read before the script runs.
// Where this view has no such key, the other build's registration (in the
// other registry view) tells what it wrote of the keys both views share.
struct StoreMemory {
  // What the slot held before ours, as it was, whatever its type.
  std::optional<RegistryValue> replacedHandler;
  bool wroteKind = false;         // the KindMap entry is ours
  bool slotWasFileStore = false;  // the slot named the kind's file store: it keeps it
  // Each property list that registration wrote, by the name of its record
  // ("WroteList.place.name"), with the value it replaced (none where there
  // was none).
  std::map<std::wstring, std::optional<RegistryValue>> lists;
  // Our class was registered by a version that kept no record of its
  // lists: those that equal ours are taken for ours.
  bool listsUnrecorded = false;
  // What the file type's thumbnail handler and its Treatment were before
  // ours, where registration wrote them (none where there was none).
  std::optional<std::optional<RegistryValue>> replacedThumbnail, replacedTreatment;
};
HRESULT RememberStore(Registry& registry, const StoreRegistration& store, bool doRegister, StoreMemory& memory);

HRESULT RegisterStoreExtras(Registry& registry, const StoreRegistration& store, const StoreMemory& memory,
                            bool vistaOrLater);

// Takes back only what is still as registration wrote it: the slot, when it
// names our class (the handler it replaced gets it back while that class is
// registered), the list values that registration wrote and that are still
// ours (what they replaced comes back), our KindMap entry. The lists and
// KindMap, which both builds share, stay while the other build's store is
// registered (and the file type's, which the set face's script removes, are
// put back from Vista on). Without `apply` it changes nothing and only opens
// for writing what it would change: the first failure is returned before
// anything is lost.
HRESULT UnregisterStoreExtras(Registry& registry, const StoreRegistration& store, const StoreMemory& memory,
                              bool vistaOrLater, bool apply);

// Gives the slot of `store`'s extension to its file store (`toFile`), or
// back to the stream store, and with the file store the kind's thumbnail
// provider to its file type (ShellEx\{IThumbnailProvider}, with the
// Treatment of a video), giving back what they replaced when the slot goes
// back. The slot must be ours and the file store registered:
// SELFREG_E_CLASS otherwise. Giving back a slot that the file store does
// not hold changes nothing.
HRESULT GiveSlot(Registry& registry, const StoreRegistration& store, bool toFile);

}  // namespace mw
