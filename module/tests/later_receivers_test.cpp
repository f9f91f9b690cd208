// The recording store initialised with a file, as regsvr32 registers it and
// COM makes it: the slot given to it and back with DllInstall's option, and
// the class used from a single- and a multithreaded apartment.

#include <windows.h>
#include <propsys.h>
#include <shobjidl.h>
#include <thumbcache.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "handler/com_ptr.h"
#include "kinds/all_kinds.h"
#include "kinds/tests/store_cases.h"
#include "module/tests/processes.h"
#include "module/tests/registry_values.h"
#include "platform/tests/test_files.h"
#include "rec/rec_preview.h"

namespace mw {
namespace {

// These tests work on the machine's own registry through regsvr32, so they need the right to write
// HKLM, and what one test leaves registered is there for the next. The slot's default value names
// the class in charge: kStream after a plain first registration, kFile once kOption was given.
const std::wstring kSlot = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\PropertySystem\\PropertyHandlers\\.rec";
const std::wstring kStream = L"{6d010d7a-e344-4df1-84be-ba7e651476d8}";
const std::wstring kFile = L"{d6338058-6602-4693-90de-2f0f86d0fcb7}";
// To regsvr32, /n means not to call DllRegisterServer, and /i:text calls DllInstall with that
// text. The option thus changes who holds the slot without registering the classes again; combined
// with unregistering, it gives the slot back.
const wchar_t kOption[] = L"/n /i:later-receivers";
const std::wstring kThumbnail = L"{b1e1c68c-b891-4636-9be7-b12cf4a0a375}";
// The braces hold the id of IThumbnailProvider, the same as kThumbnailProvider below: the two must
// stay equal, as the test finds the class by this key and then asks it for that interface.
const std::wstring kThumbnailKey = L"recfile\\ShellEx\\{e357fccd-a995-4576-b01f-234630154e96}";
const IID kThumbnailProvider = {0xe357fccd, 0xa995, 0x4576, {0xb0, 0x1f, 0x23, 0x46, 0x30, 0x15, 0x4e, 0x96}};

std::optional<std::wstring> Slot() { return test::Value(HKEY_LOCAL_MACHINE, kSlot); }

// The title that the class in the slot gives for `path`, made by
// CoCreateInstance in an apartment of `model` on a thread of its own.
std::wstring TitleThroughTheSlot(DWORD model, const std::wstring& path) {
  // Tells failures apart in the caller's message: this text stays when the slot is empty, or when
  // initialising or reading fails, while a class that could not be created gives its HRESULT
  // instead.
  std::wstring title = L"<nothing>";
  // A thread keeps its apartment model until it leaves COM, so each call takes a new thread and
  // does not depend on the caller's. The join right after it makes the captures by reference
  // valid.
  std::thread([&] {
    if (FAILED(CoInitializeEx(nullptr, model))) return;
    CLSID clsid;
    const auto slot = Slot();
    if (slot && SUCCEEDED(CLSIDFromString(slot->c_str(), &clsid))) {
      // The COM pointers live in blocks that end before CoUninitialize, so that they are released
      // while the apartment still exists.
      ComPtr<IInitializeWithFile> init;
      const HRESULT created = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IInitializeWithFile,
                                               reinterpret_cast<void**>(init.put()));
      if (FAILED(created)) {
        title = L"<no IInitializeWithFile: " + std::to_wstring(created) + L">";
      } else {
        ComPtr<IPropertyStore> store;
        // Property 2 of the summary information set is the title.
        const PROPERTYKEY key = {FMTID_SummaryInformation, 2};
        PROPVARIANT value;
        PropVariantInit(&value);
        // The order matters: the object is given its file first, and only then asked for its
        // property store. The chain stops at the first failure, leaving `value` empty, which
        // PropVariantClear accepts.
        if (SUCCEEDED(init->Initialize(path.c_str(), STGM_READ)) &&
            SUCCEEDED(init->QueryInterface(IID_IPropertyStore, reinterpret_cast<void**>(store.put()))) &&
            SUCCEEDED(store->GetValue(key, &value)) && value.vt == VT_LPWSTR) {
          // Copies the text, since PropVariantClear below frees the string that the store handed
          // out.
          title = value.pwszVal;
        }
        PropVariantClear(&value);
      }
    }
    CoUninitialize();
  }).join();
  return title;
}

// Walks the slot through its states in one sequence, each step starting from what the last one
// left: default, given, registered again, given back, given back twice, and unregistered while the
// file store holds it.
TEST(LaterReceivers, TheSlotGoesToTheFileStoreAndBack) {
  ASSERT_EQ(test::Regsvr32(test::BuiltDll()), 0u);
  EXPECT_EQ(Slot(), kStream) << "the stream store by default";
  const std::wstring key = L"CLSID\\" + kFile;
  EXPECT_EQ(test::Value(HKEY_CLASSES_ROOT, key + L"\\InprocServer32"), test::BuiltDll().wstring());
  EXPECT_EQ(test::Value(HKEY_CLASSES_ROOT, key + L"\\InprocServer32", L"ThreadingModel"), L"Both");
  EXPECT_EQ(test::Dword(HKEY_CLASSES_ROOT, key, L"DisableProcessIsolation"), 1u);
  EXPECT_EQ(test::Dword(HKEY_CLASSES_ROOT, key, L"EnableShareDenyNone"), 1u);

  ASSERT_EQ(test::Regsvr32(test::BuiltDll(), false, kOption), 0u);
  EXPECT_EQ(Slot(), kFile);
  ASSERT_EQ(test::Regsvr32(test::BuiltDll()), 0u);
  EXPECT_EQ(Slot(), kFile) << "registering again keeps the choice";
  ASSERT_EQ(test::Regsvr32(test::BuiltDll(), true, kOption), 0u);
  EXPECT_EQ(Slot(), kStream);
  ASSERT_EQ(test::Regsvr32(test::BuiltDll(), true, kOption), 0u) << "giving back twice";
  EXPECT_EQ(Slot(), kStream);

  // Gives the slot away again first, so that unregistering is tried with the file store in it and
  // not only with the default.
  ASSERT_EQ(test::Regsvr32(test::BuiltDll(), false, kOption), 0u);
  ASSERT_EQ(test::Regsvr32(test::BuiltDll(), true), 0u);
  EXPECT_EQ(Slot(), std::nullopt) << "unregistering removes either";
  EXPECT_EQ(test::Value(HKEY_CLASSES_ROOT, key), std::nullopt);
  // With the classes gone the slot is not ours to give: regsvr32 must report failure, and the slot
  // must not come into being by the attempt.
  EXPECT_NE(test::Regsvr32(test::BuiltDll(), false, kOption), 0u) << "not without the classes";
  EXPECT_EQ(Slot(), std::nullopt);
  // An option that DllInstall does not know must fail too, not pass for success.
  EXPECT_NE(test::Regsvr32(test::BuiltDll(), false, L"/n /i:other"), 0u);
}

TEST(LaterReceivers, TheFileStoreServesBothApartments) {
  ASSERT_EQ(test::Regsvr32(test::BuiltDll()), 0u);
  ASSERT_EQ(test::Regsvr32(test::BuiltDll(), false, kOption), 0u);
  test::TempDir dir;
  const auto c = test::CaseNamed("a later receiver's recording in two character tables");
  const auto stream = dir.Write("later.rec", c.bytes, c.FileSize());
  // The .inf belongs to the recording by its name, the whole file name with .inf added, and must
  // lie in the same directory. own.rec below has none.
  dir.Write("later.rec.inf", c.inf);
  const auto own = dir.Write("own.rec", test::CaseNamed("the ORF2 recording").bytes);
  for (const DWORD model : {COINIT_APARTMENTTHREADED, COINIT_MULTITHREADED}) {
    SCOPED_TRACE(model);
    EXPECT_EQ(TitleThroughTheSlot(model, stream.wstring()), L"\u041F\u0440\u0438\u0432\u0435\u0442");
    EXPECT_EQ(TitleThroughTheSlot(model, own.wstring()), L"Help TV");
  }
}

// Makes the key if needed; a null `name` sets the default value. The size is in bytes and counts
// the closing null: two characters give (2 + 1) * 2 = 6. A failed ASSERT leaves only this helper,
// not the test that called it.
void SetString(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& text) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

void SetDword(HKEY root, const std::wstring& path, const wchar_t* name, DWORD value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
}

TEST(LaterReceivers, TheThumbnailComesWithTheSlotAndGoesWithIt) {
  // The test before leaves the file store in the slot, and registering again would keep it there,
  // thumbnail included. Unregistering first gives the default state that the checks for
  // std::nullopt need.
  ASSERT_EQ(test::Regsvr32(test::BuiltDll(), true), 0u);
  ASSERT_EQ(test::Regsvr32(test::BuiltDll()), 0u);
  const std::wstring key = L"CLSID\\" + kThumbnail;
  EXPECT_EQ(test::Value(HKEY_CLASSES_ROOT, key + L"\\InprocServer32"), test::BuiltDll().wstring());
  EXPECT_EQ(test::Value(HKEY_CLASSES_ROOT, key + L"\\InprocServer32", L"ThreadingModel"), L"Apartment");
  EXPECT_EQ(test::Value(HKEY_CLASSES_ROOT, kThumbnailKey), std::nullopt) << "not without the option";
  EXPECT_EQ(test::Dword(HKEY_CLASSES_ROOT, L"recfile", L"Treatment"), std::nullopt);

  ASSERT_EQ(test::Regsvr32(test::BuiltDll(), false, kOption), 0u);
  EXPECT_EQ(test::Value(HKEY_CLASSES_ROOT, kThumbnailKey), kThumbnail);
  EXPECT_EQ(test::Dword(HKEY_CLASSES_ROOT, L"recfile", L"Treatment"), 3u) << "framed as a video";
  ASSERT_EQ(test::Regsvr32(test::BuiltDll()), 0u);
  EXPECT_EQ(test::Value(HKEY_CLASSES_ROOT, kThumbnailKey), kThumbnail) << "registering again keeps it";
  ASSERT_EQ(test::Regsvr32(test::BuiltDll(), true, kOption), 0u);
  EXPECT_EQ(test::Value(HKEY_CLASSES_ROOT, kThumbnailKey), std::nullopt);
  EXPECT_EQ(test::Dword(HKEY_CLASSES_ROOT, L"recfile", L"Treatment"), std::nullopt);

  // Another program's thumbnail handler and frame come back, after the
  // slot went back, or after unregistering.
  const std::wstring other = L"{5c3f1c1e-0d6a-4b7e-9f62-4a8c2b1d9e70}";
  // Gives the other handler a class key, so that the value to be restored names a registered class
  // and not a dangling id.
  SetString(HKEY_CLASSES_ROOT, L"CLSID\\" + other, nullptr, L"Another thumbnail handler");
  SetString(HKEY_CLASSES_ROOT, kThumbnailKey, nullptr, other);
  // 2 differs both from our 3 and from no value, so the checks below can tell a restored value
  // from one left over or deleted.
  SetDword(HKEY_CLASSES_ROOT, L"recfile", L"Treatment", 2);
  // Each pass needs the classes registered and the other handler in place at its start. Giving
  // back leaves both so; after unregistering, the classes are registered again at the end of the
  // pass.
  for (const bool unregister : {false, true}) {
    SCOPED_TRACE(unregister ? "unregistered" : "given back");
    ASSERT_EQ(test::Regsvr32(test::BuiltDll(), false, kOption), 0u);
    EXPECT_EQ(test::Value(HKEY_CLASSES_ROOT, kThumbnailKey), kThumbnail);
    EXPECT_EQ(test::Dword(HKEY_CLASSES_ROOT, L"recfile", L"Treatment"), 3u);
    // Registering over a given slot removes and rewrites the class key that holds the record of
    // what was replaced. The record must survive this, and our own handler must not be recorded as
    // the one to restore.
    ASSERT_EQ(test::Regsvr32(test::BuiltDll()), 0u);
    ASSERT_EQ(test::Regsvr32(test::BuiltDll(), true, unregister ? L"" : kOption), 0u);
    EXPECT_EQ(test::Value(HKEY_CLASSES_ROOT, kThumbnailKey), other);
    EXPECT_EQ(test::Dword(HKEY_CLASSES_ROOT, L"recfile", L"Treatment"), 2u);
    if (unregister) {
      ASSERT_EQ(test::Regsvr32(test::BuiltDll()), 0u);
    }
  }
}

// A later receiver's .inf with a picture after its header (the satellite
// layout), each pixel telling its place; `count` and `cut` make it wrong.
std::vector<std::uint8_t> InfWithPicture(const std::vector<std::uint8_t>& header, unsigned count = 1, bool cut = false) {
  std::vector<std::uint8_t> inf = header;
  // Brings the header to a fixed length, so the picture's part starts at 0x2850 whatever the
  // case's .inf holds. Two bytes of count and ten of filler follow, which puts the first pixel at
  // 0x285C.
  inf.resize(0x2850, 0);
  // Low byte first: 1 is written as 01 00, and 65535 as FF FF.
  inf.push_back(static_cast<std::uint8_t>(count));
  inf.push_back(static_cast<std::uint8_t>(count >> 8));
  inf.resize(inf.size() + 10, 0x5A);
  // Byte 0 is the column and byte 1 the row. With 196 columns, pixel 196 is (0, 1) and the last,
  // 30575, is (195, 155); both fit a byte, so a pixel names its place without ambiguity.
  for (std::size_t i = 0; i < kPreviewBytes / 4; ++i) {
    const std::uint8_t pixel[4] = {static_cast<std::uint8_t>(i % kPreviewWidth),
                                   static_cast<std::uint8_t>(i / kPreviewWidth), 0x40, 0xFF};
    inf.insert(inf.end(), pixel, pixel + 4);
  }
  // One byte short, while the count still promises a picture.
  if (cut) inf.pop_back();
  return inf;
}

TEST(LaterReceivers, TheThumbnailIsThePicture) {
  ASSERT_EQ(test::Regsvr32(test::BuiltDll()), 0u);
  ASSERT_EQ(test::Regsvr32(test::BuiltDll(), false, kOption), 0u);
  test::TempDir dir;
  const auto c = test::CaseNamed("a later receiver's recording in two character tables");
  const auto stream = dir.Write("later.rec", c.bytes, c.FileSize());
  const auto inf = dir.Write("later.rec.inf", InfWithPicture(c.inf));
  const std::vector<std::uint8_t> older = test::CaseNamed("the ORF2 recording").bytes;
  const auto own = dir.Write("own.rec", older);
  // From here on each recording has something wrong with its .inf: no picture, a wrong count, a
  // picture cut short, a huge size, a directory in its place, or no .inf at all.
  dir.Write("plain.rec", c.bytes, c.FileSize());
  dir.Write("plain.rec.inf", c.inf);
  dir.Write("counted.rec", c.bytes, c.FileSize());
  dir.Write("counted.rec.inf", InfWithPicture(c.inf, 65535));
  dir.Write("cut.rec", c.bytes, c.FileSize());
  dir.Write("cut.rec.inf", InfWithPicture(c.inf, 1, true));
  dir.Write("sparse.rec", c.bytes, c.FileSize());
  // 2^32 has only zeros in its low 32 bits, so a size cut to 32 bits would look like an empty
  // file.
  dir.Write("sparse.rec.inf", c.inf, std::uint64_t{1} << 32);
  dir.Write("folder.rec", c.bytes, c.FileSize());
  std::filesystem::create_directory(dir.path() / "folder.rec.inf");
  dir.Write("lone.rec", c.bytes, c.FileSize());

  std::thread([&] {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    {
      CLSID clsid;
      // Takes the class from the file type's key, as the shell finds it, so the test also covers
      // what the option registered.
      const auto named = test::Value(HKEY_CLASSES_ROOT, kThumbnailKey);
      ASSERT_TRUE(named && SUCCEEDED(CLSIDFromString(named->c_str(), &clsid)));
      // Initialised as Explorer does, with the path; asked for a size.
      auto thumbnail = [&](const std::filesystem::path& path, UINT cx, HBITMAP& bitmap, WTS_ALPHATYPE& alpha) {
        ComPtr<IInitializeWithFile> init;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IInitializeWithFile,
                                   reinterpret_cast<void**>(init.put())),
                  S_OK);
        EXPECT_EQ(init->Initialize(path.wstring().c_str(), STGM_READ), S_OK);
        ComPtr<IThumbnailProvider> provider;
        EXPECT_EQ(init->QueryInterface(kThumbnailProvider, reinterpret_cast<void**>(provider.put())), S_OK);
        // Both results start with values that the provider must replace: a failure has to set the
        // bitmap to null, and a success has to change the alpha type to WTSAT_RGB.
        bitmap = reinterpret_cast<HBITMAP>(0xdeadbeef);
        alpha = WTSAT_ARGB;
        return provider->GetThumbnail(cx, &bitmap, &alpha);
      };
      struct Shape {
        UINT cx;
        int width, height;
      };
      for (const auto& path : {stream, inf}) {
        // The picture is 196 by 156 and keeps its proportions: at 96 the height is 156 * 96 / 196
        // = 76.4, so 76. At 1024 it stays at its own size, as it is not enlarged.
        for (const Shape shape : {Shape{96, 96, 76}, Shape{196, 196, 156}, Shape{1024, 196, 156}}) {
          SCOPED_TRACE(path.string() + " at " + std::to_string(shape.cx));
          HBITMAP bitmap;
          WTS_ALPHATYPE alpha;
          ASSERT_EQ(thumbnail(path, shape.cx, bitmap, alpha), S_OK);
          EXPECT_EQ(alpha, WTSAT_RGB);
          ASSERT_EQ(GetObjectType(bitmap), static_cast<DWORD>(OBJ_BITMAP));
          DIBSECTION section{};
          ASSERT_EQ(GetObjectW(bitmap, sizeof section, &section), static_cast<int>(sizeof section));
          EXPECT_EQ(section.dsBm.bmWidth, shape.width);
          EXPECT_EQ(section.dsBm.bmHeight, shape.height);
          EXPECT_EQ(section.dsBm.bmBitsPixel, 32);
          const auto* bits = static_cast<const std::uint8_t*>(section.dsBm.bmBits);
          // Byte 1 is the row number, so a bitmap stored bottom-up would show about 155 here.
          EXPECT_LE(bits[1], 2) << "rows from the top: the first is (about) the picture's row 0";
          if (shape.width == kPreviewWidth) {
            // The picture itself: the last pixel of its last row.
            const std::uint8_t* last = bits + (kPreviewBytes - 4);
            EXPECT_EQ((std::vector<int>{last[0], last[1], last[2], last[3]}), (std::vector<int>{195, 155, 0x40, 0xFF}));
          } else {
            // Averaged: the first pixel covers about two columns and rows.
            EXPECT_EQ(bits[2], 0x40);
            EXPECT_LE(bits[0], 2);
          }
          EXPECT_TRUE(DeleteObject(bitmap));
          EXPECT_EQ(GetObjectType(bitmap), 0u) << "the caller's to delete, and no other was left";
        }
      }
      // The last name is an .inf given directly, which must fail for want of a picture just as its
      // recording does.
      for (const char* name : {"own.rec", "plain.rec", "counted.rec", "cut.rec", "sparse.rec", "folder.rec",
                               "lone.rec", "plain.rec.inf"}) {
        SCOPED_TRACE(name);
        HBITMAP bitmap;
        WTS_ALPHATYPE alpha;
        EXPECT_TRUE(FAILED(thumbnail(dir.path() / name, 96, bitmap, alpha))) << "the icon stays";
        EXPECT_EQ(bitmap, nullptr);
      }
    }
    CoUninitialize();
  }).join();
  EXPECT_EQ(test::Regsvr32(test::BuiltDll(), true), 0u);
}

}  // namespace
}  // namespace mw
