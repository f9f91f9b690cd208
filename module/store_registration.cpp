#include "module/store_registration.h"

#include <objbase.h>
#include <olectl.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "module/script_parser.h"

namespace mw {

namespace {

const wchar_t kHandlers[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\PropertySystem\\PropertyHandlers";
const wchar_t kKindMap[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\KindMap";
// Kept under the store class's own key, which goes with it.
const wchar_t kReplacedHandler[] = L"ReplacedPropertyHandler";
const wchar_t kWroteKind[] = L"KindMapEntry";
// Says that the lists written are recorded, each as "WroteList.place.name":
// REG_BINARY, the type (4 bytes, little-endian) and data of the value it
// replaced, or nothing where there was none.
const wchar_t kWroteLists[] = L"WroteLists";
const wchar_t kWroteList[] = L"WroteList.";
// What the file type's thumbnail handler and Treatment were before ours, as
// the lists' records are kept.
const wchar_t kReplacedThumbnail[] = L"ReplacedThumbnailHandler";
const wchar_t kReplacedTreatment[] = L"ReplacedTreatment";
const wchar_t kThumbnailShellEx[] = L"ShellEx\\{e357fccd-a995-4576-b01f-234630154e96}";
const wchar_t kTreatment[] = L"Treatment";
// Explorer frames such a thumbnail as a video.
constexpr std::uint32_t kVideoTreatment = 3;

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

std::wstring ClassKey(const std::wstring& braced) { return L"CLSID\\" + braced; }
std::wstring ClassKey(const CLSID& clsid) { return ClassKey(Braced(clsid)); }
std::wstring ClassKey(const StoreRegistration& store) { return ClassKey(*store.clsid); }

// The class a value names, or empty for a value of another type.
std::wstring Named(const RegistryValue& value) {
  std::wstring text;
  return ValueText(value, text) ? text : std::wstring();
}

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
  // `other`, open, anew for writing.
  RegistryError Writable(const Key& other) { return registry_.Open(other.key_, L"", KeyAccess::ReadWrite, key_); }
  std::optional<RegistryValue> Value(const std::wstring& name) {
    RegistryValue value;
    if (registry_.GetValue(key_, name, value) != kRegistrySuccess) return std::nullopt;
    return value;
  }
  // The text of the REG_SZ `name`, or empty when there is none.
  std::wstring String(const std::wstring& name) {
    const auto value = Value(name);
    return value ? Named(*value) : std::wstring();
  }
  RegistryKey get() const { return key_; }

 private:
  Registry& registry_;
  RegistryKey key_ = 0;
};

HRESULT FromError(RegistryError error) {
  return error == kRegistrySuccess ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(error));
}

// Where a kind's property lists go: on every Windows the extension's
// SystemFileAssociations key, which holds whichever program owns the
// extension; from Vista on the file type too.
struct ListPlace {
  const wchar_t* name;  // in the record's value names
  std::wstring path;
};

std::vector<ListPlace> ListPlaces(const StoreRegistration& store, bool vistaOrLater) {
  std::vector<ListPlace> places{{L"SystemFileAssociations", L"SystemFileAssociations\\" + Wide(store.extension)}};
  if (vistaOrLater) places.push_back({L"FileType", Wide(store.views->progId)});
  return places;
}

std::wstring ListRecord(const ListPlace& place, const ViewList& list) {
  return std::wstring(kWroteList) + place.name + L"." + Wide(list.name);
}

RegistryValue Wrapped(const std::optional<RegistryValue>& replaced) {
  RegistryValue record{kRegistryBinary, {}};
  if (!replaced) return record;
  record.data.resize(4 + replaced->data.size());
  for (std::size_t i = 0; i < 4; ++i) record.data[i] = static_cast<std::uint8_t>(replaced->type >> (8 * i));
  std::copy(replaced->data.begin(), replaced->data.end(), record.data.begin() + 4);
  return record;
}

std::optional<RegistryValue> Unwrapped(const RegistryValue& record) {
  if (record.type != kRegistryBinary || record.data.size() < 4) return std::nullopt;
  RegistryValue replaced;
  for (int i = 0; i < 4; ++i) replaced.type |= static_cast<std::uint32_t>(record.data[i]) << (8 * i);
  replaced.data.assign(record.data.begin() + 4, record.data.end());
  return replaced;
}

// Writes the kind's lists at `place`, each recorded under the class key
// `ours` first with what it replaces. A value that already equals ours
// stays as it is, and is ours only when a record says so.
HRESULT WriteLists(Registry& registry, Key& ours, const ListPlace& place, const ShellViews& views,
                   const StoreMemory& memory) {
  Key key(registry);
  if (const RegistryError error = key.Create(RootKey::ClassesRoot, place.path); error != kRegistrySuccess) {
    return FromError(error);
  }
  for (const ViewList& list : views.lists) {
    const std::wstring name = Wide(list.name), record = ListRecord(place, list);
    const std::optional<RegistryValue> present = key.Value(name);
    std::optional<std::optional<RegistryValue>> replaced;
    if (present && *present == StringValue(Wide(list.value))) {
      if (const auto it = memory.lists.find(record); it != memory.lists.end()) {
        replaced = it->second;
      } else if (memory.listsUnrecorded) {
        replaced.emplace();
      }
      if (!replaced) continue;
      if (const RegistryError error = registry.SetValue(ours.get(), record, Wrapped(*replaced)); error != kRegistrySuccess) {
        return FromError(error);
      }
      continue;
    }
    RegistryError error = registry.SetValue(ours.get(), record, Wrapped(present));
    if (error == kRegistrySuccess) error = registry.SetString(key.get(), name, Wide(list.value));
    if (error != kRegistrySuccess) return FromError(error);
  }
  return S_OK;
}

// Takes back the lists at `place` that registration wrote and that are
// still ours; with `removeEmpty`, the key too when nothing is left in it.
HRESULT RemoveLists(Registry& registry, const ListPlace& place, const ShellViews& views, const StoreMemory& memory,
                    bool removeEmpty, bool apply) {
  {
    Key key(registry);
    const RegistryError opened = key.Open(RootKey::ClassesRoot, place.path, KeyAccess::Read);
    if (opened == kRegistryNotFound) return S_OK;
    if (opened != kRegistrySuccess) return FromError(opened);
    Key writable(registry);
    for (const ViewList& list : views.lists) {
      const std::wstring name = Wide(list.name);
      const std::optional<RegistryValue> present = key.Value(name);
      if (!present || *present != StringValue(Wide(list.value))) continue;
      const auto it = memory.lists.find(ListRecord(place, list));
      if (it == memory.lists.end() && !memory.listsUnrecorded) continue;
      if (writable.get() == 0) {
        if (const RegistryError error = writable.Writable(key); error != kRegistrySuccess) return FromError(error);
      }
      if (!apply) continue;
      const bool giveBack = it != memory.lists.end() && it->second;
      const RegistryError error = giveBack ? registry.SetValue(writable.get(), name, *it->second)
                                           : registry.DeleteValue(writable.get(), name);
      if (error != kRegistrySuccess) return FromError(error);
    }
    std::uint32_t values = 0, subkeys = 0;
    if (!apply || !removeEmpty || registry.CountValues(key.get(), values) != kRegistrySuccess ||
        registry.CountSubkeys(key.get(), subkeys) != kRegistrySuccess || values != 0 || subkeys != 0) {
      return S_OK;
    }
  }
  const std::size_t slash = place.path.rfind(L'\\');
  Key parent(registry);
  const RegistryError opened = parent.Open(RootKey::ClassesRoot, place.path.substr(0, slash), KeyAccess::ReadWrite);
  if (opened != kRegistrySuccess) return FromError(opened);
  const RegistryError error = registry.DeleteKey(parent.get(), place.path.substr(slash + 1));
  return error == kRegistryNotFound ? S_OK : FromError(error);
}

// A handler to give the slot back to: any value but a class id whose class
// is no longer registered.
bool StillAHandler(Registry& registry, const RegistryValue& handler) {
  const std::wstring named = Named(handler);
  if (named.size() != 38 || named.front() != L'{' || named.back() != L'}') return true;
  Key key(registry);
  return key.Open(RootKey::ClassesRoot, ClassKey(named), KeyAccess::Read) == kRegistrySuccess;
}

RegistryValue DwordValue(std::uint32_t number) {
  RegistryValue value{REG_DWORD, {}};
  for (int i = 0; i < 4; ++i) value.data.push_back(static_cast<std::uint8_t>(number >> (8 * i)));
  return value;
}

std::wstring ThumbnailKey(const StoreRegistration& store) {
  return Wide(store.views->progId) + L"\\" + kThumbnailShellEx;
}

bool IsOurThumbnail(const StoreRegistration& store, const std::optional<RegistryValue>& value) {
  return value && EqualsIgnoringCase(Named(*value), Braced(*store.thumbnailClass));
}

// The thumbnail's records under the store class `ours`.
void ReadThumbnailRecords(Key& ours, StoreMemory& memory) {
  if (const auto record = ours.Value(kReplacedThumbnail)) memory.replacedThumbnail = Unwrapped(*record);
  if (const auto record = ours.Value(kReplacedTreatment)) memory.replacedTreatment = Unwrapped(*record);
}

// Gives the file type the kind's thumbnail provider and a video's frame,
// recording under our store class `ours` what each replaces, or what the
// record of an earlier registration says it replaced.
HRESULT Associate(Registry& registry, const StoreRegistration& store, Key& ours, const StoreMemory& memory) {
  if (store.thumbnailClass == nullptr) return S_OK;
  Key shellEx(registry);
  RegistryError error = shellEx.Create(RootKey::ClassesRoot, ThumbnailKey(store));
  if (error != kRegistrySuccess) return FromError(error);
  const std::optional<RegistryValue> handler = shellEx.Value(L"");
  if (!IsOurThumbnail(store, handler) || memory.replacedThumbnail) {
    const std::optional<RegistryValue> replaced =
        memory.replacedThumbnail ? *memory.replacedThumbnail : handler;
    if ((error = registry.SetValue(ours.get(), kReplacedThumbnail, Wrapped(replaced))) != kRegistrySuccess ||
        (error = registry.SetString(shellEx.get(), L"", Written(*store.thumbnailClass))) != kRegistrySuccess) {
      return FromError(error);
    }
  }
  Key type(registry);
  if ((error = type.Open(RootKey::ClassesRoot, Wide(store.views->progId), KeyAccess::ReadWrite)) != kRegistrySuccess) {
    return FromError(error);
  }
  const std::optional<RegistryValue> treatment = type.Value(kTreatment);
  if (treatment == DwordValue(kVideoTreatment) && !memory.replacedTreatment) return S_OK;
  const std::optional<RegistryValue> replaced = memory.replacedTreatment ? *memory.replacedTreatment : treatment;
  if ((error = registry.SetValue(ours.get(), kReplacedTreatment, Wrapped(replaced))) != kRegistrySuccess) {
    return FromError(error);
  }
  return FromError(registry.SetDword(type.get(), kTreatment, kVideoTreatment));
}

// Puts `replaced` back as `name` of the key at `path`, or takes the value
// away where there was none; with `removeEmpty`, the key too when nothing
// is left in it. Only a value that is still `ours(value)` is touched.
template <class Ours>
HRESULT GiveBackValue(Registry& registry, const std::wstring& path, const wchar_t* name,
                      const std::optional<RegistryValue>& replaced, Ours ours, bool removeEmpty, bool apply) {
  {
    Key key(registry);
    RegistryError error = key.Open(RootKey::ClassesRoot, path, KeyAccess::Read);
    if (error == kRegistryNotFound) return S_OK;
    if (error != kRegistrySuccess) return FromError(error);
    if (!ours(key.Value(name))) return S_OK;
    Key writable(registry);
    if ((error = writable.Writable(key)) != kRegistrySuccess || !apply) return FromError(error);
    if (replaced && StillAHandler(registry, *replaced)) return FromError(registry.SetValue(writable.get(), name, *replaced));
    if ((error = registry.DeleteValue(writable.get(), name)) != kRegistrySuccess) return FromError(error);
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

// Takes back the thumbnail provider and the frame that registration gave
// the file type, where they are still ours: what they replaced comes back.
HRESULT Dissociate(Registry& registry, const StoreRegistration& store, const StoreMemory& memory, bool apply) {
  if (store.thumbnailClass == nullptr) return S_OK;
  HRESULT hr = S_OK;
  if (memory.replacedThumbnail) {
    hr = GiveBackValue(registry, ThumbnailKey(store), L"", *memory.replacedThumbnail,
                       [&](const std::optional<RegistryValue>& value) { return IsOurThumbnail(store, value); }, true,
                       apply);
  }
  if (SUCCEEDED(hr) && memory.replacedTreatment) {
    hr = GiveBackValue(registry, Wide(store.views->progId), kTreatment, *memory.replacedTreatment,
                       [](const std::optional<RegistryValue>& value) { return value == DwordValue(kVideoTreatment); },
                       false, apply);
  }
  return hr;
}

HRESULT GiveBackSlot(Registry& registry, const StoreRegistration& store, const StoreMemory& memory, bool apply) {
  Key slot(registry);
  RegistryError error = slot.Open(RootKey::LocalMachine, SlotKey(store), KeyAccess::Read);
  if (error == kRegistryNotFound) return S_OK;
  if (error != kRegistrySuccess) return FromError(error);
  const auto named = slot.Value(L"");
  if (!named || !IsOurClass(store, Named(*named))) return S_OK;
  Key writable(registry);
  if ((error = writable.Writable(slot)) != kRegistrySuccess) return FromError(error);
  if (memory.replacedHandler && StillAHandler(registry, *memory.replacedHandler)) {
    return apply ? FromError(registry.SetValue(writable.get(), L"", *memory.replacedHandler)) : S_OK;
  }
  // The key goes only when our value was all there was in it.
  std::uint32_t values = 0, subkeys = 0;
  if ((error = registry.CountValues(slot.get(), values)) != kRegistrySuccess ||
      (error = registry.CountSubkeys(slot.get(), subkeys)) != kRegistrySuccess) {
    return FromError(error);
  }
  if (values != 1 || subkeys != 0) return apply ? FromError(registry.DeleteValue(writable.get(), L"")) : S_OK;
  Key handlers(registry);
  if ((error = handlers.Open(RootKey::LocalMachine, kHandlers, KeyAccess::ReadWrite)) != kRegistrySuccess) {
    return FromError(error);
  }
  if (!apply) return S_OK;
  error = registry.DeleteKey(handlers.get(), Wide(store.extension));
  return error == kRegistryNotFound ? S_OK : FromError(error);
}

HRESULT RemoveKind(Registry& registry, const StoreRegistration& store, const StoreMemory& memory, bool apply) {
  if (!memory.wroteKind) return S_OK;
  Key kindMap(registry);
  RegistryError error = kindMap.Open(RootKey::LocalMachine, kKindMap, KeyAccess::Read);
  if (error == kRegistryNotFound) return S_OK;
  if (error != kRegistrySuccess) return FromError(error);
  const std::wstring extension = Wide(store.extension);
  if (kindMap.String(extension) != Wide(store.views->kind)) return S_OK;
  Key writable(registry);
  if ((error = writable.Writable(kindMap)) != kRegistrySuccess || !apply) return FromError(error);
  error = registry.DeleteValue(writable.get(), extension);
  return error == kRegistryNotFound ? S_OK : FromError(error);
}

// The set face's script takes the file type's lists of the same names with
// it; while the other build is registered, they are still served.
HRESULT KeepFileTypeLists(Registry& registry, const StoreRegistration& store) {
  Key key(registry);
  const RegistryError opened = key.Open(RootKey::ClassesRoot, Wide(store.views->progId), KeyAccess::ReadWrite);
  if (opened == kRegistryNotFound) return S_OK;
  if (opened != kRegistrySuccess) return FromError(opened);
  for (const ViewList& list : store.views->lists) {
    if (key.Value(Wide(list.name))) continue;
    if (const RegistryError error = registry.SetString(key.get(), Wide(list.name), Wide(list.value));
        error != kRegistrySuccess) {
      return FromError(error);
    }
  }
  return S_OK;
}

}  // namespace

HRESULT RememberStore(Registry& registry, const StoreRegistration& store, bool doRegister, StoreMemory& memory) {
  memory = {};
  if (store.fromFile) return S_OK;
  Key ours(registry);
  bool own = ours.Open(RootKey::ClassesRoot, ClassKey(store), KeyAccess::Read) == kRegistrySuccess;
  Key other(registry);
  const bool found = own || other.Open(RootKey::ClassesRoot, ClassKey(store), KeyAccess::ReadOtherView) == kRegistrySuccess;
  if (found) {
    Key& record = own ? ours : other;
    // The slot is each view's own; what the views share, either tells.
    if (own) {
      memory.replacedHandler = record.Value(kReplacedHandler);
      ReadThumbnailRecords(record, memory);
    }
    memory.wroteKind = store.views->kind != nullptr && record.String(kWroteKind) == Wide(store.views->kind);
    memory.listsUnrecorded = !record.Value(kWroteLists);
    for (const ListPlace& place : ListPlaces(store, true)) {
      for (const ViewList& list : store.views->lists) {
        const std::wstring name = ListRecord(place, list);
        if (const auto value = record.Value(name)) memory.lists[name] = Unwrapped(*value);
      }
    }
  }
  if (doRegister) {
    Key slot(registry);
    if (slot.Open(RootKey::LocalMachine, SlotKey(store), KeyAccess::Read) == kRegistrySuccess) {
      if (const auto named = slot.Value(L"")) {
        if (!IsOurClass(store, Named(*named))) memory.replacedHandler = named;
        memory.slotWasFileStore = IsFileStore(store, Named(*named));
      }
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
    if (const HRESULT hr = Associate(registry, store, ours, memory); FAILED(hr)) return hr;
  }
  if (memory.replacedHandler &&
      (error = registry.SetValue(ours.get(), kReplacedHandler, *memory.replacedHandler)) != kRegistrySuccess) {
    return FromError(error);
  }
  if ((error = registry.SetDword(ours.get(), kWroteLists, 1)) != kRegistrySuccess) return FromError(error);
  // Windows XP reads no canonical names: its file type keeps the lists of
  // its own script.
  for (const ListPlace& place : ListPlaces(store, vistaOrLater)) {
    if (const HRESULT hr = WriteLists(registry, ours, place, views, memory); FAILED(hr)) return hr;
  }
  if (views.kind == nullptr) return S_OK;
  Key kindMap(registry);
  if ((error = kindMap.Create(RootKey::LocalMachine, kKindMap)) != kRegistrySuccess) return FromError(error);
  const std::wstring extension = Wide(store.extension), kind = Wide(views.kind);
  RegistryValue present;
  error = registry.GetValue(kindMap.get(), extension, present);
  bool entryIsOurs = memory.wroteKind && error == kRegistrySuccess && present == StringValue(kind);
  if (error == kRegistryNotFound) {
    if ((error = registry.SetString(kindMap.get(), extension, kind)) != kRegistrySuccess) return FromError(error);
    entryIsOurs = true;
  }
  if (entryIsOurs && (error = registry.SetString(ours.get(), kWroteKind, kind)) != kRegistrySuccess) return FromError(error);
  return S_OK;
}

HRESULT UnregisterStoreExtras(Registry& registry, const StoreRegistration& store, const StoreMemory& memory,
                              bool vistaOrLater, bool apply) {
  if (store.fromFile) return S_OK;
  HRESULT hr = Dissociate(registry, store, memory, apply);
  if (FAILED(hr) || FAILED(hr = GiveBackSlot(registry, store, memory, apply))) return hr;
  Key other(registry);
  if (other.Open(RootKey::ClassesRoot, ClassKey(store), KeyAccess::ReadOtherView) == kRegistrySuccess) {
    return vistaOrLater && apply ? KeepFileTypeLists(registry, store) : S_OK;
  }
  const std::vector<ListPlace> places = ListPlaces(store, true);
  for (std::size_t i = 0; i < places.size(); ++i) {
    if (FAILED(hr = RemoveLists(registry, places[i], *store.views, memory, i == 0, apply))) return hr;
  }
  return RemoveKind(registry, store, memory, apply);
}

HRESULT GiveSlot(Registry& registry, const StoreRegistration& store, bool toFile) {
  if (store.fileClass == nullptr) return S_OK;
  Key slot(registry);
  const RegistryError opened = slot.Open(RootKey::LocalMachine, SlotKey(store), KeyAccess::Read);
  if (opened == kRegistryNotFound) return toFile ? SELFREG_E_CLASS : S_OK;
  if (opened != kRegistrySuccess) return FromError(opened);
  const std::wstring named = slot.String(L"");
  if (!toFile && !IsFileStore(store, named)) return S_OK;
  Key fileClass(registry);
  if (toFile && (!IsOurClass(store, named) ||
                 fileClass.Open(RootKey::ClassesRoot, ClassKey(*store.fileClass), KeyAccess::Read) != kRegistrySuccess)) {
    return SELFREG_E_CLASS;
  }
  // Read first: a slot that is not ours may be kept from us.
  Key writable(registry);
  RegistryError error = writable.Writable(slot);
  if (error == kRegistrySuccess) error = registry.SetString(writable.get(), L"", Written(toFile ? *store.fileClass : *store.clsid));
  if (error != kRegistrySuccess || store.thumbnailClass == nullptr) return FromError(error);
  Key ours(registry);
  if ((error = ours.Open(RootKey::ClassesRoot, ClassKey(store), KeyAccess::ReadWrite)) != kRegistrySuccess) {
    return FromError(error);
  }
  StoreMemory memory;
  ReadThumbnailRecords(ours, memory);
  if (toFile) return Associate(registry, store, ours, memory);
  const HRESULT hr = Dissociate(registry, store, memory, true);
  if (FAILED(hr)) return hr;
  registry.DeleteValue(ours.get(), kReplacedThumbnail);
  registry.DeleteValue(ours.get(), kReplacedTreatment);
  return S_OK;
}

}  // namespace mw
