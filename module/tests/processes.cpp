#include "module/tests/processes.h"

#include <gtest/gtest.h>

#include <thread>

namespace mw::test {

namespace {

// Reads a pipe to its end on a thread of its own, so that a child filling
// one pipe never waits for us to empty the other.
class Drain {
 public:
  explicit Drain(HANDLE pipe) : thread_([this, pipe] {
      char buffer[4096];
      DWORD read = 0;
      while (ReadFile(pipe, buffer, sizeof buffer, &read, nullptr) && read > 0) text_.append(buffer, read);
      CloseHandle(pipe);
    }) {}
  std::string Take() {
    thread_.join();
    return std::move(text_);
  }

 private:
  std::string text_;
  std::thread thread_;
};

}  // namespace

std::filesystem::path BuiltDll() {
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  return std::filesystem::path(exe).parent_path() / L"Marrowick.dll";
}

Finished RunProcess(std::wstring commandLine, const std::filesystem::path& folder) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
  CreatePipe(&outRead, &outWrite, &inherit, 0);
  CreatePipe(&errRead, &errWrite, &inherit, 0);
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      folder.empty() ? nullptr : folder.c_str(), &startup, &process);
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  Drain out(outRead), err(errRead);
  Finished finished{~0u, {}, {}};
  if (!started) {
    ADD_FAILURE() << "CreateProcess: " << GetLastError();
  } else {
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &finished.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  finished.out = out.Take();
  finished.err = err.Take();
  return finished;
}

DWORD Regsvr32(const std::filesystem::path& dll, bool unregister) {
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  return RunProcess(L"\"" + std::wstring(system) + L"\\regsvr32.exe\" /s " + (unregister ? L"/u " : L"") + L"\"" +
                    dll.wstring() + L"\"")
      .exitCode;
}

}  // namespace mw::test
