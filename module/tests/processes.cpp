#include "module/tests/processes.h"

#include <gtest/gtest.h>

#include <vector>

namespace mw::test {

namespace {

// Longer than any child of a test takes by far; a child still running then
// is stopped, and the test fails with its command line instead of hanging.
constexpr ULONGLONG kChildLimitMs = 60'000;
// The pipes hold what the children write, so that they rarely wait for us.
constexpr DWORD kPipeBuffer = 1 << 20;

class Handle {
 public:
  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }
  HANDLE* Out() { return &handle_; }
  HANDLE get() const { return handle_; }
  void Close() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// Reads what a pipe holds now, and never waits for more: a process that the
// child started can hold the pipe's other end for as long as it likes (Wine's
// desktop process inherits the standard handles of the process that starts
// it), so the end of the pipe is never what a test waits for.
void TakeAvailable(HANDLE pipe, std::string& text) {
  DWORD available = 0;
  while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
    const size_t had = text.size();
    text.resize(had + available);
    DWORD read = 0;
    const BOOL ok = ReadFile(pipe, text.data() + had, available, &read, nullptr);
    text.resize(had + (ok ? read : 0));
    if (!ok) return;
  }
}

bool MakePipe(Handle& ours, Handle& theirs) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreatePipe(ours.Out(), theirs.Out(), &inherit, kPipeBuffer) &&
         SetHandleInformation(ours.get(), HANDLE_FLAG_INHERIT, 0);
}

}  // namespace

std::filesystem::path BuiltDll() {
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  return std::filesystem::path(exe).parent_path() / L"Marrowick.dll";
}

Finished RunProcess(std::wstring commandLine, const std::filesystem::path& folder) {
  Finished finished{~0u, {}, {}};
  Handle outRead, outWrite, errRead, errWrite, input;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  *input.Out() = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                             nullptr);
  if (!MakePipe(outRead, outWrite) || !MakePipe(errRead, errWrite) || input.get() == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "pipes for the child: " << GetLastError();
    return finished;
  }

  // The child inherits these three and nothing else of ours.
  HANDLE handed[] = {input.get(), outWrite.get(), errWrite.get()};
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
    ADD_FAILURE() << "InitializeProcThreadAttributeList: " << GetLastError();
    return finished;
  }
  const BOOL listed =
      UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handed, sizeof handed, nullptr, nullptr);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.get();
  startup.StartupInfo.hStdOutput = outWrite.get();
  startup.StartupInfo.hStdError = errWrite.get();
  startup.lpAttributeList = attributes;
  PROCESS_INFORMATION process{};
  BOOL started = FALSE;
  DWORD startError = listed ? ERROR_SUCCESS : GetLastError();
  // Under heavy load Wine now and then fails to start a process with
  // ERROR_INTERNAL_ERROR (seen once in a run of scripts/repeat-tests); that
  // alone is tried again.
  for (int attempt = 0; listed && !started && attempt < 3; ++attempt) {
    started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT,
                             nullptr, folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo, &process);
    startError = started ? ERROR_SUCCESS : GetLastError();
    if (startError != ERROR_INTERNAL_ERROR) break;
  }
  DeleteProcThreadAttributeList(attributes);
  outWrite.Close();
  errWrite.Close();
  input.Close();
  if (!started) {
    ADD_FAILURE() << "CreateProcess: " << startError;
    return finished;
  }
  CloseHandle(process.hThread);

  // Waiting for the process is what ends the conversation; while it runs, its
  // pipes are emptied often enough that a child writing much never stalls.
  const ULONGLONG deadline = GetTickCount64() + kChildLimitMs;
  for (;;) {
    const DWORD waited = WaitForSingleObject(process.hProcess, 20);
    TakeAvailable(outRead.get(), finished.out);
    TakeAvailable(errRead.get(), finished.err);
    if (waited != WAIT_TIMEOUT) break;
    if (GetTickCount64() > deadline) {
      TerminateProcess(process.hProcess, ~0u);
      WaitForSingleObject(process.hProcess, 5'000);
      ADD_FAILURE() << "still running after " << kChildLimitMs / 1000 << " s, stopped: "
                    << std::filesystem::path(commandLine).string();
      break;
    }
  }
  GetExitCodeProcess(process.hProcess, &finished.exitCode);
  CloseHandle(process.hProcess);
  return finished;
}

DWORD Regsvr32(const std::filesystem::path& dll, bool unregister, const std::wstring& options) {
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  return RunProcess(L"\"" + std::wstring(system) + L"\\regsvr32.exe\" /s " + (unregister ? L"/u " : L"") +
                    (options.empty() ? L"" : options + L" ") + L"\"" + dll.wstring() + L"\"")
      .exitCode;
}

}  // namespace mw::test
