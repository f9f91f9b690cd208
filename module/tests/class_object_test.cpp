// The built DLL's class objects and module lifetime, driven only through
// its exports, as COM drives them.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "handler/class_ids.h"
#include "module/tests/dll_fixture.h"
#include "platform/tests/test_files.h"
#include "rec/tests/rec_fixture.h"

namespace mw {
namespace {

using test::DllTest;
using test::Application;
using test::Patch;
using test::RecBuilder;
using test::Recording;

TEST_F(DllTest, ExportsItsFiveFunctionsByNameAndOrdinal) {
  const char* names[] = {"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer", "DllUnregisterServer",
                         "DllInstall"};
  // Ordinals count from 1 and the array from 0, hence the -1. Comparing both lookups ties each
  // name to its ordinal, and ordinal 6 finding nothing shows that no entry follows directly.
  for (int ordinal = 1; ordinal <= 5; ++ordinal) {
    const FARPROC byName = Export(names[ordinal - 1]);
    EXPECT_NE(byName, nullptr) << names[ordinal - 1];
    EXPECT_EQ(GetProcAddress(module_, MAKEINTRESOURCEA(ordinal)), byName) << names[ordinal - 1];
  }
  EXPECT_EQ(GetProcAddress(module_, MAKEINTRESOURCEA(6)), nullptr);
  EXPECT_EQ(Export("DllMain"), nullptr);
}

TEST_F(DllTest, AClassObjectHeldOutsideTheModuleLocksIt) {
  ComPtr<IClassFactory> first;
  ASSERT_EQ(GetClassObject(CLSID_RecPropSet, IID_IClassFactory, reinterpret_cast<void**>(first.put())), S_OK);
  EXPECT_EQ(CanUnloadNow(), S_FALSE);
  ComPtr<IClassFactory> second;
  // Asked for IUnknown yet held as an IClassFactory pointer: the comparison below expects both
  // interfaces at the same address.
  ASSERT_EQ(GetClassObject(CLSID_RecPropSet, IID_IUnknown, reinterpret_cast<void**>(second.put())), S_OK);
  EXPECT_EQ(first, second) << "one class object per class";
  second.reset();
  EXPECT_EQ(CanUnloadNow(), S_FALSE);
  // A plain copy of the address that adds no reference, so the reset below gives up the last one
  // held here. The module's own cached reference must not count as a lock, or the module could not
  // unload once a class object had been made.
  const IClassFactory* cached = first;
  first.reset();
  EXPECT_EQ(CanUnloadNow(), S_OK);
  ASSERT_EQ(GetClassObject(CLSID_RecPropSet, IID_IClassFactory, reinterpret_cast<void**>(second.put())), S_OK);
  EXPECT_EQ(second, cached) << "still cached after its release";

  ComPtr<IClassFactory> other;
  ASSERT_EQ(GetClassObject(CLSID_TAPPropSet, IID_IClassFactory, reinterpret_cast<void**>(other.put())), S_OK);
  EXPECT_NE(other, second) << "each class has its own";
}

TEST_F(DllTest, GetClassObjectRefusals) {
  // The pointer starts out non-null, aimed at itself, so finding null afterwards proves that the
  // refused call cleared it. It is aimed again before the later calls that check this.
  void* object = &object;
  EXPECT_EQ(GetClassObject(CLSID_NULL, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  object = &object;
  EXPECT_EQ(GetClassObject(IID_IClassFactory, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(GetClassObject(CLSID_RecPropSet, IID_IClassFactory, nullptr), E_POINTER);
  object = &object;
  // IPersistFile belongs to the instances, not to the class object that makes them.
  EXPECT_EQ(GetClassObject(CLSID_TAPPropSet, IID_IPersistFile, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(CanUnloadNow(), S_OK);
}

TEST_F(DllTest, LockServerCountsWithoutBounds) {
  IClassFactory* factory = nullptr;
  ASSERT_EQ(GetClassObject(CLSID_TFPPropSet, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  factory->Release();  // the class map keeps it; the pointer stays good
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(CanUnloadNow(), S_FALSE);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(CanUnloadNow(), S_OK);
  // One unlock too many takes the count from 0 to -1. The test expects -1 to block unloading just
  // as 1 does, so the lock that follows is needed to bring the count back to 0 before TearDown
  // asks again.
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(CanUnloadNow(), S_FALSE) << "the count is below 0";
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(CanUnloadNow(), S_OK);
}

// A would-be outer object; aggregation is refused before it is touched.
class Outer final : public IUnknown {
 public:
  STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    ADD_FAILURE() << "the outer object was called";
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override {
    ADD_FAILURE() << "the outer object was called";
    return 1;
  }
  // Goes through AddRef so that a stray Release is reported as a failure too.
  STDMETHODIMP_(ULONG) Release() override { return AddRef(); }
};

TEST_F(DllTest, CreateInstanceRefusals) {
  for (const CLSID* clsid : test::PropertySetClasses()) {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(GetClassObject(*clsid, IID_IClassFactory, reinterpret_cast<void**>(factory.put())), S_OK);
    Outer outer;
    void* object = &object;
    // COM lets an outer object ask only for IUnknown at creation, so the first of these would be
    // the one valid request; it is refused like the others.
    for (const IID* iid : {&IID_IUnknown, &IID_IPersistFile, &IID_IClassFactory}) {
      object = &object;
      EXPECT_EQ(factory->CreateInstance(&outer, *iid, &object), CLASS_E_NOAGGREGATION);
      EXPECT_EQ(object, nullptr);
    }
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
    object = &object;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IPersist, &object), E_NOINTERFACE);
    // A held class object locks the module by itself, so it must go before the answer can speak
    // for the instances.
    factory.reset();
    EXPECT_EQ(CanUnloadNow(), S_OK) << "the refused instances are gone";
  }
}

TEST_F(DllTest, AnInstanceLocksTheModuleForItsLife) {
  ComPtr<IPersistFile> file = Create(CLSID_RecPropSet);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(CanUnloadNow(), S_FALSE);
  // detach gives up the reference without releasing it, so this explicit Release is the one that
  // counts, and its return value shows whether the instance is gone.
  EXPECT_EQ(file.detach()->Release(), 0u);
  EXPECT_EQ(CanUnloadNow(), S_OK);
}


TEST_F(DllTest, ConcurrentFirstRequestsGetOneClassObject) {
  constexpr int kThreads = 16;
  // A manual-reset event stays signalled and lets all 16 threads go together, so that they ask
  // while the class object may not exist yet. The vectors have their full size beforehand: each
  // thread writes only its own element and nothing moves.
  HANDLE start = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(start, nullptr);
  std::vector<ComPtr<IUnknown>> objects(kThreads);
  std::vector<HRESULT> results(kThreads, E_FAIL);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      WaitForSingleObject(start, INFINITE);
      results[i] = GetClassObject(CLSID_TFPPropSet, IID_IClassFactory, reinterpret_cast<void**>(objects[i].put()));
    });
  }
  SetEvent(start);
  for (auto& thread : threads) thread.join();
  CloseHandle(start);
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(results[i], S_OK);
    EXPECT_EQ(objects[i], objects[0]) << "thread " << i;
  }
  EXPECT_EQ(CanUnloadNow(), S_FALSE);
  objects.clear();
  EXPECT_EQ(CanUnloadNow(), S_OK);
}


// Files of the first three kinds, some of them refused.
std::vector<std::pair<const CLSID*, std::filesystem::path>> ManyFiles(const test::TempDir& dir, int each) {
  // The index decides each file's make-up: i % 3 picks the builder's starting state, cable or
  // terrestrial, and i % 10 == 9 cuts the recording to 100 bytes, empties the application's title
  // and overwrites the patch's first four bytes. With each at 100 this makes 300 files, 10 of each
  // kind altered this way.
  std::vector<std::pair<const CLSID*, std::filesystem::path>> files;
  for (int i = 0; i < each; ++i) {
    const std::wstring n = std::to_wstring(i);
    RecBuilder rec;
    if (i % 3 == 1) rec.Cable(346000, 6900, 2).Event(64, "Cable", "", "");
    if (i % 3 == 2) rec.Terrestrial(650000, 8, 0).Event(68, "Air", "", "");
    rec.Duration(static_cast<std::uint16_t>(i));
    files.emplace_back(&CLSID_RecPropSet, dir.Write(L"r" + n + L".rec", Recording(rec, i % 10 == 9 ? 100 : 4096)));
    files.emplace_back(&CLSID_TAPPropSet, dir.Write(L"a" + n + L".tap", Application(i % 10 == 9 ? "" : "App")));
    auto patch = Patch("Patch", static_cast<std::uint8_t>(i));
    if (i % 10 == 9) std::memcpy(patch.data(), "\x1A" "PFT", 4);
    files.emplace_back(&CLSID_TFPPropSet, dir.Write(L"p" + n + L".tfp", patch));
  }
  return files;
}

TEST_F(DllTest, ApartmentsOnManyThreadsRunTheWholeConversation) {
  test::TempDir dir;
  const auto files = ManyFiles(dir, 100);
  using GetClassObjectFunction = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  const auto getClassObject =
      reinterpret_cast<GetClassObjectFunction>(reinterpret_cast<void*>(Export("DllGetClassObject")));

  // One pass of the conversation over every file: the values read.
  auto pass = [&](int rounds) {
    long values = 0;
    for (int round = 0; round < rounds; ++round) {
      for (const auto& [clsid, path] : files) {
        ComPtr<IClassFactory> factory;
        if (FAILED(getClassObject(*clsid, IID_IClassFactory, reinterpret_cast<void**>(factory.put())))) return -1L;
        ComPtr<IPersistFile> file;
        const HRESULT created = factory->CreateInstance(nullptr, IID_IPersistFile, reinterpret_cast<void**>(file.put()));
        if (FAILED(created)) return -1L;
        // CountAllValues returns -1 for a file whose Load is refused, so such a file lowers the
        // total by one in each round. The total still grows evenly with the rounds, which is what
        // the comparison needs.
        values += test::CountAllValues(file, path);
      }
    }
    return values;
  };

  // One pass on this thread sets the yardstick. It must be above 0, because a thread whose
  // CoInitializeEx fails leaves its result at 0, and that has to differ from the expected value.
  const long once = pass(1);
  ASSERT_GT(once, 0);
  constexpr int kThreads = 8;
  constexpr int kRounds = 3;
  std::vector<long> results(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return;
      // The pass has released its COM pointers by the time it returns, so none of them outlives
      // the apartment that CoUninitialize closes.
      results[t] = pass(kRounds);
      CoUninitialize();
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(results[t], once * kRounds) << "thread " << t;
  EXPECT_EQ(CanUnloadNow(), S_OK);
}


// The shell's own helpers for property set storages drive Open, Stat and
}  // namespace
}  // namespace mw
