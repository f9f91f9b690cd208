#include "module/registry_script.h"

#include <gtest/gtest.h>

#include <string>

#include "handler/tests/com_test.h"
#include "module/server.h"
#include "module/tests/test_registry.h"

namespace mw {
namespace {

using test::TestRegistry;
using Call = TestRegistry::Call;

const wchar_t* const kApproved = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
const wchar_t* const kRecClsid = L"{90af4de3-f962-42d8-938b-f614f01060bb}";

HRESULT RunScript(TestRegistry& registry, const std::wstring& script, bool doRegister = true) {
  CRegObject runner(registry);
  runner.AddReplacement(L"APPID", L"");
  runner.AddReplacement(L"Module", L"C:\\It''s here\\Marrowick.dll");
  return runner.RunScript(script, doRegister);
}

TEST(RegistryScript, ErrorsWriteNothing) {
  struct Case {
    const char* what;
    std::wstring script;
    HRESULT hr;
  };
  const std::wstring longToken(4095, L'k');
  const Case cases[] = {
      {"an unknown root", L"HKXX { Key }", DISP_E_EXCEPTION},
      {"a root without a brace", L"HKCR Key { }", DISP_E_EXCEPTION},
      {"a block without its end", L"HKCR { Key { val V = s 'v' }", DISP_E_EXCEPTION},
      {"an unterminated quote", L"HKCR { Key = s 'never ends }", DISP_E_EXCEPTION},
      {"a token over 4094 bytes", L"HKCR { " + longToken + L" }", DISP_E_EXCEPTION},
      {"an unknown type letter", L"HKCR { Key = d '1' }", DISP_E_EXCEPTION},
      {"a value without '='", L"HKCR { Key { val V s 'v' } }", DISP_E_EXCEPTION},
      {"a value without data", L"HKCR { Key { val V = s", DISP_E_EXCEPTION},
      {"a key name with a backslash", L"HKCR { Key\\Sub }", DISP_E_EXCEPTION},
      {"an unknown variable", L"HKCR { Key = s '%FOLDER%' }", DISP_E_EXCEPTION},
      {"a lone percent sign", L"HKCR { Key = s '%MODULE' }", DISP_E_EXCEPTION},
      {"a variable name of 32 characters", L"HKCR { Key = s '%ABCDEFGHIJKLMNOPQRSTUVWXYZ012345%' }", E_FAIL},
      {"a good block before a bad one", L"HKCR { Good } HKCR { Bad", DISP_E_EXCEPTION},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestRegistry registry;
    EXPECT_EQ(RunScript(registry, c.script), c.hr);
    EXPECT_EQ(registry.Dump(HKEY_CLASSES_ROOT), L"");
  }
}

TEST(RegistryScript, WritesKeysValuesAndVariables) {
  TestRegistry registry;
  const std::wstring script =
      L"hkcr\r\n{\r\n\tKey = S '%module%'\r\n\t{\r\n\t\tVAL 'Two words' = s '100%% it''s'\r\n\t\tEmpty\r\n\t}\r\n}\r\n"
      L"HKEY_LOCAL_MACHINE { noremove Deep { Deeper = s '%APPID%' } }";
  ASSERT_EQ(RunScript(registry, script), S_OK);
  EXPECT_EQ(registry.Dump(HKEY_CLASSES_ROOT),
            L"\\Key\n\\Key : @ = C:\\It's here\\Marrowick.dll\n\\Key : Two words = 100% it's\n\\Key\\Empty\n");
  EXPECT_EQ(registry.Value(HKEY_LOCAL_MACHINE, L"Deep\\Deeper", nullptr), L"");
}

TEST(RegistryScript, ForceRemoveRewritesAKeyButSparesProtectedOnes) {
  TestRegistry registry;
  ASSERT_EQ(RunScript(registry, L"HKCR { Fresh { Old { val Stale = s 'x' } } CLSID { Kept } }"), S_OK);
  ASSERT_EQ(RunScript(registry, L"HKCR { ForceRemove Fresh = s 'new' ForceRemove clsid { Added } }"), S_OK);
  EXPECT_FALSE(registry.HasKey(HKEY_CLASSES_ROOT, L"Fresh\\Old"));
  EXPECT_EQ(registry.Value(HKEY_CLASSES_ROOT, L"Fresh", nullptr), L"new");
  EXPECT_TRUE(registry.HasKey(HKEY_CLASSES_ROOT, L"CLSID\\Kept"));
  EXPECT_TRUE(registry.HasKey(HKEY_CLASSES_ROOT, L"CLSID\\Added"));
}

TEST(RegistryScript, UnregisterRemovesWhatItWroteAndKeepsTheRest) {
  TestRegistry registry;
  const std::wstring script =
      L"HKCR { NoRemove Root = s 'stays' { Mine { val V = s 'v' Inner } val W = s 'w' } }";
  ASSERT_EQ(RunScript(registry, script), S_OK);
  ASSERT_EQ(RunScript(registry, L"HKCR { Root { Mine { Foreign } } }"), S_OK);
  ASSERT_EQ(RunScript(registry, script, false), S_OK);
  EXPECT_EQ(registry.Dump(HKEY_CLASSES_ROOT), L"\\Root\n\\Root : @ = stays\n\\Root\\Mine\n\\Root\\Mine\\Foreign\n")
      << "Mine keeps a foreign subkey; its own value and Inner go, and so does W";
  EXPECT_EQ(RunScript(registry, script, false), S_OK) << "again, with less there";
  EXPECT_EQ(RunScript(registry, L"HKCR { Missing { Below { val V = s 'v' } } }", false), S_OK);
}

TEST(RegistryScript, AFailureUndoesItsRootBlockOnly) {
  TestRegistry registry;
  registry.Fail(Call::SetString, L"Fails", ERROR_ACCESS_DENIED);
  const HRESULT hr = RunScript(registry,
                         L"HKCR { Written = s 'x' } "
                         L"HKLM { NoRemove Soft { Made { val Set = s 'a' val Fails = s 'b' } } } "
                         L"HKCR { Later }");
  EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  EXPECT_EQ(registry.Value(HKEY_CLASSES_ROOT, L"Written", nullptr), L"x") << "an earlier block stays";
  EXPECT_TRUE(registry.HasKey(HKEY_LOCAL_MACHINE, L"Soft")) << "NoRemove even in the undo";
  EXPECT_FALSE(registry.HasKey(HKEY_LOCAL_MACHINE, L"Soft\\Made")) << "the failed block is undone";
  EXPECT_FALSE(registry.HasKey(HKEY_CLASSES_ROOT, L"Later")) << "later blocks do not run";
}

TEST(RegistryScript, UnregisterReportsKeysItCannotOpenOrValuesItCannotDelete) {
  TestRegistry registry;
  ASSERT_EQ(RunScript(registry, L"HKCR { A { val V = s 'v' } }"), S_OK);
  registry.Fail(Call::Open, L"A", ERROR_ACCESS_DENIED);
  EXPECT_EQ(RunScript(registry, L"HKCR { A { val V = s 'v' } }", false), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  registry.Fail(Call::DeleteValue, L"V", ERROR_ACCESS_DENIED);
  EXPECT_EQ(RunScript(registry, L"HKCR { A { val V = s 'v' } }", false), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  registry.Fail(Call::Open, L"", ERROR_ACCESS_DENIED, KEY_SET_VALUE);
  EXPECT_EQ(RunScript(registry, L"HKCR { A { val Missing = s 'v' } }", false), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED))
      << "the key is opened for writing even when the value is not there";
}

TEST(RegistryScript, ACreateThatFailsIsTheResult) {
  TestRegistry registry;
  registry.Fail(Call::Create, L"New", ERROR_ACCESS_DENIED);
  EXPECT_EQ(RunScript(registry, L"HKCR { Before New }"), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(registry.HasKey(HKEY_CLASSES_ROOT, L"Before")) << "undone with its block";
}

// The server's own scripts, from the resources linked into this test.
class Registration : public test::ComTest {};

TEST_F(Registration, AMachineWideFailureStopsTheLaterScripts) {
  TestRegistry registry;
  registry.Fail(Call::SetString, kRecClsid, ERROR_ACCESS_DENIED);
  EXPECT_EQ(UpdateRegistry(registry, GetModuleHandleW(nullptr), true), static_cast<HRESULT>(0x80070005));
  EXPECT_EQ(registry.Value(HKEY_CLASSES_ROOT, L".rec", nullptr), L"recfile") << "the HKCR block stays";
  EXPECT_TRUE(registry.HasKey(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + kRecClsid + L"\\InprocServer32"));
  EXPECT_FALSE(registry.Value(HKEY_LOCAL_MACHINE, kApproved, kRecClsid).has_value());
  EXPECT_FALSE(registry.HasKey(HKEY_CLASSES_ROOT, L".tap")) << "the later scripts did not run";
  EXPECT_FALSE(registry.HasKey(HKEY_CLASSES_ROOT, L".tfp"));
}

TEST_F(Registration, RegistersAndUnregistersAllThree) {
  TestRegistry registry;
  ASSERT_EQ(UpdateRegistry(registry, GetModuleHandleW(nullptr), true), S_OK);
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  EXPECT_EQ(registry.Value(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + kRecClsid + L"\\InprocServer32", nullptr), path);
  EXPECT_EQ(registry.Value(HKEY_LOCAL_MACHINE, kApproved, L"{4355E485-9E6B-49f5-9E47-BFEE72C39301}"),
            L"TFP file metadata handler");
  ASSERT_EQ(UpdateRegistry(registry, GetModuleHandleW(nullptr), false), S_OK);
  // The extensions, the ProgIDs with their names and empty ShellEx keys, and
  // the CLSID key itself stay.
  EXPECT_EQ(registry.Dump(HKEY_CLASSES_ROOT),
            L"\\.rec\n\\.rec : @ = recfile\n\\.tap\n\\.tap : @ = tapfile\n\\.tfp\n\\.tfp : @ = tfpfile\n\\CLSID\n"
            L"\\recfile\n\\recfile : @ = Topfield Recording\n\\recfile\\ShellEx\n"
            L"\\tapfile\n\\tapfile : @ = Topfield Application\n\\tapfile\\ShellEx\n"
            L"\\tfpfile\n\\tfpfile : @ = Topfield Firmware Patch\n\\tfpfile\\ShellEx\n");
  EXPECT_FALSE(registry.Value(HKEY_LOCAL_MACHINE, kApproved, kRecClsid).has_value());
}

}  // namespace
}  // namespace mw
