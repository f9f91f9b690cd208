/*
 * Drives registration and unregistration against an in-memory registry, where foreign values and
 * failing calls can be planted at will. A test seeds a MemoryRegistry with Put, may plant an error
 * with Fail, runs UpdateRegistry, mostly through Register, and reads the result back by value or
 * as a text dump. Each test, and each round of a looping test, builds its own registry, so nothing
 * carries over. Dumps kept for comparison are taken after the seeding and before the step under
 * test. The main concern is ownership: unregistering removes or restores what registration wrote
 * and leaves alone what another program put there.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "handler/tests/com_test.h"
#include "kinds/all_kinds.h"
#include "module/server.h"
#include "module/tests/memory_registry.h"

namespace mw {
namespace {

using test::MemoryRegistry;
using Call = MemoryRegistry::Call;

const wchar_t* const kApproved = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
const wchar_t* const kRecClsid = L"{90af4de3-f962-42d8-938b-f614f01060bb}";
// Registration keeps its records, such as WroteLists, as values of this key. The same GUID appears
// in lower case where the slot's value is checked; here it is part of a key name, and the registry
// ignores case in those.
const wchar_t* const kRecStoreKey = L"CLSID\\{6D010D7A-E344-4DF1-84BE-BA7E651476D8}";
const wchar_t* const kHandlers = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\PropertySystem\\PropertyHandlers";
// The slot is the key whose default value names the class that handles .rec files.
const std::wstring kSlot = std::wstring(kHandlers) + L"\\.rec";
const wchar_t* const kAssociations = L"SystemFileAssociations\\.rec";
const wchar_t* const kKindMap = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\KindMap";
const wchar_t* const kForeignClass = L"{11111111-2222-3333-4444-555555555555}";

// Widens each char on its own, without a code page, so it is right for ASCII text only.
std::wstring Wide(const char* text) { return std::wstring(text, text + std::strlen(text)); }

// The lines of a dump that lie at or below `path`.
std::wstring DumpBelow(const MemoryRegistry& registry, RootKey root, const std::wstring& path) {
  // Each line of a dump starts with a backslash, so the prefix gets one too. Comparing only the
  // beginning of a line catches the key itself, its values (`\key : name = data`) and its subkeys.
  const std::wstring all = registry.Dump(root), prefix = L"\\" + path;
  std::wstring out;
  // Relies on every line ending in a newline. Without one, find would give npos, and npos + 1
  // wraps to 0, which would start the loop over.
  for (std::size_t start = 0; start < all.size();) {
    const std::size_t end = all.find(L'\n', start);
    const std::wstring line = all.substr(start, end - start);
    if (line.compare(0, prefix.size(), prefix) == 0) out += line + L"\n";
    start = end + 1;
  }
  return out;
}

// Takes the registry's type number and the raw bytes, so that a test can store what StringValue
// cannot: 3 is REG_BINARY, 4 is REG_DWORD and 7 is REG_MULTI_SZ.
RegistryValue Typed(std::uint32_t type, std::vector<std::uint8_t> data) { return {type, std::move(data)}; }

// The recording's own list of `name`, as registration writes it.
std::wstring RecList(const char* name) {
  // A name that is not in the list gives an empty string, so a misspelt name shows up only as a
  // failed comparison.
  for (const ViewList& list : RecKind::kShellViews.lists) {
    if (std::strcmp(list.name, name) == 0) return Wide(list.value);
  }
  return {};
}

// The server's own scripts, from the resources linked into this test.
class Registration : public test::ComTest {};

// The planted error hits the write of the value named after the class, which belongs to the
// Approved list under HKLM. By then the HKCR block of the same script is complete, and the test
// shows that it is not rolled back.
TEST_F(Registration, AMachineWideFailureStopsTheLaterScripts) {
  MemoryRegistry registry;
  registry.Fail(Call::SetString, kRecClsid, kRegistryAccessDenied);
  // 0x80070005 is Win32 error 5, access denied, wrapped as an HRESULT.
  EXPECT_EQ(UpdateRegistry(registry, GetModuleHandleW(nullptr), true, true), static_cast<HRESULT>(0x80070005));
  EXPECT_EQ(registry.Value(RootKey::ClassesRoot, L".rec", L""), L"recfile") << "the HKCR block stays";
  EXPECT_TRUE(registry.HasKey(RootKey::ClassesRoot, std::wstring(L"CLSID\\") + kRecClsid + L"\\InprocServer32"));
  EXPECT_FALSE(registry.Value(RootKey::LocalMachine, kApproved, kRecClsid).has_value());
  EXPECT_FALSE(registry.HasKey(RootKey::ClassesRoot, L".tap")) << "the later scripts did not run";
  EXPECT_FALSE(registry.HasKey(RootKey::ClassesRoot, L".tfp"));
}

TEST_F(Registration, RegistersAndUnregistersAllThree) {
  MemoryRegistry registry;
  ASSERT_EQ(UpdateRegistry(registry, GetModuleHandleW(nullptr), true, true), S_OK);
  wchar_t path[MAX_PATH];
  // A null module means the running executable, the same module whose handle was passed to
  // UpdateRegistry, so this is the path registration must have written.
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  EXPECT_EQ(registry.Value(RootKey::ClassesRoot, std::wstring(L"CLSID\\") + kRecClsid + L"\\InprocServer32", L""), path);
  EXPECT_EQ(registry.Value(RootKey::LocalMachine, kApproved, L"{4355E485-9E6B-49f5-9E47-BFEE72C39301}"),
            L"TFP file metadata handler");
  // The whole of HKCR is compared afterwards, so a key left behind by mistake fails the test just
  // as a missing one does.
  ASSERT_EQ(UpdateRegistry(registry, GetModuleHandleW(nullptr), false, true), S_OK);
  // The extensions, the ProgIDs with their names and empty ShellEx keys, and
  // the CLSID and SystemFileAssociations keys themselves stay.
  EXPECT_EQ(registry.Dump(RootKey::ClassesRoot),
            L"\\.rec\n\\.rec : @ = recfile\n\\.tap\n\\.tap : @ = tapfile\n\\.tfp\n\\.tfp : @ = tfpfile\n\\CLSID\n"
            L"\\recfile\n\\recfile : @ = Topfield Recording\n\\recfile\\ShellEx\n\\SystemFileAssociations\n"
            L"\\tapfile\n\\tapfile : @ = Topfield Application\n\\tapfile\\ShellEx\n"
            L"\\tfpfile\n\\tfpfile : @ = Topfield Firmware Patch\n\\tfpfile\\ShellEx\n");
  EXPECT_FALSE(registry.Value(RootKey::LocalMachine, kApproved, kRecClsid).has_value());
}

HRESULT Register(MemoryRegistry& registry, bool doRegister) {
  return UpdateRegistry(registry, GetModuleHandleW(nullptr), doRegister, true);
}

TEST_F(Registration, AnotherProgramsListsComeBackAndAListLikeOursStays) {
  MemoryRegistry registry;
  // Another program's lists: a text, a value of another type, one that
  // happens to equal ours, and one on the file type.
  registry.Put(RootKey::ClassesRoot, kAssociations, L"FullDetails", StringValue(L"prop:System.Foreign"));
  // The bytes are a little-endian DWORD of 7. A list of another type has to come back with its
  // type and data, not as text.
  registry.Put(RootKey::ClassesRoot, kAssociations, L"InfoTip", Typed(4, {7, 0, 0, 0}));
  // Equal to what registration writes, so its text alone cannot tell whose it is. It must still be
  // there after unregistering.
  registry.Put(RootKey::ClassesRoot, kAssociations, L"PreviewTitle", StringValue(RecList("PreviewTitle")));
  registry.Put(RootKey::ClassesRoot, kAssociations, L"Other", StringValue(L"kept"));
  registry.Put(RootKey::ClassesRoot, L"recfile", L"ExtendedTileInfo", StringValue(L"prop:System.Size"));
  const std::wstring before = DumpBelow(registry, RootKey::ClassesRoot, kAssociations);
  ASSERT_EQ(Register(registry, true), S_OK);
  EXPECT_EQ(registry.Value(RootKey::ClassesRoot, kAssociations, L"FullDetails"), RecList("FullDetails"));
  EXPECT_EQ(registry.Value(RootKey::ClassesRoot, kAssociations, L"InfoTip"), RecList("InfoTip"));
  EXPECT_EQ(registry.Value(RootKey::ClassesRoot, L"recfile", L"ExtendedTileInfo"), RecList("ExtendedTileInfo"));
  // The second run finds our own lists in place. If it recorded those as the replaced ones,
  // `prop:System.Foreign` would be lost and the comparison with `before` would fail.
  ASSERT_EQ(Register(registry, true), S_OK) << "registering again, as an upgrade does, keeps what it replaced";
  ASSERT_EQ(Register(registry, false), S_OK);
  EXPECT_EQ(DumpBelow(registry, RootKey::ClassesRoot, kAssociations), before);
  EXPECT_EQ(registry.Value(RootKey::ClassesRoot, L"recfile", L"ExtendedTileInfo"), L"prop:System.Size");
  // Every key opened during the three runs must have been closed again.
  EXPECT_EQ(registry.OpenKeys(), 0u);
}

TEST_F(Registration, AListChangedSinceIsLeftAsItIs) {
  MemoryRegistry registry;
  ASSERT_EQ(Register(registry, true), S_OK);
  // The list no longer holds what registration wrote, so unregistering must treat it as somebody
  // else's. The key then survives with this one value, while the other lists go.
  registry.Put(RootKey::ClassesRoot, kAssociations, L"TileInfo", StringValue(L"prop:System.Later"));
  ASSERT_EQ(Register(registry, false), S_OK);
  EXPECT_EQ(DumpBelow(registry, RootKey::ClassesRoot, kAssociations),
            std::wstring(L"\\") + kAssociations + L"\n\\" + kAssociations + L" : TileInfo = prop:System.Later\n");
}

TEST_F(Registration, ListsWrittenByAVersionThatKeptNoRecordAreTakenBack) {
  MemoryRegistry registry;
  ASSERT_EQ(Register(registry, true), S_OK);
  RegistryKey key = 0;
  ASSERT_EQ(registry.Open(registry.Root(RootKey::ClassesRoot), kRecStoreKey, KeyAccess::ReadWrite, key), kRegistrySuccess);
  // Removing the records imitates an installation that wrote the lists without noting them.
  registry.DeleteValue(key, L"WroteLists");
  for (const wchar_t* place : {L"SystemFileAssociations.", L"FileType."}) {
    // The names come out as, for example, `WroteList.SystemFileAssociations.InfoTip` and
    // `WroteList.FileType.InfoTip`. The parentheses make a wstring first, since two wide literals
    // or pointers cannot be added.
    for (const ViewList& list : RecKind::kShellViews.lists) registry.DeleteValue(key, L"WroteList." + (place + Wide(list.name)));
  }
  registry.Close(key);
  // With no record to go by, a list that still equals ours counts as ours and is removed.
  ASSERT_EQ(Register(registry, false), S_OK);
  EXPECT_FALSE(registry.HasKey(RootKey::ClassesRoot, kAssociations));
  EXPECT_FALSE(registry.Value(RootKey::ClassesRoot, L"recfile", L"ExtendedTileInfo"));
}

// What another program left in the slot comes back as it was, whatever it
// is, but for a class that is no longer registered.
TEST_F(Registration, TheSlotGetsBackWhatItHeld) {
  // One state of the slot before registration. `classRegistered` decides whether kForeignClass has
  // a CLSID key, which is the condition for a handler to get the slot back.
  struct Case {
    const char* what;
    std::vector<std::pair<std::wstring, RegistryValue>> values;  // in the slot before
    bool classRegistered;
    const wchar_t* after;  // the slot's dump afterwards; null: as before
  };
  // Far longer than a buffer of MAX_PATH characters could hold, so a shortened copy would show in
  // the dump.
  const std::wstring longText(2000, L'x');
  // The data is raw: the multi-string is UTF-16 of 2 bytes a character, "a", a null, "b" and two
  // nulls, 10 bytes in all. A null `after` expects the slot as it was, while an empty one expects
  // no line at all, so even the key must be gone.
  const Case cases[] = {
      {"a handler", {{L"", StringValue(kForeignClass)}}, true, nullptr},
      {"a DWORD", {{L"", Typed(4, {1, 2, 3, 4})}}, false, nullptr},
      {"binary", {{L"", Typed(3, {0xde, 0xad})}}, false, nullptr},
      {"a multi-string", {{L"", Typed(7, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0})}}, false, nullptr},
      {"a text of 2000 characters", {{L"", StringValue(longText)}}, false, nullptr},
      {"a named value beside a handler", {{L"", StringValue(kForeignClass)}, {L"Note", StringValue(L"n")}}, true,
       nullptr},
      {"a named value alone", {{L"Note", StringValue(L"n")}}, false, nullptr},
      {"a handler whose class went", {{L"", StringValue(kForeignClass)}}, false, L""},
      {"a named value beside a handler whose class went",
       {{L"", StringValue(kForeignClass)}, {L"Note", StringValue(L"n")}},
       false,
       L"\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\PropertySystem\\PropertyHandlers\\.rec\n"
       L"\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\PropertySystem\\PropertyHandlers\\.rec : Note = n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryRegistry registry;
    for (const auto& [name, value] : c.values) registry.Put(RootKey::LocalMachine, kSlot, name, value);
    if (c.classRegistered) registry.Put(RootKey::ClassesRoot, std::wstring(L"CLSID\\") + kForeignClass, L"", StringValue(L"x"));
    const std::wstring before = DumpBelow(registry, RootKey::LocalMachine, kSlot);
    ASSERT_EQ(Register(registry, true), S_OK);
    EXPECT_EQ(registry.Value(RootKey::LocalMachine, kSlot, L""), L"{6d010d7a-e344-4df1-84be-ba7e651476d8}");
    // The slot now names our own class. Remembering that as the earlier content would overwrite
    // the record of the foreign one.
    ASSERT_EQ(Register(registry, true), S_OK);
    ASSERT_EQ(Register(registry, false), S_OK);
    EXPECT_EQ(DumpBelow(registry, RootKey::LocalMachine, kSlot), c.after ? c.after : before);
  }
}

// A key that cannot be written stops unregistering before anything changes,
// so that nothing registration remembered is lost; what is not ours is no
// reason to fail.
TEST_F(Registration, AKeyThatCannotBeWrittenChangesNothing) {
  for (const std::wstring& locked : {kSlot, std::wstring(kHandlers), std::wstring(kAssociations), std::wstring(kKindMap)}) {
    // The paths are plain ASCII, so narrowing them character by character loses nothing.
    SCOPED_TRACE(std::string(locked.begin(), locked.end()));
    MemoryRegistry registry;
    // A foreign handler for the slot of .tap, and none for that of .rec,
    // which unregistering then deletes.
    registry.Put(RootKey::LocalMachine, std::wstring(kHandlers) + L"\\.tap", L"", StringValue(kForeignClass));
    // Without this key the foreign handler would count as gone and would not get the slot of .tap
    // back.
    registry.Put(RootKey::ClassesRoot, std::wstring(L"CLSID\\") + kForeignClass, L"", StringValue(L"x"));
    ASSERT_EQ(Register(registry, true), S_OK);
    const std::wstring root = registry.Dump(RootKey::ClassesRoot), machine = registry.Dump(RootKey::LocalMachine);
    // Planted only after registering, and for read-write opens alone, so that unregistering can
    // still read the key.
    registry.Fail(Call::Open, locked, kRegistryAccessDenied, KeyAccess::ReadWrite);
    EXPECT_EQ(Register(registry, false), static_cast<HRESULT>(0x80070005));
    EXPECT_EQ(registry.Dump(RootKey::ClassesRoot), root);
    EXPECT_EQ(registry.Dump(RootKey::LocalMachine), machine);
    // Takes the place of the failure above and matches no key, which amounts to clearing it. The
    // retry must then do the complete job, proof that the records outlived the failed attempt.
    registry.Fail(Call::Open, L"nothing by this name", kRegistryAccessDenied);
    ASSERT_EQ(Register(registry, false), S_OK);
    EXPECT_EQ(registry.Value(RootKey::LocalMachine, std::wstring(kHandlers) + L"\\.tap", L""), kForeignClass);
    EXPECT_FALSE(registry.HasKey(RootKey::LocalMachine, kSlot));
    EXPECT_FALSE(registry.HasKey(RootKey::ClassesRoot, kAssociations));
    EXPECT_FALSE(registry.Value(RootKey::LocalMachine, kKindMap, L".rec"));
  }
}

TEST_F(Registration, ASlotRetakenAndLockedByAnotherProgramIsNoReasonToFail) {
  MemoryRegistry registry;
  ASSERT_EQ(Register(registry, true), S_OK);
  ASSERT_EQ(InstallOption(registry, L"later-receivers", true), S_OK);
  registry.Put(RootKey::LocalMachine, kSlot, L"", StringValue(kForeignClass));
  // Reading stays possible, so the slot can be seen to name another class, and there is then no
  // need to write to it.
  registry.Fail(Call::Open, kSlot, kRegistryAccessDenied, KeyAccess::ReadWrite);
  EXPECT_EQ(InstallOption(registry, L"later-receivers", false), S_OK);
  EXPECT_EQ(Register(registry, false), S_OK);
  EXPECT_EQ(registry.Value(RootKey::LocalMachine, kSlot, L""), kForeignClass);
}

// The lists on HKCR and KindMap serve both builds: they stay until the
// last one goes, in either order.
TEST_F(Registration, BothBuildsShareTheListsAndTheKind) {
  // `last` is the view that unregisters last. With 0, view 1 goes first and the shared lists must
  // stay until view 0 follows; with 1 it is the other way round.
  for (const int last : {0, 1}) {
    SCOPED_TRACE(last);
    MemoryRegistry registry;
    registry.Put(RootKey::ClassesRoot, kAssociations, L"FullDetails", StringValue(L"prop:System.Foreign"));
    registry.UseView(0);
    ASSERT_EQ(Register(registry, true), S_OK);
    registry.UseView(1);
    // This build finds the lists of the first one already in place. The foreign FullDetails must
    // still be what comes back in the end.
    ASSERT_EQ(Register(registry, true), S_OK);
    EXPECT_EQ(registry.Value(RootKey::LocalMachine, L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\"
                             L"PropertySystem\\PropertyHandlers\\.rec", L""),
              L"{6d010d7a-e344-4df1-84be-ba7e651476d8}")
        << "each build has a slot of its own";
    registry.UseView(1 - last);
    ASSERT_EQ(Register(registry, false), S_OK);
    EXPECT_EQ(registry.Value(RootKey::ClassesRoot, kAssociations, L"FullDetails"), RecList("FullDetails"));
    EXPECT_EQ(registry.Value(RootKey::ClassesRoot, L"recfile", L"FullDetails"), RecList("FullDetails"));
    EXPECT_EQ(registry.Value(RootKey::LocalMachine, kKindMap, L".rec"), L"recordedtv");
    registry.UseView(last);
    ASSERT_EQ(Register(registry, false), S_OK);
    EXPECT_EQ(registry.Value(RootKey::ClassesRoot, kAssociations, L"FullDetails"), L"prop:System.Foreign");
    // InfoTip had no value before registration, so it is removed rather than restored.
    EXPECT_FALSE(registry.Value(RootKey::ClassesRoot, kAssociations, L"InfoTip"));
    EXPECT_FALSE(registry.Value(RootKey::LocalMachine, kKindMap, L".rec"));
    EXPECT_FALSE(registry.HasKey(RootKey::LocalMachine, kSlot));
  }
}

}  // namespace
}  // namespace mw
