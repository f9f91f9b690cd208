// Registration end to end: Wine's own regsvr32 on the built DLL, the registry
// read back with the Win32 API. Each suite runs in a Wine prefix of its own.

#include <windows.h>

#include <sddl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kinds/all_kinds.h"
#include "module/tests/processes.h"
#include "module/tests/registry_values.h"
#include "platform/tests/test_files.h"

namespace mw {
namespace {

using test::BuiltDll;
using test::Dword;
using test::Regsvr32;
using test::Value;

const std::wstring kApproved = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";

// Any failure to open counts as absent, so a key that exists but denies reading gives false as
// well.
bool HasKey(HKEY root, const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

DWORD Subkeys(HKEY root, const std::wstring& path) {
  HKEY key = nullptr;
  // The count for a key that cannot be opened is the largest DWORD, so a comparison with 0 also
  // proves that the key exists.
  DWORD count = ~0u;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return count;
  RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr);
  RegCloseKey(key);
  return count;
}

// Every key and value below `path`, one a line.
void Dump(HKEY root, const std::wstring& path, std::wstring& out) {
  // Writes the values of a key first and then descends into its subkeys. A key that cannot be
  // opened adds nothing to the text.
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    // Has to be set anew for each value: the call takes the size of the buffer in it and returns
    // the length of the name.
    DWORD length = 256;
    if (RegEnumValueW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    // Where no text can be read, a question mark stands for the data, so the name still counts in
    // a comparison.
    out += path + L" : " + name + L" = " + Value(root, path, name).value_or(L"?") + L"\n";
  }
  // The key stays open during the recursion, because the enumeration goes on with the next index
  // afterwards.
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD length = 256;
    if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    Dump(root, path + L"\\" + name, out);
  }
  RegCloseKey(key);
}

// The entries one script is expected to leave. The texts are compared exactly, so `clsid` must
// keep the case the script uses, and the third class does mix upper and lower case.
struct Class {
  const wchar_t* clsid;  // as the script writes it
  const wchar_t* description;
  const wchar_t* extension;
  const wchar_t* progId;
  const wchar_t* typeName;
  const wchar_t* columns[5];  // FullDetails, Details, InfoTip, TileInfo, PreviewDetails
};

// The tests pick entries by index, 0 for .rec and 1 for .tap, so the order matters.
const Class kClasses[] = {
    {L"{90af4de3-f962-42d8-938b-f614f01060bb}", L"Rec file metadata handler", L".rec", L"recfile",
     L"Topfield Recording",
     {L"prop:Name;Type;DocAuthor;DocTitle;DocSubject;DocComments;Size;Duration;BitRate",
      L"prop:Name;Type;DocAuthor;DocTitle;DocSubject;DocComments;Size",
      L"prop:Type;DocAuthor;DocTitle;DocSubject;DocComments;Size;Duration", L"prop:Type;DocTitle;Size",
      L"prop:DocAuthor;DocTitle;DocSubject;DocComments;Size;Duration"}},
    {L"{4771ce51-9590-4373-85df-7c7367bb8611}", L"TAP file metadata handler", L".tap", L"tapfile",
     L"Topfield Application",
     {L"prop:Name;Type;DocTitle;DocSubject;DocAuthor;DocComments;Size",
      L"prop:Name;Type;DocTitle;DocSubject;DocAuthor;DocComments", L"prop:Type;DocTitle;DocSubject;DocAuthor;DocComments",
      L"prop:Type;DocTitle", L"prop:DocTitle;DocSubject;DocAuthor;DocComments"}},
    {L"{4355E485-9E6B-49f5-9E47-BFEE72C39301}", L"TFP file metadata handler", L".tfp", L"tfpfile",
     L"Topfield Firmware Patch",
     {L"prop:Name;Type;DocTitle;DocSubject;DocAuthor", L"prop:Name;Type;DocTitle;DocSubject;DocAuthor",
      L"prop:Type;DocTitle;DocSubject;DocComments;DocAuthor", L"prop:Type;DocTitle",
      L"prop:DocTitle;DocSubject;DocComments;DocAuthor"}},
};

// In the order of Class::columns, since ExpectViewLists pairs the two by index. A change to one
// needs the same change in the other.
const wchar_t* const kColumnNames[] = {L"FullDetails", L"Details", L"InfoTip", L"TileInfo", L"PreviewDetails"};

// The property stores, found by the property system of Windows Vista and later.
struct Store {
  const wchar_t* clsid;  // as the script writes it
  const wchar_t* description;
  const wchar_t* extension;
};

const Store kStores[] = {
    {L"{6d010d7a-e344-4df1-84be-ba7e651476d8}", L"Recording property store", L".rec"},
    {L"{873664b9-5708-4537-bff5-47253ebe71b0}", L"Application property store", L".tap"},
    {L"{df98a009-8f2d-4e85-97f9-8a7740c792f9}", L"Firmware patch property store", L".tfp"},
};

const std::wstring kPropertyHandlers =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\PropertySystem\\PropertyHandlers";

// The registry view of this process's own bitness, and the other one.
constexpr REGSAM kOwnView = sizeof(void*) == 8 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
// In a 64-bit build, where a pointer has 8 bytes, this is the 32-bit view, and in a 32-bit build
// it is the 64-bit one.
constexpr REGSAM kOtherView = sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;

// Reads the default value of a key in one registry view. The result is empty when the key or value
// is missing, when the value is not a REG_SZ, and when it does not fit the buffer of 1024
// characters.
std::optional<std::wstring> ViewValue(REGSAM view, HKEY root, const std::wstring& path) {
  HKEY key = nullptr;
  // The view is chosen here, when the key is opened; the read below goes through this handle and
  // needs no flag of its own.
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return std::nullopt;
  wchar_t buffer[1024];
  DWORD bytes = sizeof buffer;
  // RegGetValueW makes sure that the string ends in a null, which the conversion of the buffer
  // below depends on.
  const LONG error = RegGetValueW(key, nullptr, nullptr, RRF_RT_REG_SZ, nullptr, buffer, &bytes);
  RegCloseKey(key);
  if (error != ERROR_SUCCESS) return std::nullopt;
  return std::wstring(buffer);
}

std::wstring StoreKey(const Store& s) { return std::wstring(L"CLSID\\") + s.clsid; }
std::wstring HandlerKey(const Store& s) { return kPropertyHandlers + L"\\" + s.extension; }

std::wstring ClsidKey(const Class& c) { return std::wstring(L"CLSID\\") + c.clsid; }

// Widens char by char, which suits the ASCII names and lists the kinds declare.
std::wstring Wide(const char* text) { return std::wstring(text, text + std::strlen(text)); }

// Windows XP reads no canonical property names; the prefix tells which
// Windows Wine plays.
bool OnWindowsXp() {
  OSVERSIONINFOW version{};
  // GetVersionExW fails unless the size is filled in beforehand.
  version.dwOSVersionInfoSize = sizeof version;
  // Windows XP has major version 5 and Vista has 6. Should the call fail, the result is false and
  // the checks expect the lists of Vista.
  return GetVersionExW(&version) && version.dwMajorVersion < 6;
}

const std::wstring kKindMap = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\KindMap";

// The lists of Explorer's views, as each kind declares them: on
// SystemFileAssociations\.ext always, on the file type from Vista on, where
// they take the place of Windows XP's lists of the same names.
void ExpectViewLists() {
  const bool xp = OnWindowsXp();
  // Runs the lambda once for each kind, with the kind as its template argument, so the
  // declarations themselves supply the expected lists.
  AllKinds::ForEach([&]<class Kind>() {
    const auto& views = Kind::kShellViews;
    SCOPED_TRACE(views.progId);
    // The XP lists of the classes the table above knows; another kind's
    // stay as its declaration wrote them, which the Kinds suite reads.
    const Class* set = nullptr;
    // The ProgID links a kind to its row in the table. `set` stays null for a kind that has none.
    for (const Class& c : kClasses) {
      if (Wide(views.progId) == c.progId) set = &c;
    }
    for (const ViewList& list : views.lists) {
      SCOPED_TRACE(list.name);
      EXPECT_EQ(Value(HKEY_CLASSES_ROOT, L"SystemFileAssociations\\" + Wide(Kind::kExtension), Wide(list.name).c_str()),
                Wide(list.value));
      // From Vista on, the file type is expected to carry the kind's own list. On Windows XP the
      // starting point is that the value is absent.
      std::optional<std::wstring> onType = xp ? std::nullopt : std::optional(Wide(list.value));
      for (int i = 0; i < 5; ++i) {
        // On Windows XP the five names of the table have lists of their own: InfoTip of recfile is
        // columns[2], beginning with `prop:Type;DocAuthor`. A name outside the five keeps the
        // empty expectation, so the value must not exist.
        if (xp && Wide(list.name) == kColumnNames[i]) onType = set ? std::optional(set->columns[i]) : std::nullopt;
      }
      // For a kind outside the table there is no expectation for Windows XP's file type, so only
      // its SystemFileAssociations list has been checked.
      if (xp && set == nullptr) continue;
      EXPECT_EQ(Value(HKEY_CLASSES_ROOT, Wide(views.progId), Wide(list.name).c_str()), onType);
    }
  });
  // Details is no view of Vista's: Windows XP's list stays.
  for (const Class& c : kClasses) EXPECT_EQ(Value(HKEY_CLASSES_ROOT, c.progId, L"Details"), c.columns[1]);
}

// Checks the classes, the view lists, the property stores and the kind against the tables. `dll`
// has to match the registered path exactly, so a test that registers a copy passes the path of
// that copy.
void ExpectRegistered(const std::filesystem::path& dll) {
  for (const Class& c : kClasses) {
    SCOPED_TRACE(c.progId);
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, ClsidKey(c)), c.description);
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, ClsidKey(c) + L"\\InprocServer32"), dll.wstring());
    // The shell extension classes are registered as Apartment and the property stores further down
    // as Both, so the two groups cannot share one check.
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, ClsidKey(c) + L"\\InprocServer32", L"ThreadingModel"), L"Apartment");
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, c.extension), c.progId);
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, c.progId), c.typeName);
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, std::wstring(c.progId) + L"\\ShellEx\\PropertyHandler"), c.clsid);
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, kApproved, c.clsid), c.description);
  }
  ExpectViewLists();
  for (const Store& s : kStores) {
    SCOPED_TRACE(s.extension);
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, StoreKey(s)), s.description);
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, StoreKey(s) + L"\\InprocServer32"), dll.wstring());
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, StoreKey(s) + L"\\InprocServer32", L"ThreadingModel"), L"Both");
    // The view is named explicitly here, so the check does not depend on which view a plain open
    // would choose.
    EXPECT_EQ(ViewValue(kOwnView, HKEY_LOCAL_MACHINE, HandlerKey(s)), s.clsid) << "in the view of the DLL's bitness";
    EXPECT_EQ(ViewValue(kOwnView, HKEY_CLASSES_ROOT, StoreKey(s) + L"\\InprocServer32"), dll.wstring());
    EXPECT_EQ(Dword(HKEY_CLASSES_ROOT, StoreKey(s), L"EnableShareDenyNone"), 1u);
  }
  EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, kKindMap, L".rec"), L"recordedtv");
}

// The counterpart of ExpectRegistered. It checks what has to be gone and also what has to stay, as
// an unregistration that removes too much is just as wrong.
void ExpectUnregistered() {
  for (const Class& c : kClasses) {
    SCOPED_TRACE(c.progId);
    EXPECT_FALSE(HasKey(HKEY_CLASSES_ROOT, ClsidKey(c)));
    EXPECT_FALSE(HasKey(HKEY_CLASSES_ROOT, std::wstring(c.progId) + L"\\ShellEx\\PropertyHandler"));
    for (const wchar_t* column : kColumnNames) EXPECT_FALSE(Value(HKEY_CLASSES_ROOT, c.progId, column)) << column;
    EXPECT_FALSE(HasKey(HKEY_CLASSES_ROOT, std::wstring(L"SystemFileAssociations\\") + c.extension));
    EXPECT_FALSE(Value(HKEY_LOCAL_MACHINE, kApproved, c.clsid));
    // What stays: the extension, the ProgID with its name, its empty ShellEx.
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, c.extension), c.progId);
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, c.progId), c.typeName);
    // Zero means that the ShellEx key is there and empty; a missing key would give the largest
    // DWORD instead.
    EXPECT_EQ(Subkeys(HKEY_CLASSES_ROOT, std::wstring(c.progId) + L"\\ShellEx"), 0u);
  }
  for (const Store& s : kStores) {
    SCOPED_TRACE(s.extension);
    EXPECT_FALSE(HasKey(HKEY_CLASSES_ROOT, StoreKey(s)));
    EXPECT_FALSE(HasKey(HKEY_LOCAL_MACHINE, HandlerKey(s)));
  }
  // Goes through all lists the kinds declare for the file type, including names that are not among
  // the five columns checked above.
  AllKinds::ForEach([&]<class Kind>() {
    for (const ViewList& list : Kind::kShellViews.lists) {
      EXPECT_FALSE(Value(HKEY_CLASSES_ROOT, Wide(Kind::kShellViews.progId), Wide(list.name).c_str())) << list.name;
    }
  });
  EXPECT_FALSE(Value(HKEY_LOCAL_MACHINE, kKindMap, L".rec"));
}

// Regsvr32 returns the exit code of the program, 0 for success. The tests of a suite share one
// prefix and no fixture resets it in between, so this suite's tests each register first and do not
// count on what an earlier one left.
TEST(Register, WritesEveryEntryOfTheThreeClasses) {
  ASSERT_EQ(Regsvr32(BuiltDll()), 0u);
  ExpectRegistered(BuiltDll());
}

TEST(Register, TwiceLeavesTheSameEntries) {
  ASSERT_EQ(Regsvr32(BuiltDll()), 0u);
  // Collects the classes' keys with everything below them, and the Approved list, so that an entry
  // added, lost or changed by the second run shows up as a difference in the text.
  auto everything = [] {
    std::wstring text;
    for (const Class& c : kClasses) {
      Dump(HKEY_CLASSES_ROOT, ClsidKey(c), text);
      Dump(HKEY_CLASSES_ROOT, c.extension, text);
      Dump(HKEY_CLASSES_ROOT, c.progId, text);
    }
    Dump(HKEY_LOCAL_MACHINE, kApproved, text);
    return text;
  };
  const std::wstring before = everything();
  ASSERT_EQ(Regsvr32(BuiltDll()), 0u);
  EXPECT_EQ(everything(), before);
}

TEST(Register, WritesTheStoresOnlyInTheViewOfItsBitness) {
  ASSERT_EQ(Regsvr32(BuiltDll()), 0u);
  BOOL wow64 = FALSE;
  IsWow64Process(GetCurrentProcess(), &wow64);
  // A 64-bit process always has two views. A 32-bit one has them only under WOW64, that is, on a
  // 64-bit Windows. With a single view the other flag would lead to the very entries that were
  // just written, and the checks below would fail.
  const bool twoViews = sizeof(void*) == 8 || wow64;
  if (!twoViews) GTEST_SKIP() << "a 32-bit Windows has one view";
  for (const Store& s : kStores) {
    SCOPED_TRACE(s.extension);
    EXPECT_EQ(ViewValue(kOtherView, HKEY_LOCAL_MACHINE, HandlerKey(s)), std::nullopt);
    EXPECT_EQ(ViewValue(kOtherView, HKEY_CLASSES_ROOT, StoreKey(s) + L"\\InprocServer32"), std::nullopt);
  }
}

TEST(TakeOver, AnExtensionOfAnotherProgIdIsTakenAndNotGivenBack) {
  // RegSetValueW writes the default value and creates the key if it is missing, so this works in a
  // fresh prefix too.
  ASSERT_EQ(RegSetValueW(HKEY_CLASSES_ROOT, L".rec", REG_SZ, L"otherfile", 9), ERROR_SUCCESS);
  ASSERT_EQ(Regsvr32(BuiltDll()), 0u);
  EXPECT_EQ(Value(HKEY_CLASSES_ROOT, L".rec"), L"recfile");
  // Unlike the handler slots, the extension is not returned to its earlier owner: `otherfile` is
  // gone for good.
  ASSERT_EQ(Regsvr32(BuiltDll(), true), 0u);
  EXPECT_EQ(Value(HKEY_CLASSES_ROOT, L".rec"), L"recfile");
}

// Comes first in its suite, so it meets a prefix in which no test has registered anything yet.
TEST(Unregister, WhenNothingIsRegisteredSucceeds) { EXPECT_EQ(Regsvr32(BuiltDll(), true), 0u); }

TEST(Unregister, RemovesWhatIsItsOwnAndKeepsTheRest) {
  ASSERT_EQ(Regsvr32(BuiltDll()), 0u);
  ASSERT_EQ(Regsvr32(BuiltDll(), true), 0u);
  ExpectUnregistered();
}

TEST(Unregister, LeavesAPropertyHandlerThatNamesAnotherClassByNow) {
  ASSERT_EQ(Regsvr32(BuiltDll()), 0u);
  const std::wstring other = L"{11111111-2222-3333-4444-555555555555}";
  // The size is in bytes and includes the closing null: 38 characters and the null make 39 times
  // 2, or 78.
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, HandlerKey(kStores[1]).c_str(), nullptr, REG_SZ, other.c_str(),
                            static_cast<DWORD>((other.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  ASSERT_EQ(Regsvr32(BuiltDll(), true), 0u);
  // Only the slot is left to the other class. Our own class key for .tap and the slot of .rec are
  // still removed.
  EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, HandlerKey(kStores[1])), other);
  EXPECT_FALSE(HasKey(HKEY_LOCAL_MACHINE, HandlerKey(kStores[0])));
  EXPECT_FALSE(HasKey(HKEY_CLASSES_ROOT, StoreKey(kStores[1])));
  // Written in another case, it is still ours.
  ASSERT_EQ(Regsvr32(BuiltDll()), 0u);
  // The same class as kStores[2], which is written in lower case. Unregistering must compare class
  // names without regard to case, or this slot would be left behind.
  const std::wstring upper = L"{DF98A009-8F2D-4E85-97F9-8A7740C792F9}";
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, HandlerKey(kStores[2]).c_str(), nullptr, REG_SZ, upper.c_str(),
                            static_cast<DWORD>((upper.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  ASSERT_EQ(Regsvr32(BuiltDll(), true), 0u);
  EXPECT_FALSE(HasKey(HKEY_LOCAL_MACHINE, HandlerKey(kStores[2])));
}

TEST(Unregister, LeavesACLSIDKeyWithAForeignSubkey) {
  ASSERT_EQ(Regsvr32(BuiltDll()), 0u);
  const std::wstring key = ClsidKey(kClasses[1]);
  HKEY foreign = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (key + L"\\Foreign").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &foreign, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(foreign);
  // The foreign subkey is no failure: unregistering removes its own InprocServer32 below the
  // class, leaves the key that is not empty and goes on with the other classes.
  EXPECT_EQ(Regsvr32(BuiltDll(), true), 0u);
  EXPECT_TRUE(HasKey(HKEY_CLASSES_ROOT, key + L"\\Foreign"));
  EXPECT_FALSE(HasKey(HKEY_CLASSES_ROOT, key + L"\\InprocServer32"));
  EXPECT_FALSE(HasKey(HKEY_CLASSES_ROOT, ClsidKey(kClasses[0])));
}

TEST(Unregister, GivesTheSlotBackToTheHandlerItReplaced) {
  const std::wstring other = L"{11111111-2222-3333-4444-555555555555}";
  // Writes a class into a slot as another program would, creating the slot's key when it is
  // missing.
  auto setSlot = [](const Store& s, const std::wstring& clsid) {
    return RegSetKeyValueW(HKEY_LOCAL_MACHINE, HandlerKey(s).c_str(), nullptr, REG_SZ, clsid.c_str(),
                           static_cast<DWORD>((clsid.size() + 1) * sizeof(wchar_t)));
  };
  for (const Store& s : kStores) RegDeleteKeyW(HKEY_LOCAL_MACHINE, HandlerKey(s).c_str());  // earlier tests' slots
  // Gives the foreign class a CLSID key. The last part of this test shows that a handler without
  // one does not get its slot back.
  ASSERT_EQ(RegSetValueW(HKEY_CLASSES_ROOT, (L"CLSID\\" + other).c_str(), REG_SZ, L"Other", 5), ERROR_SUCCESS);
  ASSERT_EQ(setSlot(kStores[0], other), ERROR_SUCCESS);
  ASSERT_EQ(Regsvr32(BuiltDll()), 0u);
  EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, HandlerKey(kStores[0])), kStores[0].clsid);
  // At this point the slot holds our own class, which must not replace the remembered one.
  ASSERT_EQ(Regsvr32(BuiltDll()), 0u) << "registering again, as an upgrade does, keeps what it replaced";
  ASSERT_EQ(Regsvr32(BuiltDll(), true), 0u);
  EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, HandlerKey(kStores[0])), other);
  EXPECT_FALSE(HasKey(HKEY_LOCAL_MACHINE, HandlerKey(kStores[1]))) << "a slot that was free is removed";

  // Taken by a third class after us, the slot stays that class's.
  const std::wstring third = L"{99999999-8888-7777-6666-555555555555}";
  // The slot held `other` again, so that is what this registration remembers. Unregistering must
  // neither remove the third class nor put `other` over it.
  ASSERT_EQ(Regsvr32(BuiltDll()), 0u);
  ASSERT_EQ(setSlot(kStores[0], third), ERROR_SUCCESS);
  ASSERT_EQ(Regsvr32(BuiltDll(), true), 0u);
  EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, HandlerKey(kStores[0])), third);

  // A handler whose class went meanwhile does not get the slot back.
  ASSERT_EQ(setSlot(kStores[0], other), ERROR_SUCCESS);
  ASSERT_EQ(Regsvr32(BuiltDll()), 0u);
  // Done between registering and unregistering, so the class exists when it is remembered and is
  // missing when the slot would be returned. RegDeleteKeyW suffices, as the key has no subkeys.
  ASSERT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, (L"CLSID\\" + other).c_str()), ERROR_SUCCESS);
  ASSERT_EQ(Regsvr32(BuiltDll(), true), 0u);
  EXPECT_FALSE(HasKey(HKEY_LOCAL_MACHINE, HandlerKey(kStores[0])));
}

TEST(KindMap, IsWrittenWhenFreeAndRemovedOnlyWhenOurs) {
  ASSERT_EQ(Regsvr32(BuiltDll()), 0u);
  EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, kKindMap, L".rec"), L"recordedtv");
  // The second run finds `recordedtv` already there. It must still count the entry as ours, or
  // unregistering would leave it behind.
  ASSERT_EQ(Regsvr32(BuiltDll()), 0u);
  ASSERT_EQ(Regsvr32(BuiltDll(), true), 0u);
  EXPECT_FALSE(Value(HKEY_LOCAL_MACHINE, kKindMap, L".rec"));
  EXPECT_FALSE(Value(HKEY_LOCAL_MACHINE, kKindMap, L".tap")) << "only recordings have a kind";

  // Another program's kind is kept, registered and unregistered alike.
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, kKindMap.c_str(), L".rec", REG_SZ, L"video", 12), ERROR_SUCCESS);
  // Here an existing entry wins, whereas a handler slot is taken over and later returned. There is
  // thus nothing to restore when unregistering.
  ASSERT_EQ(Regsvr32(BuiltDll()), 0u);
  EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, kKindMap, L".rec"), L"video");
  ASSERT_EQ(Regsvr32(BuiltDll(), true), 0u);
  EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, kKindMap, L".rec"), L"video");
}

TEST(ModulePath, IsWrittenExactly) {
  test::TempDir dir;
  // The folders hold an apostrophe, letters outside ASCII and a percent sign, characters that
  // quoting, a code page or the expansion of placeholders could alter on the way to the registry.
  for (const wchar_t* folder : {L"Bob's files", L"d\u0101ta \u732b", L"100% sure"}) {
    SCOPED_TRACE(::testing::Message() << std::filesystem::path(folder).string());
    const auto copy = dir.path() / folder / L"Marrowick.dll";
    std::filesystem::create_directories(copy.parent_path());
    std::filesystem::copy_file(BuiltDll(), copy);
    ASSERT_EQ(Regsvr32(copy), 0u);
    ExpectRegistered(copy);
    // Unregistered before the next round, so that each copy is registered into a prefix without
    // the path of the one before.
    ASSERT_EQ(Regsvr32(copy, true), 0u);
  }
}

TEST(AccessDenied, StopsRegistrationAtTheFirstScript) {
  // Nobody may write the list of approved extensions.
  HKEY approved = nullptr;
  // Opened with full access before the key is closed to everybody, because the handle must still
  // be allowed to change the security settings.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kApproved.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &approved,
                            nullptr),
            ERROR_SUCCESS);
  PSECURITY_DESCRIPTOR denied = nullptr;
  // The SDDL text is a DACL with one entry that denies Everyone (WD) all access to the key (KA).
  // The descriptor is allocated by the call and has to be released with LocalFree.
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(D;;KA;;;WD)", SDDL_REVISION_1, &denied, nullptr));
  ASSERT_EQ(RegSetKeySecurity(approved, DACL_SECURITY_INFORMATION, denied), ERROR_SUCCESS);
  LocalFree(denied);
  RegCloseKey(approved);

  // Code 5 means that the DLL was loaded and its registration function found, but that the
  // function reported a failure.
  EXPECT_EQ(Regsvr32(BuiltDll()), 5u);
  EXPECT_EQ(Value(HKEY_CLASSES_ROOT, L".rec"), L"recfile") << "the first block stays";
  EXPECT_FALSE(HasKey(HKEY_CLASSES_ROOT, L".tap")) << "the later scripts did not run";
  EXPECT_EQ(Regsvr32(BuiltDll(), true), 5u) << "unregistering must open the same key for writing";
}

TEST(LockedKey, BelowAForceRemovedKeyFailsRegistrationInsteadOfSpinning) {
  ASSERT_EQ(Regsvr32(BuiltDll()), 0u);
  // A subkey that nobody may open, and that cannot be deleted as it has a
  // subkey of its own, below a key that registration deletes and writes
  // afresh.
  const std::wstring locked = ClsidKey(kClasses[0]) + L"\\Locked";
  HKEY key = nullptr;
  // RegCreateKeyExW creates the missing keys of a path as well, so Locked and Inner both come from
  // this call.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (locked + L"\\Inner").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  // Has to happen before the access list is emptied, since no later open would succeed.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, locked.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  PSECURITY_DESCRIPTOR empty = nullptr;
  // An access list that is present but has no entries grants nothing to anybody. Having no access
  // list at all would mean the opposite, full access for everyone.
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:", SDDL_REVISION_1, &empty, nullptr));
  ASSERT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, empty), ERROR_SUCCESS);
  LocalFree(empty);
  RegCloseKey(key);
  // Confirms that the lock works. If the key could still be opened, the failure expected below
  // would not be put to the test.
  ASSERT_NE(RegOpenKeyExW(HKEY_CLASSES_ROOT, locked.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);

  EXPECT_EQ(Regsvr32(BuiltDll()), 5u) << "registration returned, with a failure";
  // The first registration had written this key, so its absence shows that the second one cleared
  // the block it could not finish. In the AccessDenied test the block that was complete stays.
  EXPECT_FALSE(HasKey(HKEY_CLASSES_ROOT, L"recfile\\ShellEx\\PropertyHandler")) << "the failed block is undone";
  EXPECT_FALSE(HasKey(HKEY_CLASSES_ROOT, ClsidKey(kClasses[0]) + L"\\InprocServer32"));
}

// Keeps the codes apart that the other tests rely on: 3 for a DLL that does not load and 4 for one
// without the entry point. The 5 expected elsewhere can therefore only come from registration
// itself.
TEST(ExitCodes, TellSuccessFromFailure) {
  test::TempDir dir;
  EXPECT_EQ(Regsvr32(dir.path() / L"missing.dll"), 3u) << "cannot be loaded";
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  // version.dll is a system library that loads without trouble but does not export the function,
  // so the run gets past loading and stops at the lookup.
  EXPECT_EQ(Regsvr32(std::filesystem::path(system) / L"version.dll"), 4u) << "no DllRegisterServer";
  EXPECT_EQ(Regsvr32(BuiltDll()), 0u);
  EXPECT_EQ(Regsvr32(BuiltDll(), true), 0u);
}

}  // namespace
}  // namespace mw
