#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "handler/tests/com_test.h"
#include "module/server.h"
#include "module/tests/memory_registry.h"

namespace mw {
namespace {

using test::MemoryRegistry;
using Call = MemoryRegistry::Call;

const wchar_t* const kApproved = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
const wchar_t* const kRecClsid = L"{90af4de3-f962-42d8-938b-f614f01060bb}";

// The server's own scripts, from the resources linked into this test.
class Registration : public test::ComTest {};

TEST_F(Registration, AMachineWideFailureStopsTheLaterScripts) {
  MemoryRegistry registry;
  registry.Fail(Call::SetString, kRecClsid, kRegistryAccessDenied);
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
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  EXPECT_EQ(registry.Value(RootKey::ClassesRoot, std::wstring(L"CLSID\\") + kRecClsid + L"\\InprocServer32", L""), path);
  EXPECT_EQ(registry.Value(RootKey::LocalMachine, kApproved, L"{4355E485-9E6B-49f5-9E47-BFEE72C39301}"),
            L"TFP file metadata handler");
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

}  // namespace
}  // namespace mw
