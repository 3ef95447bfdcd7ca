#include "ErrorBox.h"

#include <memory>
#include <utility>

#include "CommonControls.h"

void ShowErrorBox(HWND owner, const std::string& title, const std::exception* e) {
  const char* text = e ? e->what() : "An unexpected error occurred.";
  InitThemedControls();
  // A quit posted already (a worker's failure that comes after the end of
  // the work) would end the box at once, unread: it waits until the box
  // is answered.
  MSG quit;
  const bool quitPending = PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
  (void)MessageBoxA(owner, text, title.c_str(), MB_OK | MB_ICONERROR);
  if (quitPending) PostQuitMessage(static_cast<int>(quit.wParam));
}

bool TExceptionHandOff::Post(HWND window, std::exception_ptr exception) {
  if (!exception) return false;
  if (window) {
    auto held = std::make_unique<std::exception_ptr>(exception);
    if (PostMessageA(window, WM_POSTEDEXCEPTION, 0, reinterpret_cast<LPARAM>(held.get()))) {
      // The message owns it now; TakeLeft finds one the loop left in the
      // queue.
      (void)held.release();
      return true;
    }
  }
  const TLock lock(FKeptLock);
  FKept.push_back(std::move(exception));
  return false;
}

std::exception_ptr TExceptionHandOff::Received(LPARAM held) {
  const std::unique_ptr<std::exception_ptr> exception(reinterpret_cast<std::exception_ptr*>(held));
  return *exception;
}

std::exception_ptr TExceptionHandOff::TakeLeft(HWND window, bool& quit, WPARAM& quitCode) {
  MSG msg;
  // The peek for the window's messages may give the quit message too,
  // whatever its range.
  while (PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) ||
         (window && PeekMessageA(&msg, window, WM_POSTEDEXCEPTION, WM_POSTEDEXCEPTION, PM_REMOVE))) {
    if (msg.message == WM_POSTEDEXCEPTION) return Received(msg.lParam);
    quit = true;
    quitCode = msg.wParam;
  }
  const TLock lock(FKeptLock);
  if (FKept.empty()) return nullptr;
  std::exception_ptr kept = FKept.front();
  FKept.erase(FKept.begin());
  return kept;
}
