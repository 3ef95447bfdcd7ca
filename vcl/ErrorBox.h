// The error box, and how the exceptions of other threads reach it: each is
// posted to the window whose thread shows the boxes, so the thread that
// failed never waits for that one.
#pragma once

#include <windows.h>

#include <exception>
#include <string>
#include <vector>

#include "SyncObjs.h"

// Shows the message of e (a general one when it is no std::exception) in a
// modal box with the given title and owner, and returns when it is
// answered. A quit message already posted waits until then: it would end
// the box at once, unread.
void ShowErrorBox(HWND owner, const std::string& title, const std::exception* e);

// Posted to the showing window with a heap-held std::exception_ptr in
// lParam; whoever takes the message takes it with Received.
inline constexpr UINT WM_POSTEDEXCEPTION = WM_USER + 0x100;

// The exceptions on their way from other threads to the showing window's
// thread.
class TExceptionHandOff {
public:
  TExceptionHandOff() = default;
  TExceptionHandOff(const TExceptionHandOff&) = delete;
  TExceptionHandOff& operator=(const TExceptionHandOff&) = delete;

  // From any thread: posts the exception to window. False when no message
  // could be posted (no window, or a full queue): the exception is then
  // kept, for TakeLeft.
  bool Post(HWND window, std::exception_ptr exception);
  // The exception a WM_POSTEDEXCEPTION message carries.
  static std::exception_ptr Received(LPARAM held);
  // On the window's thread once its loop has ended: the next exception not
  // yet shown, one posted and still in the window's queue before one kept;
  // null when none is left. A quit message met on the way is taken from
  // the queue and told in quit and quitCode, so that it does not end the
  // boxes still to come; the caller posts it again after the last.
  std::exception_ptr TakeLeft(HWND window, bool& quit, WPARAM& quitCode);

private:
  // Exceptions Post could not post; any thread adds to them.
  TCriticalSection FKeptLock;
  std::vector<std::exception_ptr> FKept;
};
