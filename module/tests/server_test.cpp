/*
 * Makes allocations fail inside the module's class-object code and checks what the caller then
 * sees: an out-of-memory result, a cleared out pointer where one is tested, and a lock count that
 * has not moved. Each failure is armed just before the call under test, after the objects that
 * call needs have been made.
 */
#include "module/server.h"

#include <gtest/gtest.h>

#include "handler/class_ids.h"
#include "handler/com_ptr.h"
#include "handler/tests/com_test.h"

namespace mw {
namespace {

// The module's own code, linked into the test, where allocations can be made
// to fail; everything else is tested through the built DLL.
class ServerTest : public test::ComTest {
 protected:
  // The module keeps class objects between calls, so they are let go before the base fixture tears
  // down and do not reach the next test.
  void TearDown() override {
    ReleaseClassObjects();
    test::ComTest::TearDown();
  }
};

TEST_F(ServerTest, AClassObjectThatCannotBeMadeIsTriedAgainNextTime) {
  // The pointer starts as its own address, a value that is not null, so finding nullptr later
  // proves that the failed call cleared it.
  IClassFactory* factory = reinterpret_cast<IClassFactory*>(&factory);
  test::FailAllocationAfter(0);
  EXPECT_EQ(GetClassObject(CLSID_RecPropSet, IID_IClassFactory, reinterpret_cast<void**>(&factory)), E_OUTOFMEMORY);
  EXPECT_EQ(factory, nullptr);
  ASSERT_EQ(GetClassObject(CLSID_RecPropSet, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  factory->Release();
}

TEST_F(ServerTest, AnInstanceThatCannotBeMadeLeavesNothingLocked) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(GetClassObject(CLSID_TFPPropSet, IID_IClassFactory, reinterpret_cast<void**>(factory.put())), S_OK);
  // Taken after the factory exists, so the comparison covers CreateInstance alone.
  const LONG before = ModuleLockCount();
  IUnknown* instance = reinterpret_cast<IUnknown*>(&instance);
  test::FailAllocationAfter(0);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&instance)), E_OUTOFMEMORY);
  EXPECT_EQ(instance, nullptr);
  EXPECT_EQ(ModuleLockCount(), before);
}

TEST_F(ServerTest, OpenAndEnumReportWantOfMemory) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(GetClassObject(CLSID_RecPropSet, IID_IClassFactory, reinterpret_cast<void**>(factory.put())), S_OK);
  ComPtr<IPropertySetStorage> set;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPropertySetStorage, reinterpret_cast<void**>(set.put())), S_OK);
  factory.reset();

  IPropertyStorage* storage = reinterpret_cast<IPropertyStorage*>(&storage);
  test::FailAllocationAfter(0);
  EXPECT_EQ(set->Open(FMTID_SummaryInformation, STGM_READ, &storage), STG_E_INSUFFICIENTMEMORY);
  EXPECT_EQ(ModuleLockCount(), 1) << "only the set object";

  // Two failures mean two allocations in Enum, each reporting want of memory. A change that adds
  // or merges an allocation there must change the expected number too.
  const int failures = test::FailEachAllocationInTurn(
      [&](void** out) { return set->Enum(reinterpret_cast<IEnumSTATPROPSETSTG**>(out)); },
      STG_E_INSUFFICIENTMEMORY, 1);
  EXPECT_EQ(failures, 2) << "the owner of the list, the enumerator";
}

}  // namespace
}  // namespace mw
