#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

namespace mw::test {

// The Marrowick.dll built beside the running test.
std::filesystem::path BuiltDll();

struct Finished {
  DWORD exitCode;
  std::string out;  // what it wrote to its standard output
  std::string err;  // and to its standard error
};

// Runs `commandLine` in `folder` (the current one when empty) until it exits,
// with nothing of ours but its standard handles; a child that runs for a
// minute is stopped and fails the test.
Finished RunProcess(std::wstring commandLine, const std::filesystem::path& folder = {});

// Wine's own regsvr32 on `dll`: its exit code. `options` go before the
// DLL's name, after /s (and /u).
DWORD Regsvr32(const std::filesystem::path& dll, bool unregister = false, const std::wstring& options = {});

}  // namespace mw::test
