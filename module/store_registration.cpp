#include "module/store_registration.h"

#include <objbase.h>
#include <olectl.h>

#include <cstring>

#include "module/script_parser.h"

namespace mw {

namespace {

const wchar_t kHandlers[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\PropertySystem\\PropertyHandlers";
const wchar_t kKindMap[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\KindMap";
// Kept under the store class's own key, which goes with it.
const wchar_t kReplacedHandler[] = L"ReplacedPropertyHandler";
const wchar_t kWroteKind[] = L"KindMapEntry";

std::wstring Wide(const char* text) { return std::wstring(text, text + std::strlen(text)); }

std::wstring Braced(const CLSID& clsid) {
  wchar_t text[40];
  StringFromGUID2(clsid, text, 40);
  return text;
}

// A class id as the scripts write it, in lower case.
std::wstring Written(const CLSID& clsid) {
  std::wstring text = Braced(clsid);
  for (wchar_t& c : text) {
    if (c >= L'A' && c <= L'F') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return text;
}

std::wstring ClassKey(const CLSID& clsid) { return L"CLSID\\" + Braced(clsid); }
std::wstring ClassKey(const StoreRegistration& store) { return ClassKey(*store.clsid); }

bool IsFileStore(const StoreRegistration& store, const std::wstring& named) {
  return store.fileClass != nullptr && EqualsIgnoringCase(named, Braced(*store.fileClass));
}

// The stream store or the kind's file store: either is ours in the slot.
bool IsOurClass(const StoreRegistration& store, const std::wstring& named) {
  return EqualsIgnoringCase(named, Braced(*store.clsid)) || IsFileStore(store, named);
}

std::wstring SlotKey(const StoreRegistration& store) { return std::wstring(kHandlers) + L"\\" + Wide(store.extension); }

// A key opened for one step and closed when it goes.
class Key {
 public:
  explicit Key(Registry& registry) : registry_(registry) {}
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    if (key_ != 0) registry_.Close(key_);
  }
  RegistryError Open(RootKey root, const std::wstring& path, KeyAccess access) {
    return registry_.Open(registry_.Root(root), path, access, key_);
  }
  RegistryError Create(RootKey root, const std::wstring& path) { return registry_.Create(registry_.Root(root), path, key_); }
  // The REG_SZ `name`, or empty when there is none.
  std::wstring String(const std::wstring& name) {
    std::wstring data;
    return registry_.GetString(key_, name, data) == kRegistrySuccess ? data : std::wstring();
  }
  RegistryKey get() const { return key_; }

 private:
  Registry& registry_;
  RegistryKey key_ = 0;
};

HRESULT FromError(RegistryError error) {
  return error == kRegistrySuccess ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(error));
}

HRESULT WriteLists(Registry& registry, const std::wstring& path, const ShellViews& views) {
  Key key(registry);
  if (const RegistryError error = key.Create(RootKey::ClassesRoot, path); error != kRegistrySuccess) return FromError(error);
  for (const ViewList& list : views.lists) {
    if (const RegistryError error = registry.SetString(key.get(), Wide(list.name), Wide(list.value));
        error != kRegistrySuccess) {
      return FromError(error);
    }
  }
  return S_OK;
}

// Removes each list value that is still ours; with `removeEmpty`, the key
// too when nothing is left in it.
HRESULT RemoveLists(Registry& registry, const std::wstring& path, const ShellViews& views, bool removeEmpty) {
  {
    Key key(registry);
    const RegistryError opened = key.Open(RootKey::ClassesRoot, path, KeyAccess::ReadWrite);
    if (opened == kRegistryNotFound) return S_OK;
    if (opened != kRegistrySuccess) return FromError(opened);
    for (const ViewList& list : views.lists) {
      const std::wstring name = Wide(list.name);
      if (key.String(name) != Wide(list.value)) continue;
      if (const RegistryError error = registry.DeleteValue(key.get(), name); error != kRegistrySuccess) {
        return FromError(error);
      }
    }
    std::uint32_t values = 0, subkeys = 0;
    if (!removeEmpty || registry.CountValues(key.get(), values) != kRegistrySuccess ||
        registry.CountSubkeys(key.get(), subkeys) != kRegistrySuccess || values != 0 || subkeys != 0) {
      return S_OK;
    }
  }
  const std::size_t slash = path.rfind(L'\\');
  Key parent(registry);
  const RegistryError opened = parent.Open(RootKey::ClassesRoot, path.substr(0, slash), KeyAccess::ReadWrite);
  if (opened != kRegistrySuccess) return FromError(opened);
  const RegistryError error = registry.DeleteKey(parent.get(), path.substr(slash + 1));
  return error == kRegistryNotFound ? S_OK : FromError(error);
}

std::wstring AssociationsKey(const StoreRegistration& store) {
  return L"SystemFileAssociations\\" + Wide(store.extension);
}

}  // namespace

HRESULT RememberStore(Registry& registry, const StoreRegistration& store, bool doRegister, StoreMemory& memory) {
  memory = {};
  if (store.fromFile) return S_OK;
  Key ours(registry);
  if (ours.Open(RootKey::ClassesRoot, ClassKey(store), KeyAccess::Read) == kRegistrySuccess) {
    memory.replacedHandler = ours.String(kReplacedHandler);
    memory.wroteKind = store.views->kind != nullptr && ours.String(kWroteKind) == Wide(store.views->kind);
  }
  if (doRegister) {
    Key slot(registry);
    if (slot.Open(RootKey::LocalMachine, SlotKey(store), KeyAccess::Read) ==
        kRegistrySuccess) {
      const std::wstring named = slot.String(L"");
      if (!named.empty() && !IsOurClass(store, named)) memory.replacedHandler = named;
      memory.slotWasFileStore = IsFileStore(store, named);
    }
  }
  return S_OK;
}

HRESULT RegisterStoreExtras(Registry& registry, const StoreRegistration& store, const StoreMemory& memory,
                            bool vistaOrLater) {
  const ShellViews& views = *store.views;
  Key ours(registry);
  RegistryError error = ours.Open(RootKey::ClassesRoot, ClassKey(store), KeyAccess::ReadWrite);
  if (error != kRegistrySuccess) return FromError(error);
  // The store reads the header once and keeps nothing open, so the file may
  // be opened without keeping writers out.
  if ((error = registry.SetDword(ours.get(), L"EnableShareDenyNone", 1)) != kRegistrySuccess) return FromError(error);
  // Windows gives a path only to a handler that runs without the isolation
  // of a separate process.
  if (store.fromFile) return FromError(registry.SetDword(ours.get(), L"DisableProcessIsolation", 1));
  if (memory.slotWasFileStore) {
    Key slot(registry);
    if ((error = slot.Open(RootKey::LocalMachine, SlotKey(store), KeyAccess::ReadWrite)) != kRegistrySuccess ||
        (error = registry.SetString(slot.get(), L"", Written(*store.fileClass))) != kRegistrySuccess) {
      return FromError(error);
    }
  }
  if (!memory.replacedHandler.empty() &&
      (error = registry.SetString(ours.get(), kReplacedHandler, memory.replacedHandler)) != kRegistrySuccess) {
    return FromError(error);
  }
  HRESULT hr = WriteLists(registry, AssociationsKey(store), views);
  if (FAILED(hr)) return hr;
  // Windows XP reads no canonical names: its file type keeps the lists of
  // its own script.
  if (vistaOrLater && FAILED(hr = WriteLists(registry, Wide(views.progId), views))) return hr;
  if (views.kind == nullptr) return S_OK;
  Key kindMap(registry);
  if ((error = kindMap.Create(RootKey::LocalMachine, kKindMap)) != kRegistrySuccess) return FromError(error);
  const std::wstring extension = Wide(store.extension), kind = Wide(views.kind);
  std::wstring present;
  error = registry.GetString(kindMap.get(), extension, present);
  bool entryIsOurs = memory.wroteKind && error == kRegistrySuccess && present == kind;
  if (error == kRegistryNotFound) {
    if ((error = registry.SetString(kindMap.get(), extension, kind)) != kRegistrySuccess) return FromError(error);
    entryIsOurs = true;
  }
  if (entryIsOurs && (error = registry.SetString(ours.get(), kWroteKind, kind)) != kRegistrySuccess) return FromError(error);
  return S_OK;
}

HRESULT UnregisterStoreExtras(Registry& registry, const StoreRegistration& store, const StoreMemory& memory) {
  if (store.fromFile) return S_OK;
  const ShellViews& views = *store.views;
  const std::wstring extension = Wide(store.extension);
  {
    Key handlers(registry);
    RegistryError error = handlers.Open(RootKey::LocalMachine, kHandlers, KeyAccess::ReadWrite);
    if (error != kRegistrySuccess && error != kRegistryNotFound) return FromError(error);
    if (error == kRegistrySuccess) {
      Key slot(registry);
      error = slot.Open(RootKey::LocalMachine, SlotKey(store), KeyAccess::ReadWrite);
      if (error == kRegistrySuccess && IsOurClass(store, slot.String(L""))) {
        std::uint32_t subkeys = 0;
        if (!memory.replacedHandler.empty()) {
          error = registry.SetString(slot.get(), L"", memory.replacedHandler);
        } else if (registry.CountSubkeys(slot.get(), subkeys) == kRegistrySuccess && subkeys == 0) {
          error = registry.DeleteKey(handlers.get(), extension);
        }
      }
      if (error != kRegistrySuccess && error != kRegistryNotFound) return FromError(error);
    }
  }
  HRESULT hr = RemoveLists(registry, AssociationsKey(store), views, true);
  if (FAILED(hr) || FAILED(hr = RemoveLists(registry, Wide(views.progId), views, false))) return hr;
  if (!memory.wroteKind) return S_OK;
  Key kindMap(registry);
  RegistryError error = kindMap.Open(RootKey::LocalMachine, kKindMap, KeyAccess::ReadWrite);
  if (error == kRegistryNotFound) return S_OK;
  if (error != kRegistrySuccess) return FromError(error);
  if (kindMap.String(extension) != Wide(views.kind)) return S_OK;
  error = registry.DeleteValue(kindMap.get(), extension);
  return error == kRegistryNotFound ? S_OK : FromError(error);
}

HRESULT GiveSlot(Registry& registry, const StoreRegistration& store, bool toFile) {
  if (store.fileClass == nullptr) return S_OK;
  Key slot(registry);
  const RegistryError opened = slot.Open(RootKey::LocalMachine, SlotKey(store), KeyAccess::ReadWrite);
  if (opened == kRegistryNotFound) return toFile ? SELFREG_E_CLASS : S_OK;
  if (opened != kRegistrySuccess) return FromError(opened);
  const std::wstring named = slot.String(L"");
  if (!toFile) {
    if (!IsFileStore(store, named)) return S_OK;
    return FromError(registry.SetString(slot.get(), L"", Written(*store.clsid)));
  }
  Key fileClass(registry);
  if (!IsOurClass(store, named) ||
      fileClass.Open(RootKey::ClassesRoot, ClassKey(*store.fileClass), KeyAccess::Read) != kRegistrySuccess) {
    return SELFREG_E_CLASS;
  }
  return FromError(registry.SetString(slot.get(), L"", Written(*store.fileClass)));
}

}  // namespace mw
