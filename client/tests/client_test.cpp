// The main job end to end, in a Wine prefix of its own: the DLL registered by
// regsvr32, the client run on the samples as a person would run it, and the
// same conversation in this process, counted.

#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client/conversation.h"
#include "handler/tests/task_memory_spy.h"
#include "module/tests/processes.h"
#include "platform/tests/test_files.h"

namespace mw {
namespace {

const std::filesystem::path kSource = std::filesystem::path("Z:" MARROWICK_SOURCE_DIR);
const wchar_t* const kSamples[] = {L"alpenblick-satellite.rec", L"citynet-cable.rec", L"harbour-terrestrial.rec",
                                   L"channel-sorter.tap", L"quiet-fan.tfp"};

std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

test::Finished ShowProperties(const std::wstring& arguments, const std::filesystem::path& folder) {
  const auto client = test::BuiltDll().parent_path() / L"show-properties.exe";
  return test::RunProcess(L"\"" + client.wstring() + L"\" " + arguments, folder);
}

std::wstring SampleArguments() {
  std::wstring arguments;
  for (const wchar_t* sample : kSamples) arguments += std::wstring(arguments.empty() ? L"" : L" ") + sample;
  return arguments;
}

using HResultFunction = HRESULT(STDAPICALLTYPE*)();

// The loaded handler's own answer: is anything of it still alive?
HRESULT HandlerCanUnloadNow() {
  HMODULE handler = GetModuleHandleW(L"Marrowick.dll");
  if (handler == nullptr) return E_UNEXPECTED;
  auto function = reinterpret_cast<HResultFunction>(
      reinterpret_cast<void*>(GetProcAddress(handler, "DllCanUnloadNow")));
  return function();
}

TEST(EndToEnd, RegistersTheHandler) { ASSERT_EQ(test::Regsvr32(test::BuiltDll()), 0u); }

TEST(EndToEnd, ShowsTheSamplesAsTheShellReadsThem) {
  const auto shown = ShowProperties(SampleArguments(), kSource / "samples");
  EXPECT_EQ(shown.exitCode, 0u) << shown.err;
  EXPECT_EQ(shown.err, "");
  EXPECT_EQ(shown.out, FileText(kSource / "client" / "tests" / "samples.txt"));
}

TEST(EndToEnd, ShowsTheSamplesAsJson) {
  const auto shown = ShowProperties(L"--json alpenblick-satellite.rec quiet-fan.tfp", kSource / "samples");
  EXPECT_EQ(shown.exitCode, 0u);
  EXPECT_EQ(shown.out.rfind("[\n  {\"file\": \"alpenblick-satellite.rec\", \"properties\": {\"DocAuthor\": \"Alpenblick\", "
                            "\"DocTitle\": \"K\xC3\xBC" "chentr\xC3\xA4ume\"", 0), 0u) << shown.out;
  EXPECT_NE(shown.out.find("{\"file\": \"quiet-fan.tfp\", \"properties\": {\"DocTitle\": \"Quiet Fan Patch\""),
            std::string::npos)
      << shown.out;
  // Numbers are JSON numbers in natural units, not display strings.
  EXPECT_NE(shown.out.find("\"Duration\": 2700, \"BitRate\": 28, "), std::string::npos) << shown.out;
}

TEST(EndToEnd, ReportsEachFileItCannotShowAndGoesOn) {
  test::TempDir dir;
  dir.Write("short.rec", std::vector<std::uint8_t>(100, 0));
  dir.Write("notes.xyz", std::vector<std::uint8_t>(10, 'x'));
  std::filesystem::copy_file(kSource / "samples" / "quiet-fan.tfp", dir.path() / "quiet-fan.tfp");
  const auto shown = ShowProperties(L"short.rec notes.xyz quiet-fan.tfp", dir.path());
  EXPECT_EQ(shown.exitCode, 1u);
  EXPECT_EQ(shown.err,
            "short.rec: the property handler refused the file (0x80004005)\n"
            "\nnotes.xyz: no file type is registered for \".xyz\" (0x80070002)\n");
  EXPECT_EQ(shown.out.rfind("\nquiet-fan.tfp\n  DocTitle       Quiet Fan Patch\n", 0), 0u) << shown.out;
}

TEST(EndToEnd, LeavesNothingBehindAfterEachFile) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  // The first conversation loads the handler and lets COM set itself up.
  const std::wstring first = (kSource / "samples" / kSamples[0]).wstring();
  ASSERT_EQ(client::DescribeFile(first).error, L"");
  {
    test::TaskMemorySpy spy;
    for (int round = 0; round < 3; ++round) {
      for (const wchar_t* sample : kSamples) {
        SCOPED_TRACE(::testing::Message() << std::filesystem::path(sample).string());
        const auto report = client::DescribeFile((kSource / "samples" / sample).wstring());
        EXPECT_EQ(report.error, L"");
        EXPECT_FALSE(report.properties.empty());
        EXPECT_EQ(HandlerCanUnloadNow(), S_OK) << "an object of the handler outlived the conversation";
        EXPECT_EQ(spy.live(), 0) << "task memory left allocated";
      }
    }
  }
  CoUninitialize();
}

TEST(EndToEnd, AfterUnregisteringThereIsNoHandler) {
  ASSERT_EQ(test::Regsvr32(test::BuiltDll(), true), 0u);
  const auto shown = ShowProperties(L"citynet-cable.rec", kSource / "samples");
  EXPECT_EQ(shown.exitCode, 1u);
  EXPECT_EQ(shown.err, "citynet-cable.rec: no property handler is registered for recfile (0x80070002)\n");
}

}  // namespace
}  // namespace mw
