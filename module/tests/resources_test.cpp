// What the built DLL carries besides code: its registry scripts, name,
// version and manifest.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "module/tests/dll_fixture.h"

namespace mw {
namespace {

using test::DllTest;

// Binary mode keeps line ends as they are on disk. A file that cannot be opened gives an empty
// string, which the size check then reports.
std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Copies the bytes by their size, since resource data has no terminator. A missing resource comes
// back as a marker text, so a failed comparison shows the reason.
std::string Resource(HMODULE module, const wchar_t* type, WORD id, WORD language) {
  HRSRC found = FindResourceExW(module, type, MAKEINTRESOURCEW(id), language);
  if (found == nullptr) return "<no resource>";
  const auto* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
  return std::string(bytes, SizeofResource(module, found));
}

TEST_F(DllTest, CarriesItsRegistryScriptsByteForByte) {
  // The scripts as they must be, in the source folder, reached from Wine
  // through drive Z:.
  const std::filesystem::path resources = std::filesystem::path("Z:" MARROWICK_SOURCE_DIR) / "module" / "tests" / "scripts";
  struct Script {
    WORD id;
    const char* file;
    std::size_t size;
  };
  // The sizes are pinned as well as the bytes: if line ends were converted in the source file
  // before the build, file and resource would still agree, but the length would not.
  for (const Script s : {Script{101, "recfile.rgs", 1290}, Script{102, "tapfile.rgs", 1237}, Script{104, "tfpfile.rgs", 1211}}) {
    SCOPED_TRACE(s.file);
    const std::string file = FileBytes(resources / s.file);
    EXPECT_EQ(file.size(), s.size);
    EXPECT_EQ(Resource(module_, L"REGISTRY", s.id, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_UK)), file);
  }
}

TEST_F(DllTest, CarriesItsNameVersionAndManifest) {
  wchar_t name[32] = {};
  // LoadStringW returns the length without the terminator, 8 for the name below.
  EXPECT_EQ(LoadStringW(module_, 100, name, 32), 8);
  EXPECT_STREQ(name, L"Pellaton");

  wchar_t path[MAX_PATH];
  GetModuleFileNameW(module_, path, MAX_PATH);
  DWORD ignored = 0;
  // The size is 0 when there is no version resource, so the vector is empty and the test stops
  // before using it.
  std::vector<BYTE> info(GetFileVersionInfoSizeW(path, &ignored));
  ASSERT_FALSE(info.empty());
  ASSERT_TRUE(GetFileVersionInfoW(path, 0, static_cast<DWORD>(info.size()), info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // MAKELONG takes the low word first, so this is major 1, minor 7.
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(7, 1));
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(7, 1));
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);

  const std::string manifest =
      Resource(module_, MAKEINTRESOURCEW(24), 2, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_UK));
  EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos) << manifest;
}


}  // namespace
}  // namespace mw
