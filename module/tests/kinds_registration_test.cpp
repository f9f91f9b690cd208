// Every kind in the list, registered by regsvr32 and then found the way the
// shell finds it: its class ids and extension read back from the registry,
// each class made by CoCreateInstance and asked to read a file of its kind.

#include <windows.h>
#include <propsys.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "handler/com_ptr.h"
#include "kinds/all_kinds.h"
#include "kinds/tests/store_cases.h"
#include "module/tests/processes.h"
#include "module/tests/registry_values.h"
#include "platform/tests/test_files.h"

namespace mw {
namespace {

using test::Value;

// Widens each char by itself, which is right only for ASCII such as extensions and program ids.
std::wstring Wide(const char* text) { return std::wstring(text, text + std::strlen(text)); }

// Copies the bytes instead of casting the pointer, which would break the aliasing rules. The
// assertion checks the size only; the field order has to match as well.
CLSID ClsidOf(const Guid& id) {
  static_assert(sizeof(CLSID) == sizeof(Guid));
  CLSID clsid;
  std::memcpy(&clsid, &id, sizeof clsid);
  return clsid;
}

// A braced id has 38 characters and a null, so 40 is enough. On failure the text matches no id,
// and the comparison fails visibly. The hex digits come out in upper case, hence SameId.
std::wstring Braced(const Guid& id) {
  wchar_t text[40];
  const CLSID clsid = ClsidOf(id);
  return StringFromGUID2(clsid, text, 40) > 0 ? text : L"<no id>";
}

// Class ids as the registry holds them; their case is the script's.
bool SameId(const std::optional<std::wstring>& value, const std::wstring& id) {
  // A missing value equals no id.
  return value && _wcsicmp(value->c_str(), id.c_str()) == 0;
}

// A file that the kind reads, from the shared cases, and its first value.
template <class Kind>
const test::StoreCase* CaseOf(const std::vector<test::StoreCase>& cases) {
  // Takes the first match and skips cases with an infinity or without values. The result points
  // into the vector, which must outlive it; null means the kind has no usable case, and callers
  // assert on that.
  for (const auto& c : cases) {
    if (c.extension == Kind::kExtension && !c.HasInf() && !c.values.empty()) return &c;
  }
  return nullptr;
}

// Registers before each test and does not unregister, so the entries remain afterwards. COM starts
// in the test's own thread, where the tests then create the classes.
class Kinds : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(test::Regsvr32(test::BuiltDll()), 0u);
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  }
  // The tests hold their COM pointers inside the lambda for each kind, so these are gone before
  // COM shuts down.
  void TearDown() override { CoUninitialize(); }
};

TEST_F(Kinds, EachIsRegisteredAsItIsDeclared) {
  const std::wstring handlers = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\PropertySystem\\PropertyHandlers\\";
  AllKinds::ForEach([&]<class Kind>() {
    SCOPED_TRACE(Kind::kName);
    const std::wstring set = Braced(Kind::kPropSetClass), store = Braced(Kind::kStoreClass);
    EXPECT_TRUE(Value(HKEY_CLASSES_ROOT, L"CLSID\\" + set + L"\\InprocServer32")) << set;
    EXPECT_TRUE(Value(HKEY_CLASSES_ROOT, L"CLSID\\" + store + L"\\InprocServer32")) << store;
    // The first of two routes: extension to program id, then its PropertyHandler to the set class.
    // The slot under PropertyHandlers leads straight to the store class.
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, Wide(Kind::kExtension)), Wide(Kind::kProgId));
    EXPECT_TRUE(SameId(Value(HKEY_CLASSES_ROOT, Wide(Kind::kProgId) + L"\\ShellEx\\PropertyHandler"), set));
    EXPECT_TRUE(SameId(Value(HKEY_LOCAL_MACHINE, handlers + Wide(Kind::kExtension)), store));
    // The branch is compiled only for kinds that have a file store, so the others need not declare
    // kFileStoreClass.
    if constexpr (Kind::kHasFileStore) {
      const std::wstring file = Braced(Kind::kFileStoreClass);
      EXPECT_TRUE(Value(HKEY_CLASSES_ROOT, L"CLSID\\" + file + L"\\InprocServer32")) << file;
    }
  });
}

TEST_F(Kinds, EachSetClassReadsAFileOfItsKind) {
  test::TempDir dir;
  const auto cases = test::StoreCases();
  // An ASSERT inside the lambda leaves only the call for that kind; the remaining kinds are still
  // tested.
  AllKinds::ForEach([&]<class Kind>() {
    SCOPED_TRACE(Kind::kName);
    const test::StoreCase* c = CaseOf<Kind>(cases);
    ASSERT_NE(c, nullptr);
    ComPtr<IPersistFile> file;
    // Goes through the registry, so it loads whatever DLL InprocServer32 names and not code linked
    // into the test.
    ASSERT_EQ(CoCreateInstance(ClsidOf(Kind::kPropSetClass), nullptr, CLSCTX_INPROC_SERVER, IID_IPersistFile,
                               reinterpret_cast<void**>(file.put())),
              S_OK);
    CLSID answered = CLSID_NULL;
    EXPECT_EQ(file->GetClassID(&answered), S_OK);
    EXPECT_TRUE(IsEqualCLSID(answered, ClsidOf(Kind::kPropSetClass)));
    const auto path = dir.Write(std::string("file") + Kind::kExtension, c->bytes, c->size);
    EXPECT_EQ(file->Load(path.c_str(), STGM_READ), S_OK);
    ComPtr<IPropertySetStorage> sets;
    // Asks the same object for its other interface, so the sets come from the file just loaded.
    ASSERT_EQ(file->QueryInterface(IID_IPropertySetStorage, reinterpret_cast<void**>(sets.put())), S_OK);
    ComPtr<IPropertyStorage> summary;
    EXPECT_EQ(sets->Open(FMTID_SummaryInformation, STGM_READ | STGM_SHARE_EXCLUSIVE, summary.put()), S_OK);
  });
}

TEST_F(Kinds, EachStoreClassReadsAStreamOfItsKind) {
  const auto cases = test::StoreCases();
  AllKinds::ForEach([&]<class Kind>() {
    SCOPED_TRACE(Kind::kName);
    const test::StoreCase* c = CaseOf<Kind>(cases);
    ASSERT_NE(c, nullptr);
    ComPtr<IInitializeWithStream> init;
    ASSERT_EQ(CoCreateInstance(ClsidOf(Kind::kStoreClass), nullptr, CLSCTX_INPROC_SERVER, IID_IInitializeWithStream,
                               reinterpret_cast<void**>(init.put())),
              S_OK);
    // SHCreateMemStream copies the bytes and hands over a reference, which Adopt takes. It returns
    // null on failure, hence the check.
    const auto stream = ComPtr<IStream>::Adopt(SHCreateMemStream(c->bytes.data(), static_cast<UINT>(c->bytes.size())));
    ASSERT_NE(stream, nullptr);
    // The store has to get its stream before it can be asked for properties.
    EXPECT_EQ(init->Initialize(stream, STGM_READ), S_OK);
    ComPtr<IPropertyStore> store;
    ASSERT_EQ(init->QueryInterface(IID_IPropertyStore, reinterpret_cast<void**>(store.put())), S_OK);
    DWORD count = 0;
    EXPECT_EQ(store->GetCount(&count), S_OK);
    // Compares the number of properties, not their contents. The expected number comes from
    // StoreValues(), not from the values member that CaseOf looks at.
    EXPECT_EQ(count, c->StoreValues().size());
  });
}

}  // namespace
}  // namespace mw
