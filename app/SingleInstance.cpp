#include "SingleInstance.h"

namespace {
// In the session's namespace: another user's removal is theirs to finish.
const char kMutexName[] = "Local\\Dovrane Ltd KestalRemove";
const char kMainWindowClass[] = "TfrmRemoveMain95";
// Without a handle to wait on, how long the running instance may take to
// make its window.
constexpr DWORD kWindowWaitMs = 5000;
// Only a WinEvent hook would tell this process of a window another one
// makes, and it would need a message loop here and see every window of the
// desktop, for a wait that nearly always ends at the first look: the
// window is looked for again this often, while the end of the claim ends
// the wait at once.
constexpr DWORD kLookMs = 20;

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
  // Asked for with ownership: an instance that finds it owned waits on it
  // until the owner releases it or ends.
  FMutex.reset(CreateMutexA(nullptr, TRUE, kMutexName));
  const DWORD error = GetLastError();
  if (FMutex) {
    FClaimed = error != ERROR_ALREADY_EXISTS;
  } else if (error == ERROR_ACCESS_DENIED) {
    // Made by another token, whose rights may still let this one wait.
    FClaimed = false;
    FMutex.reset(OpenMutexA(SYNCHRONIZE, FALSE, kMutexName));
  }
}

TSingleInstance::~TSingleInstance() {
  if (FClaimed && FMutex) (void)ReleaseMutex(FMutex.get());
}

bool TSingleInstance::WaitForClaim() {
  const DWORD start = GetTickCount();
  for (;;) {
    if (HWND main = FindWindowA(kMainWindowClass, nullptr)) {
      BringToFront(main);
      return false;
    }
    if (!FMutex) {
      if (GetTickCount() - start >= kWindowWaitMs) return false;
      Sleep(kLookMs);
      continue;
    }
    switch (WaitForSingleObject(FMutex.get(), kLookMs)) {
      case WAIT_OBJECT_0:
      case WAIT_ABANDONED:  // the running one ended without releasing it
        FClaimed = true;
        return true;
      default:  // WAIT_TIMEOUT
        break;
    }
  }
}
