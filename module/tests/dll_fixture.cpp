/*
 * Gives each test a freshly loaded server DLL and short ways to talk to it. Calls go through
 * exports looked up by name: a class object is fetched first and makes the instance, which can
 * then load a file, list its property sets and open them for reading. The reading helpers record a
 * failed expectation, and they copy a value out before freeing it. Byte builders supply files of
 * three kinds to load. TearDown relies on the test having released its objects by then.
 */
#include "module/tests/dll_fixture.h"

#include <cstring>

#include "handler/property_value.h"
#include "handler/value_text.h"
#include "kinds/all_kinds.h"
#include "tap/tests/tap_fixture.h"
#include "tfp/tests/tfp_fixture.h"

namespace mw::test {

namespace {
// One constant per kind, private to this source file. Pointers from the lists and from the lookups
// below agree with each other, but an id defined elsewhere must be compared by value, not by
// address.
template <class Kind>
constexpr CLSID kPropSetClass = ToGuid(Kind::kPropSetClass);
template <class Kind>
constexpr CLSID kStoreClass = ToGuid(Kind::kStoreClass);
}  // namespace

std::vector<const CLSID*> PropertySetClasses() {
  std::vector<const CLSID*> classes;
  AllKinds::ForEach([&]<class Kind>() { classes.push_back(&kPropSetClass<Kind>); });
  return classes;
}

std::vector<const CLSID*> PropertyStoreClasses() {
  std::vector<const CLSID*> classes;
  AllKinds::ForEach([&]<class Kind>() { classes.push_back(&kStoreClass<Kind>); });
  return classes;
}

const CLSID* PropertySetClassFor(const std::string& extension) {
  const CLSID* found = nullptr;
  // The walk does not stop at a match: with two kinds of one extension the later would win, and
  // without a match null remains.
  AllKinds::ForEach([&]<class Kind>() {
    if (extension == Kind::kExtension) found = &kPropSetClass<Kind>;
  });
  return found;
}

const CLSID* PropertyStoreClassFor(const std::string& extension) {
  const CLSID* found = nullptr;
  AllKinds::ForEach([&]<class Kind>() {
    if (extension == Kind::kExtension) found = &kStoreClass<Kind>;
  });
  return found;
}

void DllTest::SetUp() {
  module_ = LoadLibraryW(L"Marrowick.dll");
  // A fatal failure here makes GoogleTest skip the test body but still run TearDown, which is why
  // that begins with a null check.
  ASSERT_NE(module_, nullptr) << "LoadLibrary: " << GetLastError();
  EXPECT_EQ(CanUnloadNow(), S_OK) << "right after load";
}

// A test that already failed may have left its objects where an assertion
// stopped it: a leak reported then would only mislead.
void DllTest::TearDown() {
  if (module_ == nullptr) return;
  if (!HasFailure()) {
    // Asked before FreeLibrary, since the answer comes from the module's own code.
    EXPECT_EQ(CanUnloadNow(), S_OK) << "something of the server outlived the test";
    EXPECT_EQ(taskMemory.live(), 0) << "task memory left allocated";
  }
  FreeLibrary(module_);
}

FARPROC DllTest::Export(const char* name) const { return GetProcAddress(module_, name); }

namespace {
// GetProcAddress hands out every function under one type.
template <class Function>
Function Cast(FARPROC function) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(function));
}
}  // namespace

HRESULT DllTest::GetClassObject(REFCLSID clsid, REFIID iid, void** ppv) const {
  using Function = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  return Cast<Function>(Export("DllGetClassObject"))(clsid, iid, ppv);
}

HRESULT DllTest::CanUnloadNow() const {
  using Function = HRESULT(STDAPICALLTYPE*)();
  return Cast<Function>(Export("DllCanUnloadNow"))();
}

void* DllTest::CreateObject(REFCLSID clsid, REFIID iid) const {
  ComPtr<IClassFactory> factory;
  // EXPECT rather than ASSERT, because the fatal macros only work in functions that return void;
  // the null check below does the stopping.
  EXPECT_EQ(GetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(factory.put())), S_OK);
  if (!factory) return nullptr;
  void* object = nullptr;
  EXPECT_EQ(factory->CreateInstance(nullptr, iid, &object), S_OK);
  return object;
}

ComPtr<IPropertyStorage> OpenSet(IUnknown* setObject, REFFMTID fmtid) {
  ComPtr<IPropertyStorage> storage;
  // The queried interface is a temporary released at the end of this statement, so from then on
  // the storage itself has to keep alive what it needs.
  EXPECT_EQ(Query<IPropertySetStorage>(setObject, IID_IPropertySetStorage)
                ->Open(fmtid, STGM_READ | STGM_SHARE_EXCLUSIVE, storage.put()),
            S_OK);
  return storage;
}

namespace {
PROPVARIANT ReadOne(IPropertyStorage* storage, PROPID pid) {
  PROPSPEC request{};
  request.ulKind = PRSPEC_PROPID;
  request.propid = pid;
  PROPVARIANT value;
  std::memset(&value, 0, sizeof value);
  EXPECT_EQ(storage->ReadMultiple(1, &request, &value), S_OK) << "PID " << pid;
  return value;
}
}  // namespace

std::wstring ReadText(IPropertyStorage* storage, PROPID pid) {
  PROPVARIANT value = ReadOne(storage, pid);
  const ValueText written = WriteValue(value);
  // The text is copied before PropVariantClear frees the value. A value of another type gives a
  // marker, so it cannot pass for an empty text.
  std::wstring text = written.type == L"text" ? written.text : L"<not a text>";
  PropVariantClear(&value);
  return text;
}

ULONGLONG ReadNumber(IPropertyStorage* storage, PROPID pid) {
  PROPVARIANT value = ReadOne(storage, pid);
  // Any other type gives all ones, so it cannot be mistaken for an expected 0.
  const ULONGLONG number = value.vt == VT_UI8 ? value.uhVal.QuadPart : value.vt == VT_UI4 ? value.ulVal : ~0ull;
  PropVariantClear(&value);
  return number;
}

std::vector<FMTID> PropertySets(IUnknown* setObject) {
  ComPtr<IEnumSTATPROPSETSTG> e;
  EXPECT_EQ(Query<IPropertySetStorage>(setObject, IID_IPropertySetStorage)->Enum(e.put()), S_OK);
  std::vector<FMTID> list;
  STATPROPSETSTG entries[4];
  ULONG fetched = 0;
  // Asking for four and expecting S_FALSE demands that there be fewer than four sets; a kind with
  // four or more would fail here.
  EXPECT_EQ(e->Next(4, entries, &fetched), S_FALSE);
  for (ULONG i = 0; i < fetched; ++i) {
    STATPROPSETSTG expected;
    std::memset(&expected, 0, sizeof expected);
    expected.fmtid = entries[i].fmtid;
    // entries is not initialised above, so the call itself has to write the whole struct,
    // including dwOSVersion, which must be 0 as well.
    EXPECT_EQ(std::memcmp(&entries[i], &expected, sizeof expected), 0) << "CLSID_NULL, no flags, no times";
    list.push_back(entries[i].fmtid);
  }
  return list;
}

HRESULT Load(IPersistFile* file, const std::filesystem::path& path) { return file->Load(path.c_str(), STGM_READ); }

std::vector<std::uint8_t> Recording(const RecBuilder& builder, std::size_t size) {
  std::vector<std::uint8_t> bytes(size, 0x47);
  // A size below the header's cuts the header short: 100 keeps its first 100 bytes and leaves no
  // 0x47 filler.
  std::memcpy(bytes.data(), builder.bytes().data(), std::min(size, kRecHeaderSize));
  return bytes;
}

std::vector<std::uint8_t> Application(const char* title) {
  return TapBuilder().Text(kTapTitle, title).File(kTapHeaderSize + 100);
}

std::vector<std::uint8_t> Patch(const char* title, std::uint8_t version) {
  return TfpBuilder().Text(kTfpTitle, title).Byte(kTfpVersionOffset, version).File(kTfpHeaderSize);
}

long CountAllValues(IPersistFile* file, const std::filesystem::path& path) {
  if (FAILED(Load(file, path))) return -1;
  long values = 0;
  for (const FMTID& fmtid : PropertySets(file)) {
    ComPtr<IPropertyStorage> storage = OpenSet(file, fmtid);
    if (!storage) return -1;
    ComPtr<IEnumSTATPROPSTG> list;
    if (FAILED(storage->Enum(list.put()))) return -1;
    STATPROPSTG property;
    while (list->Next(1, &property, nullptr) == S_OK) {
      PROPSPEC request{};
      request.ulKind = PRSPEC_PROPID;
      request.propid = property.propid;
      PROPVARIANT value;
      PropVariantInit(&value);
      // Only S_OK counts as a value; PropVariantInit above lets the clear below run even when
      // nothing was filled in.
      if (storage->ReadMultiple(1, &request, &value) == S_OK) ++values;
      PropVariantClear(&value);
    }
  }
  return values;
}

}  // namespace mw::test
