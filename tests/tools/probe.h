// Finds and drives windows of any process in the same Wine prefix, the way a
// user at the keyboard would: by title, class and button text. Used by the
// test programs and by the `probe` command-line tool.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace probe {

struct WindowInfo {
  HWND hwnd = nullptr;
  std::string className, text;
  RECT rect{};        // screen coordinates
  RECT clientRect{};  // client coordinates, so left and top are 0
  LONG style = 0, exStyle = 0;
  int id = 0;         // control ID (GWLP_ID); meaningless for top-level windows
  HWND owner = nullptr;
  DWORD pid = 0;
  bool visible = false, enabled = false;
};

WindowInfo Describe(HWND hwnd);

// Every descendant of `parent`, each level in z-order, parents before their
// children (the order of EnumChildWindows).
std::vector<WindowInfo> Children(HWND parent);

// A top-level window whose text and class match exactly; an empty string
// matches anything, `pid` 0 matches any process.
HWND FindTop(const std::string& title, const std::string& className, DWORD pid = 0,
             bool visibleOnly = false);

// FindTop every 10 ms until it succeeds or `timeoutMs` has passed (null).
// A dialog exists before its controls do; it turns visible once they are
// there, so wait for a dialog with `visibleOnly`.
HWND WaitTop(const std::string& title, const std::string& className, DWORD timeoutMs,
             DWORD pid = 0, bool visibleOnly = false);

// True once `hwnd` is no longer a window, false if it outlives `timeoutMs`.
bool WaitGone(HWND hwnd, DWORD timeoutMs);

// The first descendant of `parent` matching class and text (empty = any).
HWND FindChild(HWND parent, const std::string& className, const std::string& text);

// Clicks the enabled child button of `top` whose text is exactly `text`
// (access key ampersand included, e.g. "&Yes"). Posted, so it returns before
// the click is handled and works on a modal dialog of another process.
bool ClickButton(HWND top, const std::string& text);

// The keyboard focus of the thread that owns `top`, when it is `top` or
// lies inside it; null otherwise.
HWND FocusOf(HWND top);
// True once that focus is `want`, or with a null `want` any window inside
// `top`; false after `timeoutMs`.
bool WaitFocus(HWND top, HWND want, DWORD timeoutMs);

// Posts a key press and release of `vk` to the focus window of the thread
// that owns `top` when it lies inside `top`, else to `top`, as the keyboard
// would, so IsDialogMessage sees it. True once the press is posted, also
// when the press ended the window before its release could follow.
bool PressKey(HWND top, UINT vk);
// The same with Alt held (WM_SYSKEYDOWN), e.g. Alt+F4.
bool PressAltKey(HWND top, UINT vk);

bool PostClose(HWND hwnd);  // WM_CLOSE
bool SysClose(HWND hwnd);   // WM_SYSCOMMAND SC_CLOSE: the close box or Alt+F4
bool SysCommand(HWND hwnd, WPARAM command);  // WM_SYSCOMMAND, posted
// Returns once the thread that owns `button` has handled every message
// posted to its queue before the call, and what those posted in turn (two
// rounds of a change to the button's pushed look, posted and read back).
bool DrainPosted(HWND button, DWORD timeoutMs);
// Sends `msg` and returns once the window's thread has handled it; false
// when it did not within `timeoutMs` or is hung.
bool SendAndWait(HWND hwnd, UINT msg, WPARAM wp, DWORD timeoutMs);

// Round trip of WM_NULL through the window's thread in ms, -1 when it did
// not answer within `timeoutMs` or is hung.
long Ping(HWND hwnd, DWORD timeoutMs);

// Copies the window's screen rectangle into a 24-bit BMP file once its
// picture has settled (two captures alike), or as it is after `timeoutMs`.
bool Screenshot(HWND hwnd, const std::string& bmpPath, DWORD timeoutMs = 5000);

// "0x" and the handle value in hex, as the command-line tool prints it.
std::string HandleText(HWND hwnd);

// "the foreground is", then the foreground window's handle, class, text and
// process: for a failure message.
std::string DescribeForeground();

// One key typed through the system's input queue (SendInput), with Shift
// and Alt held around it when asked, so that the thread of the foreground
// window gets it at its focus and sees the modifiers in GetKeyState, as
// with a real keyboard. Posted key messages cannot carry that state.
struct TypedKey {
  UINT vk = 0;
  bool shift = false;
  bool alt = false;
};

// Types the keys, each pressed and released, in one go; true when every
// event went in.
bool TypeKeys(const std::vector<TypedKey>& keys);

// True once `top` is the foreground window and the focus of its thread
// lies inside it; asks for the foreground meanwhile. False after
// `timeoutMs`.
bool WaitForeground(HWND top, DWORD timeoutMs);

// What became of keys typed into `box` (a dialog of any process) once it is
// the foreground window with the focus on its button `focusButton`: each
// step in turn, so that a case tells a box that could not get the keys from
// one that ignored them. `ended` once the box has gone.
struct Typing {
  bool foreground = false, focused = false, typed = false, ended = false;
};
Typing TypeAndWaitGone(HWND box, const std::string& focusButton, const std::vector<TypedKey>& keys,
                       DWORD timeoutMs);

// One step of a person's input through the system's queue: a key typed, or
// the mouse moved onto a child button of the box (by its text) or off every
// control (the top left of its client area), or its left button pressed or
// released. A key converts to its step, so a list of keys is a list of
// steps.
struct InputStep {
  enum Kind { kKey, kOnto, kOff, kPress, kRelease };
  InputStep(TypedKey typed) : kind(kKey), key(typed) {}
  InputStep(Kind k, std::string buttonText = std::string()) : kind(k), button(std::move(buttonText)) {}
  Kind kind;
  TypedKey key;
  std::string button;  // for kOnto
};

// Plays the steps into `box` (the foreground window) as PlayAndWaitGone
// does, up to the first that does not go in; true when all went in or the
// box went first. A left button it leaves pressed is released at the point
// of the last move.
bool PlaySteps(HWND box, const std::vector<InputStep>& steps, DWORD timeoutMs);

// TypeAndWaitGone with mouse steps among the keys. A press or release goes
// in at the point of the last move (where the cursor was before any), so it
// lands there even when Wine has since put the cursor back (a late report
// of an earlier move from X), and waits until the box's thread has shown
// it: a press until a window holds the capture, a release until none does.
// A press therefore goes onto a control that captures the mouse, as a
// button does. Moves and keys go in as they come. Steps after the box has
// gone are dropped, and a left button left pressed is released at the
// point of the last move (once the box has gone), so the next case starts
// with the mouse up.
Typing PlayAndWaitGone(HWND box, const std::string& focusButton, const std::vector<InputStep>& steps,
                       DWORD timeoutMs);

// The steps with their last Enter typed as Space instead: Space presses the
// focused button and nothing else, so a box answering them tells which
// button Enter met.
std::vector<InputStep> SpaceForLastEnter(std::vector<InputStep> steps);

}  // namespace probe
