/*
 * Runs registry scripts against an in-memory registry and checks what they leave in it, both when
 * registering and when unregistering. A test may arm a failure with Fail, feeds its scripts
 * through RunScript, and reads the outcome back with Dump, Value or HasKey. The registry outlives
 * the runner made for each run, so one script can act on what an earlier one left.
 */
#include "module/registry_script.h"

#include <gtest/gtest.h>

#include <string>

#include "module/tests/memory_registry.h"

namespace mw {
namespace {

using test::MemoryRegistry;
using Call = MemoryRegistry::Call;

Result RunScript(MemoryRegistry& registry, const std::wstring& script, bool doRegister = true) {
  CRegObject runner(registry);
  runner.AddReplacement(L"APPID", L"");
  // The quote is doubled because this text lands inside a quoted script string, where '' reads as
  // one quote: '%module%' ends up as C:\It's here\Marrowick.dll.
  runner.AddReplacement(L"Module", L"C:\\It''s here\\Marrowick.dll");
  const Result result = runner.RunScript(script, doRegister);
  // Checked after failed runs too. It has to be EXPECT: a fatal ASSERT returns without a value and
  // does not compile in a function that returns one.
  EXPECT_EQ(registry.OpenKeys(), 0u) << "a key left open";
  return result;
}

TEST(RegistryScript, ErrorsWriteNothing) {
  struct Case {
    const char* what;
    std::wstring script;
    Result hr;
  };
  const std::wstring longToken(4095, L'k');
  // The variable name of 26 letters and 6 digits, 32 characters, is the one case that gives
  // kResultFail; the others are script errors.
  const Case cases[] = {
      {"an unknown root", L"HKXX { Key }", kResultScriptError},
      {"a root without a brace", L"HKCR Key { }", kResultScriptError},
      {"a block without its end", L"HKCR { Key { val V = s 'v' }", kResultScriptError},
      {"an unterminated quote", L"HKCR { Key = s 'never ends }", kResultScriptError},
      {"a token over 4094 bytes", L"HKCR { " + longToken + L" }", kResultScriptError},
      {"an unknown type letter", L"HKCR { Key = d '1' }", kResultScriptError},
      {"a value without '='", L"HKCR { Key { val V s 'v' } }", kResultScriptError},
      {"a value without data", L"HKCR { Key { val V = s", kResultScriptError},
      {"a key name with a backslash", L"HKCR { Key\\Sub }", kResultScriptError},
      {"an unknown variable", L"HKCR { Key = s '%FOLDER%' }", kResultScriptError},
      {"a lone percent sign", L"HKCR { Key = s '%MODULE' }", kResultScriptError},
      {"a variable name of 32 characters", L"HKCR { Key = s '%ABCDEFGHIJKLMNOPQRSTUVWXYZ012345%' }", kResultFail},
      {"a good block before a bad one", L"HKCR { Good } HKCR { Bad", kResultScriptError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryRegistry registry;
    EXPECT_EQ(RunScript(registry, c.script), c.hr);
    // This holds for the last case too, where HKCR { Good } is complete before the faulty block. A
    // script error therefore spares nothing written earlier, unlike a registry failure, which
    // leaves earlier blocks in place.
    EXPECT_EQ(registry.Dump(RootKey::ClassesRoot), L"");
  }
}

TEST(RegistryScript, WritesKeysValuesAndVariables) {
  MemoryRegistry registry;
  // The odd casing is deliberate input: hkcr, VAL, S, noremove and %module% must match whatever
  // their case. In the quoted value, %% gives one percent sign and '' one quote, so '100%% it''s'
  // becomes 100% it's.
  const std::wstring script =
      L"hkcr\r\n{\r\n\tKey = S '%module%'\r\n\t{\r\n\t\tVAL 'Two words' = s '100%% it''s'\r\n\t\tEmpty\r\n\t}\r\n}\r\n"
      L"HKEY_LOCAL_MACHINE { noremove Deep { Deeper = s '%APPID%' } }";
  ASSERT_EQ(RunScript(registry, script), kResultOk);
  EXPECT_EQ(registry.Dump(RootKey::ClassesRoot),
            L"\\Key\n\\Key : @ = C:\\It's here\\Marrowick.dll\n\\Key : Two words = 100% it's\n\\Key\\Empty\n");
  EXPECT_EQ(registry.Value(RootKey::LocalMachine, L"Deep\\Deeper", L""), L"");
}

TEST(RegistryScript, ForceRemoveRewritesAKeyButSparesProtectedOnes) {
  MemoryRegistry registry;
  ASSERT_EQ(RunScript(registry, L"HKCR { Fresh { Old { val Stale = s 'x' } } CLSID { Kept } }"), kResultOk);
  // Fresh loses its whole subtree before it is written again. The lower-case clsid must still be
  // recognised as the protected CLSID, so Kept survives and Added joins it.
  ASSERT_EQ(RunScript(registry, L"HKCR { ForceRemove Fresh = s 'new' ForceRemove clsid { Added } }"), kResultOk);
  EXPECT_FALSE(registry.HasKey(RootKey::ClassesRoot, L"Fresh\\Old"));
  EXPECT_EQ(registry.Value(RootKey::ClassesRoot, L"Fresh", L""), L"new");
  EXPECT_TRUE(registry.HasKey(RootKey::ClassesRoot, L"CLSID\\Kept"));
  EXPECT_TRUE(registry.HasKey(RootKey::ClassesRoot, L"CLSID\\Added"));
}

TEST(RegistryScript, ForceRemoveFailsOnAKeyItCanNeitherOpenNorDelete) {
  MemoryRegistry registry;
  ASSERT_EQ(RunScript(registry, L"HKCR { Fresh { Locked { Inner } Other } }"), kResultOk);
  // Locked holds Inner, so it must be opened and emptied before it can go. With that open refused,
  // the removal of Fresh cannot finish, and a loop that waits for the last subkey to vanish would
  // never end.
  registry.Fail(Call::Open, L"Locked", kRegistryAccessDenied);
  const Result hr = RunScript(registry, L"HKCR { Before ForceRemove Fresh = s 'new' }");
  EXPECT_EQ(hr, ResultFromError(kRegistryAccessDenied)) << "and it returned at all";
  EXPECT_FALSE(registry.HasKey(RootKey::ClassesRoot, L"Before")) << "the block is undone";
  EXPECT_EQ(registry.Value(RootKey::ClassesRoot, L"Fresh", L""), std::nullopt) << "nothing written afresh";
}

TEST(RegistryScript, UnregisterRemovesWhatItWroteAndKeepsTheRest) {
  MemoryRegistry registry;
  // NoRemove covers Root and its default value alone. Unregistering still walks into the key, so W
  // and the subkeys below are up for removal.
  const std::wstring script =
      L"HKCR { NoRemove Root = s 'stays' { Mine { val V = s 'v' Inner } val W = s 'w' } }";
  ASSERT_EQ(RunScript(registry, script), kResultOk);
  ASSERT_EQ(RunScript(registry, L"HKCR { Root { Mine { Foreign } } }"), kResultOk);
  ASSERT_EQ(RunScript(registry, script, false), kResultOk);
  EXPECT_EQ(registry.Dump(RootKey::ClassesRoot), L"\\Root\n\\Root : @ = stays\n\\Root\\Mine\n\\Root\\Mine\\Foreign\n")
      << "Mine keeps a foreign subkey; its own value and Inner go, and so does W";
  EXPECT_EQ(RunScript(registry, script, false), kResultOk) << "again, with less there";
  EXPECT_EQ(RunScript(registry, L"HKCR { Missing { Below { val V = s 'v' } } }", false), kResultOk);
}

TEST(RegistryScript, AFailureUndoesItsRootBlockOnly) {
  MemoryRegistry registry;
  // The name given is that of a value, so the second of the three blocks fails after Soft, Made
  // and Set are already written, which gives the undo something to take back.
  registry.Fail(Call::SetString, L"Fails", kRegistryAccessDenied);
  const Result hr = RunScript(registry,
                         L"HKCR { Written = s 'x' } "
                         L"HKLM { NoRemove Soft { Made { val Set = s 'a' val Fails = s 'b' } } } "
                         L"HKCR { Later }");
  EXPECT_EQ(hr, ResultFromError(kRegistryAccessDenied));
  EXPECT_EQ(registry.Value(RootKey::ClassesRoot, L"Written", L""), L"x") << "an earlier block stays";
  EXPECT_TRUE(registry.HasKey(RootKey::LocalMachine, L"Soft")) << "NoRemove even in the undo";
  EXPECT_FALSE(registry.HasKey(RootKey::LocalMachine, L"Soft\\Made")) << "the failed block is undone";
  EXPECT_FALSE(registry.HasKey(RootKey::ClassesRoot, L"Later")) << "later blocks do not run";
}

// A key or value that is absent counts as removed, but one that is refused does not, and its error
// becomes the result.
TEST(RegistryScript, UnregisterReportsKeysItCannotOpenOrValuesItCannotDelete) {
  MemoryRegistry registry;
  ASSERT_EQ(RunScript(registry, L"HKCR { A { val V = s 'v' } }"), kResultOk);
  registry.Fail(Call::Open, L"A", kRegistryAccessDenied);
  EXPECT_EQ(RunScript(registry, L"HKCR { A { val V = s 'v' } }", false), ResultFromError(kRegistryAccessDenied));
  registry.Fail(Call::DeleteValue, L"V", kRegistryAccessDenied);
  EXPECT_EQ(RunScript(registry, L"HKCR { A { val V = s 'v' } }", false), ResultFromError(kRegistryAccessDenied));
  registry.Fail(Call::Open, L"", kRegistryAccessDenied, KeyAccess::SetValue);
  EXPECT_EQ(RunScript(registry, L"HKCR { A { val Missing = s 'v' } }", false), ResultFromError(kRegistryAccessDenied))
      << "the key is opened for writing even when the value is not there";
}

TEST(RegistryScript, ACreateThatFailsIsTheResult) {
  MemoryRegistry registry;
  registry.Fail(Call::Create, L"New", kRegistryAccessDenied);
  // Before and New are siblings, and Before is already created when New fails, so its absence
  // afterwards comes from the undo.
  EXPECT_EQ(RunScript(registry, L"HKCR { Before New }"), ResultFromError(kRegistryAccessDenied));
  EXPECT_FALSE(registry.HasKey(RootKey::ClassesRoot, L"Before")) << "undone with its block";
}

}  // namespace
}  // namespace mw
