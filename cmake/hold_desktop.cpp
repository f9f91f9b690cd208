// Keeps the desktop of a Wine test prefix open for the whole run.
//
//   hold-desktop           makes a window, says so, and waits until the
//                          prefix's server is stopped
//   hold-desktop --ready   waits (20 s at most) until one of those says so
//
// Wine starts a desktop process when the first window is made in a prefix and
// closes it a second after its last user has gone; the next window starts a
// new one, which inherits the standard handles of whatever made that window,
// pipes of ctest or of a test included, and keeps them open. Held from the
// start, away from any pipe, the desktop is made once and never again.

#include <windows.h>

#include <cwchar>

namespace {

const wchar_t kHeld[] = L"Local\\MarrowickDesktopHeld";

}  // namespace

int wmain(int argc, wchar_t** argv) {
  HANDLE held = CreateEventW(nullptr, TRUE, FALSE, kHeld);
  if (held == nullptr) return 1;
  if (argc > 1 && std::wcscmp(argv[1], L"--ready") == 0) return WaitForSingleObject(held, 20'000) == WAIT_OBJECT_0 ? 0 : 1;

  // A message-only window is enough to make this thread a user of the desktop.
  HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (window == nullptr) return 1;
  SetEvent(held);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}
