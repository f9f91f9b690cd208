// A test's child is done when it exits, whatever its own children still hold.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "module/tests/processes.h"

namespace mw::test {
namespace {

const wchar_t kGrandchild[] = L"MARROWICK_TEST_GRANDCHILD";
const wchar_t kRelease[] = L"Local\\MarrowickTestGrandchildRelease";

// Run as the grandchild below: keeps the standard handles it was given until
// it is released, or for five minutes: longer than the suite may take.
TEST(Processes, Grandchild) {
  if (GetEnvironmentVariableW(kGrandchild, nullptr, 0) == 0) GTEST_SKIP() << "the grandchild of the next test";
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, kRelease);
  WaitForSingleObject(release, 300'000);
  CloseHandle(release);
}

TEST(Processes, ReturnsWhileAGrandchildHoldsItsOutput) {
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, kRelease);
  ASSERT_NE(release, nullptr);
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  SetEnvironmentVariableW(kGrandchild, L"1");
  // cmd starts the grandchild, which keeps cmd's standard output (our pipe)
  // open, and leaves at once.
  const auto finished =
      RunProcess(L"cmd /c start \"\" /b \"" + std::wstring(self) + L"\" --gtest_filter=Processes.Grandchild & echo started");
  SetEnvironmentVariableW(kGrandchild, nullptr);
  SetEvent(release);
  CloseHandle(release);
  EXPECT_EQ(finished.exitCode, 0u);
  EXPECT_NE(finished.out.find("started"), std::string::npos) << finished.out;
}

}  // namespace
}  // namespace mw::test
