// What another program keeps beside our entries, through Wine's regsvr32 on
// the built DLL and the Win32 registry: values of any type come back as
// they were, a key we may not write stops unregistering before anything
// changes, and the other build's registration keeps what both share.

#include <windows.h>

#include <sddl.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "module/tests/processes.h"
#include "module/tests/registry_values.h"

namespace mw {
namespace {

using test::BuiltDll;
using test::Regsvr32;
using test::Value;

// The default value of a subkey here, named after an extension, is the class id of the property
// handler Windows uses for it. The tests call such a subkey a slot: registering takes it over and
// unregistering gives it back.
const std::wstring kHandlers = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\PropertySystem\\PropertyHandlers";
const std::wstring kRecSlot = kHandlers + L"\\.rec";
const std::wstring kTapSlot = kHandlers + L"\\.tap";
// Relative to HKEY_CLASSES_ROOT, unlike the slots and KindMap, which are under HKEY_LOCAL_MACHINE.
const std::wstring kAssociations = L"SystemFileAssociations\\.rec";
const std::wstring kKindMap = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\KindMap";
// The id that registering puts in the .rec slot. It is compared with ==, so its letter case
// counts.
const std::wstring kRecStore = L"{6d010d7a-e344-4df1-84be-ba7e651476d8}";
// Stands for the handler of another program and never for one of ours.
const std::wstring kForeign = L"{11111111-2222-3333-4444-555555555555}";

// Equal only if both type and bytes match, so a value restored with the right text but another
// type still fails.
struct Raw {
  DWORD type;
  std::vector<BYTE> data;
  bool operator==(const Raw&) const = default;
};

// Empty if the key or value is missing, and also if the value exceeds the 8192-byte buffer. The
// longest case here, 3000 characters, takes 6002 bytes. A null name reads the default value, and
// view adds a KEY_WOW64 flag.
std::optional<Raw> RawValue(HKEY root, const std::wstring& path, const wchar_t* name, REGSAM view = 0) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return std::nullopt;
  Raw raw{0, std::vector<BYTE>(8192)};
  // Buffer size going in, value size coming out. The resize below cuts off the unused rest, which
  // would otherwise count in ==.
  DWORD bytes = static_cast<DWORD>(raw.data.size());
  const LONG error = RegQueryValueExW(key, name, nullptr, &raw.type, raw.data.data(), &bytes);
  RegCloseKey(key);
  if (error != ERROR_SUCCESS) return std::nullopt;
  raw.data.resize(bytes);
  return raw;
}

// Creates the key with any missing parents. A failed ASSERT returns from this helper only, so the
// calling test records the failure and runs on.
void SetRaw(HKEY root, const std::wstring& path, const wchar_t* name, const Raw& raw, REGSAM view = 0) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, name, 0, raw.type, raw.data.data(), static_cast<DWORD>(raw.data.size())),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// The terminating null belongs to the stored data: "ab" becomes 6 bytes, not 4.
Raw Text(const std::wstring& text) {
  const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
  return {REG_SZ, std::vector<BYTE>(bytes, bytes + (text.size() + 1) * sizeof(wchar_t))};
}

bool HasKey(HKEY root, const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Results are ignored because the keys may not exist yet. The whole PropertyHandlers tree goes,
// with the slots of all extensions, but KindMap loses only its .rec value. Our classes under CLSID
// stay.
void Clean() {
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, kHandlers.c_str());
  RegDeleteTreeW(HKEY_CLASSES_ROOT, kAssociations.c_str());
  RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kKindMap.c_str(), L".rec");
}

TEST(Foreign, SlotValuesOfAnyTypeAndListsComeBackAsTheyWere) {
  struct Case {
    const char* what;
    Raw value;
  };
  // Bytes are in registry order: the DWORD is 0x04030201, and the multi-string is "a", "b" and the
  // closing empty string in UTF-16, 10 bytes.
  const Case cases[] = {
      {"a DWORD", {REG_DWORD, {1, 2, 3, 4}}},
      {"a multi-string", {REG_MULTI_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}}},
      {"a text of 3000 characters", Text(std::wstring(3000, L'x'))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Clean();
    SetRaw(HKEY_LOCAL_MACHINE, kRecSlot, nullptr, c.value);
    SetRaw(HKEY_LOCAL_MACHINE, kRecSlot, L"Note", Text(L"beside it"));
    SetRaw(HKEY_CLASSES_ROOT, kAssociations, L"FullDetails", Text(L"prop:System.Foreign"));
    SetRaw(HKEY_CLASSES_ROOT, kAssociations, L"InfoTip", {REG_BINARY, {9, 9}});
    ASSERT_EQ(Regsvr32(BuiltDll()), 0u);
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, kRecSlot), kRecStore);
    // By now the slot holds our own id. A second registering must not remember that as the earlier
    // value, or the check after unregistering would find kRecStore instead of the foreign one.
    ASSERT_EQ(Regsvr32(BuiltDll()), 0u);
    ASSERT_EQ(Regsvr32(BuiltDll(), true), 0u);
    EXPECT_EQ(RawValue(HKEY_LOCAL_MACHINE, kRecSlot, nullptr), c.value);
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, kRecSlot, L"Note"), L"beside it");
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, kAssociations, L"FullDetails"), L"prop:System.Foreign");
    EXPECT_EQ(RawValue(HKEY_CLASSES_ROOT, kAssociations, L"InfoTip"), (Raw{REG_BINARY, {9, 9}}));
    // No TileInfo was planted, so unlike FullDetails there is nothing to give back and the value
    // has to be gone.
    EXPECT_FALSE(Value(HKEY_CLASSES_ROOT, kAssociations, L"TileInfo")) << "ours went";
  }
}

// A read-only PropertyHandlers key: unregistering fails at once, with our
// classes, the foreign handler we remember and the lists as they were, and
// succeeds once the key may be written again.
TEST(Foreign, AKeyThatCannotBeWrittenStopsUnregisteringBeforeAnyChange) {
  Clean();
  // Makes the foreign id a class that exists under CLSID before our DLL takes the .tap slot from
  // it.
  ASSERT_EQ(RegSetValueW(HKEY_CLASSES_ROOT, (L"CLSID\\" + kForeign).c_str(), REG_SZ, L"Other", 5), ERROR_SUCCESS);
  SetRaw(HKEY_LOCAL_MACHINE, kTapSlot, nullptr, Text(kForeign));
  ASSERT_EQ(Regsvr32(BuiltDll()), 0u);
  // Opened before the lock and kept open. Access is checked when a key is opened, so this handle
  // can still change the permissions once the key is read-only.
  HKEY handlers = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kHandlers.c_str(), 0, READ_CONTROL | WRITE_DAC, &handlers),
            ERROR_SUCCESS);
  PSECURITY_DESCRIPTOR readOnly = nullptr;
  // One entry allows everyone to read. Nothing grants writing, so administrators are refused too.
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;CI;KR;;;WD)", SDDL_REVISION_1, &readOnly,
                                                                   nullptr));
  ASSERT_EQ(RegSetKeySecurity(handlers, DACL_SECURITY_INFORMATION, readOnly), ERROR_SUCCESS);
  LocalFree(readOnly);

  EXPECT_EQ(Regsvr32(BuiltDll(), true), 5u);
  EXPECT_EQ(Value(HKEY_CLASSES_ROOT, L"CLSID\\" + kRecStore + L"\\InprocServer32"), BuiltDll().wstring());
  // Still the id that registering put there: kForeign must not come back while the rest stays
  // registered.
  EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, kTapSlot), L"{873664b9-5708-4537-bff5-47253ebe71b0}");
  EXPECT_TRUE(Value(HKEY_CLASSES_ROOT, L"recfile\\ShellEx\\PropertyHandler")) << "not even the first class went";
  EXPECT_TRUE(Value(HKEY_CLASSES_ROOT, kAssociations, L"FullDetails"));

  PSECURITY_DESCRIPTOR open = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;CI;KA;;;WD)", SDDL_REVISION_1, &open, nullptr));
  ASSERT_EQ(RegSetKeySecurity(handlers, DACL_SECURITY_INFORMATION, open), ERROR_SUCCESS);
  LocalFree(open);
  RegCloseKey(handlers);
  // The same command as before, now with full access. The failed try must have kept the remembered
  // handler, since .tap gets kForeign back; .rec had no earlier value, so its whole key goes.
  ASSERT_EQ(Regsvr32(BuiltDll(), true), 0u);
  EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, kTapSlot), kForeign);
  EXPECT_FALSE(HasKey(HKEY_LOCAL_MACHINE, kRecSlot));
  EXPECT_FALSE(HasKey(HKEY_CLASSES_ROOT, kAssociations));
}

// A slot that another program took after us and locked is none of ours:
// neither giving back the later receivers' slot nor unregistering fails on it.
TEST(Foreign, ASlotRetakenAndLockedIsNoReasonToFail) {
  Clean();
  ASSERT_EQ(Regsvr32(BuiltDll()), 0u);
  // With /n, regsvr32 skips DllRegisterServer, and /i passes the text after the colon to
  // DllInstall, so this is a step on top of the plain registration.
  ASSERT_EQ(Regsvr32(BuiltDll(), false, L"/n /i:later-receivers"), 0u);
  // The value goes in before the lock, because afterwards the key could not be opened for writing.
  SetRaw(HKEY_LOCAL_MACHINE, kRecSlot, nullptr, Text(kForeign));
  HKEY slot = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRecSlot.c_str(), 0, WRITE_DAC, &slot), ERROR_SUCCESS);
  PSECURITY_DESCRIPTOR readOnly = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;KR;;;WD)", SDDL_REVISION_1, &readOnly,
                                                                   nullptr));
  ASSERT_EQ(RegSetKeySecurity(slot, DACL_SECURITY_INFORMATION, readOnly), ERROR_SUCCESS);
  LocalFree(readOnly);
  RegCloseKey(slot);
  // Both ways of undoing must see that the slot no longer holds our id and leave it alone. Trying
  // to write it would be refused and turn the exit code nonzero.
  EXPECT_EQ(Regsvr32(BuiltDll(), true, L"/n /i:later-receivers"), 0u);
  EXPECT_EQ(Regsvr32(BuiltDll(), true), 0u);
  EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, kRecSlot), kForeign);
  EXPECT_FALSE(HasKey(HKEY_CLASSES_ROOT, L"CLSID\\" + kRecStore));
}

// On 64-bit Windows the other build registers its classes in the other
// registry view; while it is there, the lists and KindMap that both share
// stay.
TEST(Foreign, TheOtherBuildKeepsWhatBothShare) {
  // The view this process does not see by default: a 64-bit test asks for the 32-bit one, and the
  // reverse.
  const REGSAM otherView = sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
  BOOL wow64 = FALSE;
  IsWow64Process(GetCurrentProcess(), &wow64);
  // A 32-bit process outside WOW64 runs on 32-bit Windows. wow64 starts as FALSE, so a failed
  // query skips a 32-bit test as well.
  if (sizeof(void*) == 4 && !wow64) GTEST_SKIP() << "a 32-bit Windows has one view";
  Clean();
  ASSERT_EQ(Regsvr32(BuiltDll()), 0u);
  // This one class key stands for the whole other build. CLSID is kept per view, so the key does
  // not show in ours and the HasKey check below sees only our own class.
  SetRaw(HKEY_CLASSES_ROOT, L"CLSID\\" + kRecStore, nullptr, Text(L"Recording property store"), otherView);
  ASSERT_EQ(Regsvr32(BuiltDll(), true), 0u);
  EXPECT_TRUE(Value(HKEY_CLASSES_ROOT, kAssociations, L"FullDetails"));
  EXPECT_TRUE(Value(HKEY_CLASSES_ROOT, L"recfile", L"FullDetails"));
  EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, kKindMap, L".rec"), L"recordedtv");
  EXPECT_FALSE(HasKey(HKEY_CLASSES_ROOT, L"CLSID\\" + kRecStore)) << "our own class went";
  // Only the shared entries wait for the other build; the slot goes with our class.
  EXPECT_FALSE(HasKey(HKEY_LOCAL_MACHINE, kRecSlot));
}

}  // namespace
}  // namespace mw
