// Runs a command in a console of its own, of the code page given, and
// writes what the console then shows, in UTF-8, to standard output: what a
// user at that console would read.
//   console_check CODE_PAGE PROGRAM [ARGUMENT...]
// The console is a pseudo console (Wine makes one without a display); this
// program starts itself in it, sets its code page, runs PROGRAM there and
// reads the screen back.

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// Not in every mingw-w64's headers.
using PseudoConsole = void*;
using CreatePseudoConsoleFunction = HRESULT(WINAPI*)(COORD, HANDLE, HANDLE, DWORD, PseudoConsole*);
using ClosePseudoConsoleFunction = void(WINAPI*)(PseudoConsole);
// The key under which wmain puts the pseudo console in the child's attribute list.
constexpr DWORD_PTR kPseudoConsoleAttribute = 0x00020016;

// The first conversion only measures and the second fills the string. The length is passed
// explicitly, so no terminator is counted or written, and empty text gives an empty string.
std::string Utf8(const std::wstring& text) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr, nullptr);
  return out;
}

// Quotes go round every argument, so that one with spaces stays whole; a quote inside gets a
// backslash, so a"b becomes "a\"b".
std::wstring Quoted(const wchar_t* argument) {
  std::wstring out = L"\"";
  for (const wchar_t* p = argument; *p != L'\0'; ++p) {
    if (*p == L'"') out += L'\\';
    out += *p;
  }
  return out + L"\"";
}

std::wstring CommandLine(wchar_t** arguments, int count) {
  std::wstring command;
  for (int i = 0; i < count; ++i) command += (i == 0 ? L"" : L" ") + Quoted(arguments[i]);
  return command;
}

int Fail(const char* what) {
  std::fprintf(stderr, "console_check: %s failed: %lu\n", what, GetLastError());
  return 2;
}

// The command is taken by value because CreateProcessW may write into the buffer it is given.
// Returns the child's exit code, 100 when it could not be started, or 101 when it did not end
// within 50 seconds; the 102 is only what the terminated process itself ends with.
DWORD Run(std::wstring command, STARTUPINFOW& startup, BOOL inherit, DWORD flags) {
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, inherit, flags, nullptr, nullptr, &startup,
                      &process)) {
    return 100;
  }
  DWORD status = 101;
  if (WaitForSingleObject(process.hProcess, 50000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process.hProcess, &status);
  } else {
    TerminateProcess(process.hProcess, 102);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return status;
}

// In the pseudo console: PROGRAM run with the console as its output, the
// screen then written to OUTPUT.
int Inner(UINT codePage, const wchar_t* output, wchar_t** program, int count) {
  if (!SetConsoleOutputCP(codePage)) return Fail("SetConsoleOutputCP");
  // The screen handle must be inheritable, since the program gets it as its standard output
  // through Run with inherit set.
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inherited, OPEN_EXISTING, 0, nullptr);
  if (screen == INVALID_HANDLE_VALUE) return Fail("CONOUT$");
  // The same 300 by 100 as the pseudo console wmain makes: a line of up to 300 columns is read
  // back as one row.
  SetConsoleScreenBufferSize(screen, COORD{300, 100});
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = startup.hStdError = screen;
  // No creation flags, so the program joins this process's console and with it the code page set
  // above.
  const DWORD status = Run(CommandLine(program, count), startup, TRUE, 0);
  CONSOLE_SCREEN_BUFFER_INFO information;
  if (!GetConsoleScreenBufferInfo(screen, &information)) return Fail("GetConsoleScreenBufferInfo");
  std::wstring shown;
  // Rows are read up to and including the cursor's: output that ends in a newline leaves the
  // cursor on an empty row, which adds one blank line at the end.
  for (SHORT row = 0; row <= information.dwCursorPosition.Y; ++row) {
    std::wstring line(static_cast<std::size_t>(information.dwSize.X), L' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(screen, line.data(), static_cast<DWORD>(line.size()), COORD{0, row}, &read);
    // A row that could not be read leaves the count at 0 and becomes an empty line.
    line.resize(read);
    while (!line.empty() && line.back() == L' ') line.pop_back();
    shown += line + L"\n";
  }
  const std::string text = Utf8(shown);
  // The file is how the screen gets back to the outer process, which made it beforehand;
  // CREATE_ALWAYS empties it.
  const HANDLE file = CreateFileW(output, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD wrote = 0;
  if (file == INVALID_HANDLE_VALUE || !WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr)) {
    return Fail("writing the screen");
  }
  CloseHandle(file);
  return static_cast<int>(status);
}

// The read end of the pseudo console's output pipe, set by wmain before the Drain thread starts.
HANDLE pseudoOutput;

// The pseudo console's own output is read, lest it fill its pipe; the
// screen is what counts.
DWORD WINAPI Drain(void*) {
  char buffer[4096];
  DWORD got;
  while (ReadFile(pseudoOutput, buffer, sizeof buffer, &got, nullptr) && got > 0) {
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // The second start of this program, inside the pseudo console: code page, output file, then
  // PROGRAM and its arguments from argv[4] on.
  if (argc >= 5 && std::wstring(argv[1]) == L"--inner") {
    return Inner(static_cast<UINT>(std::wcstoul(argv[2], nullptr, 10)), argv[3], argv + 4, argc - 4);
  }
  if (argc < 3) return Fail("usage");
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto create = reinterpret_cast<CreatePseudoConsoleFunction>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "CreatePseudoConsole")));
  const auto close = reinterpret_cast<ClosePseudoConsoleFunction>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "ClosePseudoConsole")));
  if (create == nullptr || close == nullptr) return Fail("CreatePseudoConsole");
  HANDLE inRead, inWrite, outWrite;
  if (!CreatePipe(&inRead, &inWrite, nullptr, 0) || !CreatePipe(&pseudoOutput, &outWrite, nullptr, 0)) {
    return Fail("CreatePipe");
  }
  PseudoConsole console;
  if (FAILED(create(COORD{300, 100}, inRead, outWrite, 0, &console))) return Fail("CreatePseudoConsole");
  const HANDLE drain = CreateThread(nullptr, 0, Drain, nullptr, 0, nullptr);
  SIZE_T size = 0;
  // This call only asks for the size needed, so its failure is expected.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  // The list lives in this string, which must last until Run has created the process.
  std::string storage(size, '\0');
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  // The console handle itself is passed as the value, not its address.
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size) ||
      !UpdateProcThreadAttribute(attributes, 0, kPseudoConsoleAttribute, console, sizeof console, nullptr, nullptr)) {
    return Fail("the attribute list");
  }
  wchar_t folder[MAX_PATH];
  wchar_t screen[MAX_PATH];
  if (GetTempPathW(MAX_PATH, folder) == 0 || GetTempFileNameW(folder, L"con", 0, screen) == 0) return Fail("GetTempFileNameW");
  std::wstring self(MAX_PATH, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), MAX_PATH));
  std::wstring command = Quoted(self.c_str()) + L" --inner " + argv[1] + L" " + Quoted(screen) + L" " +
                         CommandLine(argv + 2, argc - 2);
  STARTUPINFOEXW startup{};
  // The size of the extended structure, as EXTENDED_STARTUPINFO_PRESENT below requires.
  startup.StartupInfo.cb = sizeof startup;
  startup.lpAttributeList = attributes;
  const DWORD status = Run(command, startup.StartupInfo, FALSE, EXTENDED_STARTUPINFO_PRESENT);
  // The console is closed while Drain still reads, so its last output cannot block it. Only when
  // the write end is closed too does Drain's ReadFile fail and the thread end.
  close(console);
  CloseHandle(outWrite);
  WaitForSingleObject(drain, 5000);
  FILE* shown = _wfopen(screen, L"rb");
  if (shown == nullptr) return Fail("reading the screen");
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, shown)) > 0;) std::fwrite(buffer, 1, got, stdout);
  std::fclose(shown);
  DeleteFileW(screen);
  return static_cast<int>(status);
}
