// The main job end to end, in a Wine prefix of its own: the DLL registered by
// regsvr32, the client run on the samples as a person would run it, and the
// same conversation in this process, counted.

#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "client/conversation.h"
#include "client/read_all_properties.h"
#include "handler/tests/task_memory_spy.h"
#include "kinds/all_kinds.h"
#include "module/tests/processes.h"
#include "platform/tests/test_files.h"

namespace mw {
namespace {

const std::filesystem::path kSource = std::filesystem::path("Z:" MARROWICK_SOURCE_DIR);
// By extension, then by name, as the setup program's test takes them.
const wchar_t* const kSamples[] = {L"alpenblick-satellite.rec", L"citynet-cable.rec", L"harbour-terrestrial.rec",
                                   L"kuestenwelle-radio.rec", L"polarlicht-scrambled.rec", L"channel-sorter.tap",
                                   L"timer-list.tap",          L"quiet-fan.tfp"};

std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The samples' records in client/tests: compared, or, with
// MARROWICK_UPDATE_EXPECTED set (scripts/update-expected), written anew
// from what the client shows, for a value the samples gain.
void ExpectRecord(const std::string& shown, const char* record) {
  const auto path = kSource / "client" / "tests" / record;
  if (std::getenv("MARROWICK_UPDATE_EXPECTED") != nullptr) {
    std::ofstream(path, std::ios::binary) << shown;
    return;
  }
  EXPECT_EQ(shown, FileText(path)) << record;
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

// The Windows XP conversation is checked where Windows XP's lists are: in
// the prefix that plays it (client.end_to_end_on_xp); from Vista on, the
// file types carry canonical names.
bool OnWindowsXp() {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  return GetVersionExW(&version) && version.dwMajorVersion < 6;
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

// The client reads at most kMostProperties of a set in one go.
template <class... Kinds>
constexpr bool EverySetFits(KindList<Kinds...>) {
  return ((MostPropertiesInOneSet(Kinds::kSetRows) <= client::detail::kMostProperties) && ...);
}
static_assert(EverySetFits(AllKinds{}), "a kind lists more properties in one set than the client reads");

TEST(EndToEnd, RegistersTheHandler) { ASSERT_EQ(test::Regsvr32(test::BuiltDll()), 0u); }

TEST(EndToEnd, ShowsTheSamplesAsTheShellReadsThem) {
  const auto shown = ShowProperties(SampleArguments(), kSource / "samples");
  EXPECT_EQ(shown.exitCode, 0u) << shown.err;
  EXPECT_EQ(shown.err, "");
  ExpectRecord(shown.out, "samples.txt");
  if (!OnWindowsXp()) return;
  const auto legacy = ShowProperties(L"--legacy " + SampleArguments(), kSource / "samples");
  EXPECT_EQ(legacy.exitCode, 0u) << legacy.err;
  EXPECT_EQ(legacy.err, "");
  ExpectRecord(legacy.out, "samples-legacy.txt");
}

TEST(EndToEnd, ShowsTheSamplesAsJson) {
  const auto shown = ShowProperties(L"--json alpenblick-satellite.rec quiet-fan.tfp", kSource / "samples");
  EXPECT_EQ(shown.exitCode, 0u);
  EXPECT_EQ(shown.out.rfind("[\n  {\"file\": \"alpenblick-satellite.rec\", \"properties\": {\"System.Title\": "
                            "\"K\xC3\xBC" "chentr\xC3\xA4ume\"", 0), 0u) << shown.out;
  // Raw values in natural units: a list as an array, the time in UTC (the
  // tests' zone is an hour ahead in February), seconds, bits per second.
  EXPECT_NE(shown.out.find("\"System.Author\": [\"Alpenblick\"], "), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("\"System.RecordedTV.RecordingTime\": \"2024-02-11T16:30:00Z\", "
                           "\"System.Media.Duration\": 2700, \"System.Audio.EncodingBitrate\": 28, "),
            std::string::npos)
      << shown.out;
  EXPECT_NE(shown.out.find("{\"file\": \"quiet-fan.tfp\", \"properties\": {\"System.Title\": \"Quiet Fan Patch\""),
            std::string::npos)
      << shown.out;

  if (!OnWindowsXp()) return;
  const auto legacy = ShowProperties(L"--legacy --json alpenblick-satellite.rec quiet-fan.tfp", kSource / "samples");
  EXPECT_EQ(legacy.exitCode, 0u);
  EXPECT_EQ(legacy.out.rfind("[\n  {\"file\": \"alpenblick-satellite.rec\", \"properties\": {\"DocAuthor\": \"Alpenblick\", "
                             "\"DocTitle\": \"K\xC3\xBC" "chentr\xC3\xA4ume\"", 0), 0u) << legacy.out;
  EXPECT_NE(legacy.out.find("{\"file\": \"quiet-fan.tfp\", \"properties\": {\"DocTitle\": \"Quiet Fan Patch\""),
            std::string::npos)
      << legacy.out;
  // Numbers are JSON numbers in natural units, not display strings.
  EXPECT_NE(legacy.out.find("\"Duration\": 2700, \"BitRate\": 28, "), std::string::npos) << legacy.out;
}

TEST(EndToEnd, ReportsEachFileItCannotShowAndGoesOn) {
  test::TempDir dir;
  dir.Write("short.rec", std::vector<std::uint8_t>(100, 0));
  dir.Write("notes.nokind", std::vector<std::uint8_t>(10, 'x'));
  std::filesystem::copy_file(kSource / "samples" / "quiet-fan.tfp", dir.path() / "quiet-fan.tfp");
  const auto shown = ShowProperties(L"short.rec notes.nokind quiet-fan.tfp", dir.path());
  EXPECT_EQ(shown.exitCode, 1u);
  EXPECT_EQ(shown.err,
            "short.rec: the property handler refused the file (0x80070026)\n"
            "\nnotes.nokind: no property handler is registered for \".nokind\" (0x80070002)\n");
  EXPECT_EQ(shown.out.rfind("\nquiet-fan.tfp\n  System.Title                   Quiet Fan Patch\n", 0), 0u) << shown.out;
  const auto legacy = ShowProperties(L"--legacy short.rec notes.nokind quiet-fan.tfp", dir.path());
  EXPECT_EQ(legacy.exitCode, 1u);
  EXPECT_EQ(legacy.err,
            "short.rec: the property handler refused the file (0x80004005)\n"
            "\nnotes.nokind: no file type is registered for \".nokind\" (0x80070002)\n");
  if (OnWindowsXp()) {
    EXPECT_EQ(legacy.out.rfind("\nquiet-fan.tfp\n  DocTitle       Quiet Fan Patch\n", 0), 0u) << legacy.out;
  }
}

// The Details tab from the lists that registration wrote; and once the
// extension belongs to a program whose file type has no lists, from the
// lists on SystemFileAssociations.
// A later receiver's recording: the stream store cannot reach its .inf and
// refuses it; with the option the slot names the store that takes a path,
// and the client initialises it with the file, as Explorer does. The set
// face reads the .inf given the recording's path.
TEST(EndToEnd, ShowsALaterReceiversRecordingThroughTheStoreThatTakesAPath) {
  const auto byStream = ShowProperties(L"lakeside-later.rec", kSource / "samples");
  EXPECT_NE(byStream.exitCode, 0u);
  EXPECT_NE(byStream.err.find("the property handler refused the file"), std::string::npos) << byStream.err;

  ASSERT_EQ(test::Regsvr32(test::BuiltDll(), false, L"/n /i:later-receivers"), 0u);
  const auto byPath = ShowProperties(L"lakeside-later.rec alpenblick-satellite.rec", kSource / "samples");
  EXPECT_EQ(byPath.exitCode, 0u) << byPath.err;
  EXPECT_NE(byPath.out.find("System.Title                         G\xC3\xB6l k\xC4\xB1y\xC4\xB1s\xC4\xB1nda ak\xC5\x9F" "am\n"),
            std::string::npos)
      << byPath.out;
  EXPECT_NE(byPath.out.find("System.Media.Duration                0:44:30\n"), std::string::npos) << byPath.out;
  EXPECT_NE(byPath.out.find("K\xC3\xBC" "chentr\xC3\xA4ume"), std::string::npos) << "both generations";
  ASSERT_EQ(test::Regsvr32(test::BuiltDll(), true, L"/n /i:later-receivers"), 0u);

  if (!OnWindowsXp()) return;
  const auto legacy = ShowProperties(L"--legacy lakeside-later.rec", kSource / "samples");
  EXPECT_EQ(legacy.exitCode, 0u) << legacy.err;
  EXPECT_NE(legacy.out.find("Lakeside TV"), std::string::npos) << legacy.out;
}

TEST(EndToEnd, ShowsTheDetailsTabAsExplorerLaysItOut) {
  if (OnWindowsXp()) GTEST_SKIP() << "Windows XP has no Details tab of canonical properties";
  const auto shown = ShowProperties(L"--details " + SampleArguments(), kSource / "samples");
  EXPECT_EQ(shown.exitCode, 0u) << shown.err;
  ExpectRecord(shown.out, "samples-details.txt");

  HKEY other = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, L"otherplayer.rec", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &other,
                            nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(other, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(L"Other player recording"), 46);
  RegCloseKey(other);
  ASSERT_EQ(RegSetValueW(HKEY_CLASSES_ROOT, L".rec", REG_SZ, L"otherplayer.rec", 15), ERROR_SUCCESS);
  const auto taken = ShowProperties(L"--details citynet-cable.rec", kSource / "samples");
  ASSERT_EQ(RegSetValueW(HKEY_CLASSES_ROOT, L".rec", REG_SZ, L"recfile", 7), ERROR_SUCCESS);
  EXPECT_EQ(taken.exitCode, 0u) << taken.err;
  std::string expected = FileText(kSource / "client" / "tests" / "samples-details.txt");
  expected = expected.substr(expected.find("citynet-cable.rec\n"));
  expected = expected.substr(0, expected.find("\n\n") + 1);
  const std::string type = "Item type            ";
  expected.replace(expected.find(type) + type.size(), std::strlen("Topfield Recording"), "Other player recording");
  EXPECT_EQ(taken.out, expected);
}

// Both conversations, in process, from a single-threaded apartment; the
// property stores from a multithreaded one as well, as the indexer calls.
TEST(EndToEnd, LeavesNothingBehindAfterEachFile) {
  using Describe = client::FileReport (*)(const std::wstring&);
  struct Conversation {
    const char* what;
    Describe describe;
    DWORD apartment;
  };
  for (const auto& c : {Conversation{"property stores, STA", client::DescribeFile, COINIT_APARTMENTTHREADED},
                        Conversation{"property stores, MTA", client::DescribeFile, COINIT_MULTITHREADED},
                        Conversation{"property sets, STA", client::DescribeFileLegacy, COINIT_APARTMENTTHREADED}}) {
    SCOPED_TRACE(c.what);
    std::thread([&c] {
      ASSERT_EQ(CoInitializeEx(nullptr, c.apartment), S_OK);
      // The first conversation loads the handler and lets COM set itself up.
      ASSERT_EQ(c.describe((kSource / "samples" / kSamples[0]).wstring()).error, L"");
      {
        test::TaskMemorySpy spy;
        for (int round = 0; round < 3; ++round) {
          for (const wchar_t* sample : kSamples) {
            SCOPED_TRACE(::testing::Message() << std::filesystem::path(sample).string());
            const auto report = c.describe((kSource / "samples" / sample).wstring());
            EXPECT_EQ(report.error, L"");
            EXPECT_FALSE(report.properties.empty());
            EXPECT_EQ(HandlerCanUnloadNow(), S_OK) << "an object of the handler outlived the conversation";
            EXPECT_EQ(spy.live(), 0) << "task memory left allocated";
          }
        }
      }
      CoUninitialize();
    }).join();
  }
}

TEST(EndToEnd, AfterUnregisteringThereIsNoHandler) {
  ASSERT_EQ(test::Regsvr32(test::BuiltDll(), true), 0u);
  const auto shown = ShowProperties(L"--legacy citynet-cable.rec", kSource / "samples");
  EXPECT_EQ(shown.exitCode, 1u);
  EXPECT_EQ(shown.err, "citynet-cable.rec: no property handler is registered for recfile (0x80070002)\n");
  const auto modern = ShowProperties(L"citynet-cable.rec", kSource / "samples");
  EXPECT_EQ(modern.exitCode, 1u);
  EXPECT_EQ(modern.err, "citynet-cable.rec: no property handler is registered for \".rec\" (0x80070002)\n");
}

}  // namespace
}  // namespace mw
