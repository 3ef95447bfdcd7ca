#include "SingleInstance.h"

#include <windows.h>

namespace {
// In the session's namespace: another user's removal is theirs to finish.
const char kMutexName[] = "Local\\Dovrane Ltd KestalRemove";
const char kMainWindowClass[] = "TfrmRemoveMain95";
// The running instance may have claimed the name and not yet made its
// window.
constexpr DWORD kWindowWaitMs = 5000;

HWND FindRunningWindow() {
  const DWORD start = GetTickCount();
  for (;;) {
    if (HWND main = FindWindowA(kMainWindowClass, nullptr)) return main;
    if (GetTickCount() - start >= kWindowWaitMs) return nullptr;
    Sleep(20);
  }
}

void BringToFront(HWND main) {
  // Minimised from its taskbar button: restored as the button would do it,
  // and sent, so that the window is on screen again before it is raised.
  HWND app = GetWindow(main, GW_OWNER);
  if (app != nullptr && IsIconic(app)) {
    DWORD_PTR ignored = 0;
    (void)SendMessageTimeoutA(app, WM_SYSCOMMAND, SC_RESTORE, 0, SMTO_ABORTIFHUNG, 2000, &ignored);
  }
  // The question while it is open, else the window itself.
  HWND popup = GetLastActivePopup(main);
  (void)SetForegroundWindow(popup != nullptr ? popup : main);
}
}  // namespace

TSingleInstance::TSingleInstance() {
  SetLastError(ERROR_SUCCESS);
  FMutex.reset(CreateMutexA(nullptr, FALSE, kMutexName));
  FClaimed = !FMutex || GetLastError() != ERROR_ALREADY_EXISTS;
}

void TSingleInstance::ShowRunning() {
  if (HWND main = FindRunningWindow()) BringToFront(main);
}
