// The recording store initialised with a file, as regsvr32 registers it and
// COM makes it: the slot given to it and back with DllInstall's option, and
// the class used from a single- and a multithreaded apartment.

#include <windows.h>
#include <propsys.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "handler/com_ptr.h"
#include "kinds/all_kinds.h"
#include "kinds/tests/store_cases.h"
#include "module/tests/processes.h"
#include "module/tests/registry_values.h"
#include "platform/tests/test_files.h"

namespace mw {
namespace {

// The default value of this key names the class the system uses for .rec files, so whichever CLSID
// stands here decides which store is made.
const std::wstring kSlot = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\PropertySystem\\PropertyHandlers\\.rec";
// These two are compared as exact strings with what Slot() returns, so the braces and lower-case
// digits matter.
const std::wstring kStream = L"{6d010d7a-e344-4df1-84be-ba7e651476d8}";
const std::wstring kFile = L"{d6338058-6602-4693-90de-2f0f86d0fcb7}";
const wchar_t kOption[] = L"/n /i:later-receivers";

// Gives nullopt when the value is absent, which is how the first test sees that unregistering
// emptied the slot.
std::optional<std::wstring> Slot() { return test::Value(HKEY_LOCAL_MACHINE, kSlot); }

// The title that the class in the slot gives for `path`, made by
// CoCreateInstance in an apartment of `model` on a thread of its own.
std::wstring TitleThroughTheSlot(DWORD model, const std::wstring& path) {
  // This text stays if COM cannot start, the slot is empty or unreadable, or any step after
  // creation fails; only a failed creation gets a text of its own.
  std::wstring title = L"<nothing>";
  // A thread's apartment model is fixed by its first CoInitializeEx, so each call needs a fresh
  // thread. Joining it before the return keeps the captured references valid.
  std::thread([&] {
    if (FAILED(CoInitializeEx(nullptr, model))) return;
    CLSID clsid;
    const auto slot = Slot();
    if (slot && SUCCEEDED(CLSIDFromString(slot->c_str(), &clsid))) {
      ComPtr<IInitializeWithFile> init;
      // Asking for IInitializeWithFile at once makes a class without it fail here. The number
      // shown is the signed HRESULT: E_NOINTERFACE reads -2147467262.
      const HRESULT created = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IInitializeWithFile,
                                               reinterpret_cast<void**>(init.put()));
      if (FAILED(created)) {
        title = L"<no IInitializeWithFile: " + std::to_wstring(created) + L">";
      } else {
        ComPtr<IPropertyStore> store;
        const PROPERTYKEY key = {FMTID_SummaryInformation, 2};
        PROPVARIANT value;
        PropVariantInit(&value);
        if (SUCCEEDED(init->Initialize(path.c_str(), STGM_READ)) &&
            SUCCEEDED(init->QueryInterface(IID_IPropertyStore, reinterpret_cast<void**>(store.put()))) &&
            SUCCEEDED(store->GetValue(key, &value)) && value.vt == VT_LPWSTR) {
          // The text is copied before PropVariantClear frees it. Both ComPtrs leave scope before
          // CoUninitialize, so no interface outlives the apartment.
          title = value.pwszVal;
        }
        PropVariantClear(&value);
      }
    }
    CoUninitialize();
  }).join();
  return title;
}

TEST(LaterReceivers, TheSlotGoesToTheFileStoreAndBack) {
  ASSERT_EQ(test::Regsvr32(test::BuiltDll()), 0u);
  EXPECT_EQ(Slot(), kStream) << "the stream store by default";
  const std::wstring key = L"CLSID\\" + kFile;
  EXPECT_EQ(test::Value(HKEY_CLASSES_ROOT, key + L"\\InprocServer32"), test::BuiltDll().wstring());
  EXPECT_EQ(test::Value(HKEY_CLASSES_ROOT, key + L"\\InprocServer32", L"ThreadingModel"), L"Both");
  EXPECT_EQ(test::Dword(HKEY_CLASSES_ROOT, key, L"DisableProcessIsolation"), 1u);
  EXPECT_EQ(test::Dword(HKEY_CLASSES_ROOT, key, L"EnableShareDenyNone"), 1u);

  // With /n, regsvr32 skips DllRegisterServer and calls only DllInstall, so this step moves the
  // slot and relies on the classes registered above.
  ASSERT_EQ(test::Regsvr32(test::BuiltDll(), false, kOption), 0u);
  EXPECT_EQ(Slot(), kFile);
  ASSERT_EQ(test::Regsvr32(test::BuiltDll()), 0u);
  EXPECT_EQ(Slot(), kFile) << "registering again keeps the choice";
  ASSERT_EQ(test::Regsvr32(test::BuiltDll(), true, kOption), 0u);
  EXPECT_EQ(Slot(), kStream);
  ASSERT_EQ(test::Regsvr32(test::BuiltDll(), true, kOption), 0u) << "giving back twice";
  EXPECT_EQ(Slot(), kStream);

  // Takes the slot for the file store again, so that the plain /u below is tested with the
  // non-default class in it.
  ASSERT_EQ(test::Regsvr32(test::BuiltDll(), false, kOption), 0u);
  ASSERT_EQ(test::Regsvr32(test::BuiltDll(), true), 0u);
  EXPECT_EQ(Slot(), std::nullopt) << "unregistering removes either";
  EXPECT_EQ(test::Value(HKEY_CLASSES_ROOT, key), std::nullopt);
  EXPECT_NE(test::Regsvr32(test::BuiltDll(), false, kOption), 0u) << "not without the classes";
  EXPECT_EQ(Slot(), std::nullopt);
  EXPECT_NE(test::Regsvr32(test::BuiltDll(), false, L"/n /i:other"), 0u);
}

TEST(LaterReceivers, TheFileStoreServesBothApartments) {
  ASSERT_EQ(test::Regsvr32(test::BuiltDll()), 0u);
  ASSERT_EQ(test::Regsvr32(test::BuiltDll(), false, kOption), 0u);
  test::TempDir dir;
  const auto c = test::CaseNamed("a later receiver's recording in two character tables");
  const auto stream = dir.Write("later.rec", c.bytes, c.FileSize());
  // Only the recording's path is handed to the class, so the .inf has to lie beside it under the
  // recording's full name plus ".inf".
  dir.Write("later.rec.inf", c.inf);
  const auto own = dir.Write("own.rec", test::CaseNamed("the ORF2 recording").bytes);
  for (const DWORD model : {COINIT_APARTMENTTHREADED, COINIT_MULTITHREADED}) {
    SCOPED_TRACE(model);
    EXPECT_EQ(TitleThroughTheSlot(model, stream.wstring()), L"\u041F\u0440\u0438\u0432\u0435\u0442");
    EXPECT_EQ(TitleThroughTheSlot(model, own.wstring()), L"Help TV");
  }
}

}  // namespace
}  // namespace mw
