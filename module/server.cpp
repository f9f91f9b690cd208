#include "module/server.h"

#include <atomic>
#include <new>
#include <string_view>

#include "handler/com_ptr.h"
#include "handler/kinds.h"
#include "handler/module_lock.h"
#include "module/class_factory.h"
#include "module/registration.h"
#include "module/script_parser.h"
#include "module/script_resources.h"
#include "module/store_registration.h"

namespace mw {

namespace {

template <class T>
HRESULT CreateInstanceOf(REFIID riid, void** ppv) {
  const auto instance = MakeObject<T>();
  if (!instance) return E_OUTOFMEMORY;
  return instance->QueryInterface(riid, ppv);
}

// One row per class, in registration order. A slot holds the class's class
// object, with one reference, from its first request to process detach.
struct ClassMapEntry {
  const CLSID* clsid;
  UINT registryScript;
  InstanceCreator createInstance;
  std::atomic<IClassFactory*> classObject;
  // For a property store: what it registers beside its script.
  const StoreRegistration* store;
};

// The resource that holds the script a kind names; a name no resource has
// stops the build.
consteval UINT ScriptResourceId(std::string_view name) {
  for (const ScriptResource& script : kScriptResources) {
    if (name == script.name) return script.id;
  }
  throw "a kind names a registry script that no resource holds";
}

template <class Kind>
constexpr CLSID kPropSetClsid = ToGuid(Kind::kPropSetClass);
template <class Kind>
constexpr CLSID kStoreClsid = ToGuid(Kind::kStoreClass);

template <class Kind>
constexpr CLSID kFileStoreClsid = [] {
  if constexpr (Kind::kHasFileStore) return ToGuid(Kind::kFileStoreClass);
  return CLSID{};
}();
template <class Kind>
constexpr const CLSID* FileStoreOf() {
  if constexpr (Kind::kHasFileStore) return &kFileStoreClsid<Kind>;
  return nullptr;
}
template <class Kind>
constexpr UINT FileStoreScriptOf() {
  if constexpr (Kind::kHasFileStore) return ScriptResourceId(Kind::kFileStoreScript);
  return 0;
}
template <class Kind>
HRESULT CreateFileStore(REFIID riid, void** ppv) {
  if constexpr (Kind::kHasFileStore) return CreateInstanceOf<FilePropertyStore<Kind>>(riid, ppv);
  return CLASS_E_CLASSNOTAVAILABLE;
}

template <class Kind>
constexpr CLSID kThumbnailClsid = [] {
  if constexpr (Kind::kHasThumbnail) return ToGuid(Kind::kThumbnailClass);
  return CLSID{};
}();
template <class Kind>
constexpr const CLSID* ThumbnailOf() {
  if constexpr (Kind::kHasThumbnail) return &kThumbnailClsid<Kind>;
  return nullptr;
}
template <class Kind>
constexpr UINT ThumbnailScriptOf() {
  if constexpr (Kind::kHasThumbnail) return ScriptResourceId(Kind::kThumbnailScript);
  return 0;
}
template <class Kind>
HRESULT CreateThumbnail(REFIID riid, void** ppv) {
  if constexpr (Kind::kHasThumbnail) return CreateInstanceOf<ThumbnailProvider<Kind>>(riid, ppv);
  return CLASS_E_CLASSNOTAVAILABLE;
}

template <class Kind>
constexpr StoreRegistration kStoreRegistration{Kind::kExtension, &kStoreClsid<Kind>, &Kind::kShellViews,
                                               FileStoreOf<Kind>(), false, ThumbnailOf<Kind>()};
template <class Kind>
constexpr StoreRegistration kFileStoreRegistration{Kind::kExtension, &kFileStoreClsid<Kind>, &Kind::kShellViews,
                                                   nullptr, true};

// The property-set classes of every kind, then its property stores, whose
// registration on Windows Vista and later thus has the last word, then the
// stores initialised with a file of the kinds that have one, and their
// thumbnail providers (a row without a class for the others).
template <class... Kinds>
struct ClassMapOf {
  static inline ClassMapEntry rows[] = {
      {&kPropSetClsid<Kinds>, ScriptResourceId(Kinds::kPropSetScript), CreateInstanceOf<PropertySet<Kinds>>, nullptr, nullptr}...,
      {&kStoreClsid<Kinds>, ScriptResourceId(Kinds::kStoreScript), CreateInstanceOf<PropertyStore<Kinds>>, nullptr,
       &kStoreRegistration<Kinds>}...,
      {FileStoreOf<Kinds>(), FileStoreScriptOf<Kinds>(), CreateFileStore<Kinds>, nullptr,
       Kinds::kHasFileStore ? &kFileStoreRegistration<Kinds> : nullptr}...,
      {ThumbnailOf<Kinds>(), ThumbnailScriptOf<Kinds>(), CreateThumbnail<Kinds>, nullptr, nullptr}...,
  };
};

template <class... Kinds>
ClassMapOf<Kinds...> ClassMapFor(KindList<Kinds...>);

auto& classMap = decltype(ClassMapFor(AllKinds{}))::rows;

// The one lock of the server: it serialises the making of class objects.
class ClassObjectLock {
 public:
  ClassObjectLock() { InitializeCriticalSection(&section_); }
  ~ClassObjectLock() { DeleteCriticalSection(&section_); }
  void Enter() { EnterCriticalSection(&section_); }
  void Leave() { LeaveCriticalSection(&section_); }

 private:
  CRITICAL_SECTION section_;
};

ClassObjectLock classObjectLock;

HRESULT CreateClassObject(ClassMapEntry& row) {
  auto* factory = new (std::nothrow) ClassFactory(row.createInstance);
  if (factory == nullptr) return E_OUTOFMEMORY;
  factory->AddRef();
  row.classObject.store(factory, std::memory_order_release);
  return S_OK;
}

}  // namespace

HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  for (auto& row : classMap) {
    if (row.clsid == nullptr || !IsEqualCLSID(*row.clsid, rclsid)) continue;
    if (row.classObject.load(std::memory_order_acquire) == nullptr) {
      classObjectLock.Enter();
      HRESULT created = S_OK;
      if (row.classObject.load(std::memory_order_acquire) == nullptr) created = CreateClassObject(row);
      classObjectLock.Leave();
      if (FAILED(created)) return created;
    }
    return row.classObject.load(std::memory_order_acquire)->QueryInterface(riid, ppv);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT UpdateRegistry(Registry& registry, HMODULE module, bool doRegister, bool vistaOrLater) {
  // Unregistering changes nothing until every store's entries beside its
  // script are known to be writable, and gives back what they replaced
  // before the script removes the class key that remembers it.
  for (const auto& row : classMap) {
    if (doRegister || row.clsid == nullptr || row.store == nullptr) continue;
    StoreMemory memory;
    HRESULT hr = RememberStore(registry, *row.store, false, memory);
    if (FAILED(hr) || FAILED(hr = UnregisterStoreExtras(registry, *row.store, memory, vistaOrLater, false))) return hr;
  }
  for (const auto& row : classMap) {
    if (row.clsid == nullptr) continue;
    StoreMemory memory;
    HRESULT hr = row.store ? RememberStore(registry, *row.store, doRegister, memory) : S_OK;
    if (SUCCEEDED(hr) && row.store && !doRegister) hr = UnregisterStoreExtras(registry, *row.store, memory, vistaOrLater, true);
    if (FAILED(hr) || FAILED(hr = RunRegistryScript(registry, module, row.registryScript, doRegister))) return hr;
    if (row.store && doRegister && FAILED(hr = RegisterStoreExtras(registry, *row.store, memory, vistaOrLater))) {
      return hr;
    }
  }
  return S_OK;
}

HRESULT InstallOption(Registry& registry, const wchar_t* option, bool install) {
  if (option == nullptr || !EqualsIgnoringCase(option, L"later-receivers")) return E_INVALIDARG;
  for (const auto& row : classMap) {
    if (row.store == nullptr || row.store->fromFile) continue;
    const HRESULT hr = GiveSlot(registry, *row.store, install);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CanUnloadNow() { return ModuleLockCount() == 0 ? S_OK : S_FALSE; }

void ReleaseClassObjects() {
  for (auto& row : classMap) {
    IClassFactory* factory = row.classObject.exchange(nullptr);
    if (factory != nullptr) factory->Release();
  }
}

}  // namespace mw
