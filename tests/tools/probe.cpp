#include "probe.h"

#include <cstdint>
#include <cstdio>
#include <utility>

#include "Handles.h"
#include "testkit.h"

namespace probe {
namespace {

// Compares with the invariant locale, so the user's language settings cannot change which letters
// count as equal. The lengths are passed explicitly, so neither string is scanned for a
// terminator.
bool SameText(const std::string& a, const std::string& b) {
  return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()),
                        b.data(), static_cast<int>(b.size())) == CSTR_EQUAL;
}

std::string ClassOf(HWND hwnd) {
  char name[256] = {};
  const int n = GetClassNameA(hwnd, name, static_cast<int>(sizeof name));
  // A failed call gives 0 and so an empty name, which is what a window destroyed in the meantime
  // yields.
  return std::string(name, n > 0 ? static_cast<size_t>(n) : 0);
}

std::string TextOf(HWND hwnd) {
  DWORD pid = 0;
  const DWORD tid = GetWindowThreadProcessId(hwnd, &pid);
  // GetWindowText sends WM_GETTEXT to windows of our own process, which
  // would hang on a busy thread; the text of a foreign window comes from
  // the server without a message.
  const bool sendsMessage = pid == GetCurrentProcessId() && tid != GetCurrentThreadId();
  // A result that fills the buffer may have been cut, so the buffer doubles and the text is read
  // again. For 300 characters the first pass gets at most 255, and 255 + 1 < 256 fails; the second
  // has room for 512, and 300 + 1 < 512 accepts it. A text of exactly 255 characters also takes a
  // second pass. At 0x100000 bytes the text is taken as it is, which bounds the loop.
  std::string text(256, '\0');
  for (;;) {
    int n = 0;
    if (sendsMessage) {
      DWORD_PTR copied = 0;
      if (SendMessageTimeoutA(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]),
                              SMTO_ABORTIFHUNG, 2000, &copied) == 0)
        return std::string();
      n = static_cast<int>(copied);
    } else {
      n = GetWindowTextA(hwnd, &text[0], static_cast<int>(text.size()));
    }
    if (n < 0) n = 0;
    if (static_cast<size_t>(n) + 1 < text.size() || text.size() >= 0x100000) {
      text.resize(static_cast<size_t>(n));
      return text;
    }
    text.assign(text.size() * 2, '\0');
  }
}

// An empty string matches anything. Class ignores case, text must be equal byte for byte. The
// class goes first because reading the text may wait up to two seconds on a busy thread of this
// process.
bool Matches(HWND hwnd, const std::string& className, const std::string& text) {
  if (!className.empty() && !SameText(ClassOf(hwnd), className)) return false;
  return text.empty() || TextOf(hwnd) == text;
}

// Input and result of one `EnumWindows` pass. The strings are borrowed from the caller, which
// works because the enumeration finishes before `FindTop` returns.
struct TopSearch {
  const std::string* title;
  const std::string* className;
  DWORD pid;
  bool visibleOnly;
  HWND found;
};

// TRUE goes on to the next window, FALSE stops at the first match. Stopping makes `EnumWindows`
// itself return FALSE, so success is read from `found` and not from its result.
BOOL CALLBACK FindTopProc(HWND hwnd, LPARAM param) {
  TopSearch& search = *reinterpret_cast<TopSearch*>(param);
  if (search.visibleOnly && !IsWindowVisible(hwnd)) return TRUE;
  if (search.pid != 0) {
    DWORD pid = 0;
    (void)GetWindowThreadProcessId(hwnd, &pid);
    if (pid != search.pid) return TRUE;
  }
  if (!Matches(hwnd, *search.className, *search.title)) return TRUE;
  search.found = hwnd;
  return FALSE;
}

BOOL CALLBACK CollectProc(HWND hwnd, LPARAM param) {
  reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
  return TRUE;
}

// Collects the handles first, so callers do their slower work, such as fetching texts, after the
// enumeration is over. A window in the list may be gone by the time it is used.
std::vector<HWND> Descendants(HWND parent) {
  std::vector<HWND> list;
  (void)EnumChildWindows(parent, CollectProc, reinterpret_cast<LPARAM>(&list));
  return list;
}

double Milliseconds() {
  LARGE_INTEGER now, frequency;
  (void)QueryPerformanceCounter(&now);
  (void)QueryPerformanceFrequency(&frequency);
  // Converted to double before multiplying, so a large counter cannot overflow 64 bits. Only the
  // difference of two readings means anything.
  return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

bool IsButton(HWND hwnd) { return SameText(ClassOf(hwnd), "Button"); }

}  // namespace

WindowInfo Describe(HWND hwnd) {
  WindowInfo info;
  info.hwnd = hwnd;
  // For a null or dead handle only `hwnd` is filled in and the rest keeps its defaults;
  // `DescribeForeground` relies on this when there is no foreground window.
  if (!IsWindow(hwnd)) return info;
  info.className = ClassOf(hwnd);
  info.text = TextOf(hwnd);
  (void)GetWindowRect(hwnd, &info.rect);
  (void)GetClientRect(hwnd, &info.clientRect);
  info.style = GetWindowLongA(hwnd, GWL_STYLE);
  info.exStyle = GetWindowLongA(hwnd, GWL_EXSTYLE);
  info.id = static_cast<int>(GetWindowLongPtrA(hwnd, GWLP_ID));
  info.owner = GetWindow(hwnd, GW_OWNER);
  (void)GetWindowThreadProcessId(hwnd, &info.pid);
  info.visible = IsWindowVisible(hwnd) != FALSE;
  info.enabled = IsWindowEnabled(hwnd) != FALSE;
  return info;
}

std::vector<WindowInfo> Children(HWND parent) {
  std::vector<WindowInfo> list;
  for (HWND child : Descendants(parent)) list.push_back(Describe(child));
  return list;
}

HWND FindTop(const std::string& title, const std::string& className, DWORD pid, bool visibleOnly) {
  TopSearch search{&title, &className, pid, visibleOnly, nullptr};
  (void)EnumWindows(FindTopProc, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND WaitTop(const std::string& title, const std::string& className, DWORD timeoutMs, DWORD pid,
             bool visibleOnly) {
  // Set by the predicate on each try, so after a timeout it holds the null of the last failed
  // search.
  HWND found = nullptr;
  (void)testkit::WaitFor([&] { return (found = FindTop(title, className, pid, visibleOnly)) != nullptr; },
                         timeoutMs);
  return found;
}

bool WaitGone(HWND hwnd, DWORD timeoutMs) {
  return testkit::WaitFor([&] { return !IsWindow(hwnd); }, timeoutMs);
}

HWND FindChild(HWND parent, const std::string& className, const std::string& text) {
  for (HWND child : Descendants(parent))
    if (Matches(child, className, text)) return child;
  return nullptr;
}

bool ClickButton(HWND top, const std::string& text) {
  for (HWND child : Descendants(top)) {
    // The first button with this text decides: if it is disabled the call fails, without looking
    // for another of the same text.
    if (!IsButton(child) || TextOf(child) != text) continue;
    // A user cannot click a disabled button either.
    if (!IsWindowEnabled(child)) return false;
    return PostMessageA(child, BM_CLICK, 0, 0) != FALSE;
  }
  return false;
}

HWND FocusOf(HWND top) {
  const DWORD tid = GetWindowThreadProcessId(top, nullptr);
  GUITHREADINFO gui{};
  // `GetGUIThreadInfo` fails unless the size is set beforehand.
  gui.cbSize = sizeof gui;
  // A thread ID of 0 must not reach `GetGUIThreadInfo`, which would take it as the foreground
  // thread and report the focus of an unrelated window.
  if (tid == 0 || !GetGUIThreadInfo(tid, &gui) || gui.hwndFocus == nullptr) return nullptr;
  return gui.hwndFocus == top || IsChild(top, gui.hwndFocus) ? gui.hwndFocus : nullptr;
}

bool WaitFocus(HWND top, HWND want, DWORD timeoutMs) {
  return testkit::WaitFor(
      [&] {
        HWND focus = FocusOf(top);
        return want != nullptr ? focus == want : focus != nullptr;
      },
      timeoutMs);
}

namespace {
// Posts a press and release of `vk`, as WM_SYSKEYDOWN/UP with Alt held when
// `alt`, to the focus of the thread that owns `top` when it lies inside
// `top`, else to `top`.
bool PostKey(HWND top, UINT vk, bool alt) {
  if (!IsWindow(top)) return false;
  // Otherwise `top` itself, which a dialog's IsDialogMessage also takes keys
  // for. A focus window that is just being replaced may already be gone:
  // then `top` too.
  HWND focus = FocusOf(top);
  HWND target = focus != nullptr ? focus : top;
  const UINT downMsg = alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
  const UINT upMsg = alt ? WM_SYSKEYUP : WM_KEYUP;
  // The scan code sits in bits 16 to 23, above a repeat count of 1. With scan code 0x1C the press
  // is 0x001C0001, or 0x201C0001 with Alt, and the release without Alt is 0xC01C0001.
  const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyA(vk, 0) & 0xFF) << 16;
  // Bit 29: Alt is down.
  const LPARAM down = 1 | scan | (alt ? 0x20000000 : 0);
  // Key-up: previous state down (bit 30) and transition (bit 31).
  const LPARAM up = static_cast<LPARAM>(static_cast<DWORD>(down) | 0xC0000000u);
  // `target` itself changes on the fallback, so the release goes to the same window as the press.
  if (!PostMessageA(target, downMsg, vk, down)) {
    target = top;
    if (!PostMessageA(target, downMsg, vk, down)) return false;
  }
  // The press may end the window before its release is posted (Enter or Esc
  // on a dialog of another thread): the key was still pressed.
  return PostMessageA(target, upMsg, vk, up) != FALSE || !IsWindow(target);
}
}  // namespace

bool PressKey(HWND top, UINT vk) { return PostKey(top, vk, false); }

bool PressAltKey(HWND top, UINT vk) { return PostKey(top, vk, true); }

bool PostClose(HWND hwnd) { return PostMessageA(hwnd, WM_CLOSE, 0, 0) != FALSE; }

bool SysCommand(HWND hwnd, WPARAM command) {
  return PostMessageA(hwnd, WM_SYSCOMMAND, command, 0) != FALSE;
}

bool SysClose(HWND hwnd) { return SysCommand(hwnd, SC_CLOSE); }

bool DrainPosted(HWND button, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  // Each round posts a change of the button's pushed look behind whatever
  // is queued and waits until the thread has got to it; the second round
  // also covers messages that the first round's predecessors posted.
  for (const BOOL pushed : {TRUE, FALSE}) {
    if (!PostMessageA(button, BM_SETSTATE, static_cast<WPARAM>(pushed), 0)) return false;
    bool hung = false;
    // Both rounds share one time budget: with 1000 ms allowed and 300 spent, the second waits at
    // most 700. The unsigned subtraction stays right when the tick count wraps.
    const DWORD spent = GetTickCount() - start;
    const bool reached = testkit::WaitFor(
        [&] {
          DWORD_PTR state = 0;
          // A sent message overtakes posted ones, so an answer alone does not show that the queue
          // was handled. Only the pushed bit taking the posted value does, which is why the query
          // is repeated. The button should start out unpushed, or the first round ends at once.
          hung = SendMessageTimeoutA(button, BM_GETSTATE, 0, 0, SMTO_ABORTIFHUNG, timeoutMs, &state) == 0;
          return hung || ((state & BST_PUSHED) != 0) == (pushed != FALSE);
        },
        spent < timeoutMs ? timeoutMs - spent : 0);
    if (hung || !reached) return false;
  }
  return true;
}

bool SendAndWait(HWND hwnd, UINT msg, WPARAM wp, DWORD timeoutMs) {
  DWORD_PTR result = 0;
  // Nonzero means the window answered; what it answered is dropped.
  return SendMessageTimeoutA(hwnd, msg, wp, 0, SMTO_ABORTIFHUNG, timeoutMs, &result) != 0;
}

long Ping(HWND hwnd, DWORD timeoutMs) {
  const double start = Milliseconds();
  DWORD_PTR result = 0;
  // A quick answer may round down to 0 ms, so failure needs a negative value.
  if (SendMessageTimeoutA(hwnd, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, timeoutMs, &result) == 0) return -1;
  return static_cast<long>(Milliseconds() - start);
}

namespace {
// The window's screen rectangle as 24-bit bottom-up rows; empty on failure.
std::vector<BYTE> Capture(HWND hwnd, BITMAPINFO& bmi) {
  RECT rect;
  if (!GetWindowRect(hwnd, &rect)) return {};
  const LONG width = rect.right - rect.left, height = rect.bottom - rect.top;
  // `CreateDIBSection` needs real dimensions, and an empty result tells `Screenshot` to give up.
  if (width <= 0 || height <= 0) return {};

  const TWindowDC screen(nullptr);
  if (!screen) return {};
  const TMemoryDC memory(CreateCompatibleDC(screen.get()));
  if (!memory) return {};

  bmi = BITMAPINFO{};
  bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
  bmi.bmiHeader.biWidth = width;
  bmi.bmiHeader.biHeight = height;  // bottom-up, as a BMP file stores rows
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 24;
  bmi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const TGdiObject<HBITMAP> bitmap(CreateDIBSection(screen.get(), &bmi, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap || bits == nullptr) return {};
  {
    // The inner scope ends the selection before the pixels are read. The `GdiFlush` after it
    // matters because GDI may batch drawing, and `bits` is read directly, not through GDI.
    const TSelectObject selected(memory.get(), bitmap.get());
    if (!BitBlt(memory.get(), 0, 0, width, height, screen.get(), rect.left, rect.top, SRCCOPY))
      return {};
  }
  (void)GdiFlush();
  // Rows are padded to a multiple of 4 bytes: 101 pixels take 303 bytes, and (303 + 3) & ~3 gives
  // 304.
  const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
  bmi.bmiHeader.biSizeImage = stride * static_cast<DWORD>(height);
  const BYTE* first = static_cast<const BYTE*>(bits);
  // Copied because `bits` belongs to the bitmap and is invalid once that is deleted.
  return std::vector<BYTE>(first, first + bmi.bmiHeader.biSizeImage);
}
}  // namespace

bool Screenshot(HWND hwnd, const std::string& bmpPath, DWORD timeoutMs) {
  // A window that has just appeared is still being painted: take the
  // picture once the window's thread has answered and two captures agree.
  BITMAPINFO bmi{};
  // Starts empty, so the first successful capture never counts as stable and at least two are
  // needed.
  std::vector<BYTE> image;
  bool failed = false;
  (void)testkit::WaitFor(
      [&] {
        (void)Ping(hwnd, timeoutMs);
        BITMAPINFO next{};
        std::vector<BYTE> capture = Capture(hwnd, next);
        failed = capture.empty();
        // Must come before the move below, which empties `capture`.
        const bool stable = capture == image;
        image = std::move(capture);
        // Kept in step with `image`, since the size of the window may change between captures.
        bmi = next;
        return failed || stable;
      },
      timeoutMs);
  if (failed) return false;

  BITMAPFILEHEADER header{};
  header.bfType = 0x4D42;  // "BM"
  // 14 + 40 = 54 bytes come before the pixels. The size is that of `BITMAPINFOHEADER`, not
  // `BITMAPINFO`, whose colour entry a 24-bit file does not need.
  header.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
  header.bfSize = header.bfOffBits + bmi.bmiHeader.biSizeImage;

  const THandle file(CreateFileA(bmpPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  const std::pair<const void*, DWORD> parts[] = {{&header, sizeof header},
                                                 {&bmi.bmiHeader, sizeof bmi.bmiHeader},
                                                 {image.data(), bmi.bmiHeader.biSizeImage}};
  for (const auto& part : parts) {
    DWORD written = 0;
    // A short write counts as a failure too.
    if (!WriteFile(file.get(), part.first, part.second, &written, nullptr) || written != part.second)
      return false;
  }
  return true;
}

std::string HandleText(HWND hwnd) {
  char text[32];
  (void)std::snprintf(text, sizeof text, "0x%lx",
                      static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(hwnd)));
  return text;
}

std::string DescribeForeground() {
  const WindowInfo f = Describe(GetForegroundWindow());
  return "the foreground is " + HandleText(f.hwnd) + " " + f.className + " \"" + f.text + "\" of process " +
         std::to_string(f.pid);
}

namespace {
INPUT KeyEvent(UINT vk, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = static_cast<WORD>(vk);
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC));
  switch (vk) {
    case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN:
    case VK_HOME: case VK_END: case VK_PRIOR: case VK_NEXT:
    case VK_INSERT: case VK_DELETE:
      // These keys share scan codes with the numeric keypad; the flag marks them as the separate
      // keys.
      input.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
      break;
    default:
      break;
  }
  if (up) input.ki.dwFlags |= KEYEVENTF_KEYUP;
  return input;
}
}  // namespace

// Modifiers are released in the reverse order of their press: Shift+Tab becomes Shift down, Tab
// down, Tab up, Shift up. All events go in with a single `SendInput`, so no other input can land
// between them.
bool TypeKeys(const std::vector<TypedKey>& keys) {
  std::vector<INPUT> events;
  for (const TypedKey& key : keys) {
    if (key.shift) events.push_back(KeyEvent(VK_SHIFT, false));
    if (key.alt) events.push_back(KeyEvent(VK_MENU, false));
    events.push_back(KeyEvent(key.vk, false));
    events.push_back(KeyEvent(key.vk, true));
    if (key.alt) events.push_back(KeyEvent(VK_MENU, true));
    if (key.shift) events.push_back(KeyEvent(VK_SHIFT, true));
  }
  if (events.empty()) return true;
  return SendInput(static_cast<UINT>(events.size()), events.data(), sizeof(INPUT)) == events.size();
}

bool WaitForeground(HWND top, DWORD timeoutMs) {
  bool gone = false;
  const bool front = testkit::WaitFor(
      [&] {
        if (GetForegroundWindow() == top && FocusOf(top) != nullptr) return true;
        // A vanished window ends the wait early by returning true, so `gone` is needed to tell
        // that from success. The foreground request may be refused and is repeated on each try.
        gone = !IsWindow(top);
        if (!gone && GetForegroundWindow() != top) (void)SetForegroundWindow(top);
        return gone;
      },
      timeoutMs);
  return front && !gone;
}

namespace {
// The box in front with `focusButton` focused, as input needs it; the
// first marks of a Typing.
Typing ReadyForInput(HWND box, const std::string& focusButton, DWORD timeoutMs) {
  Typing t;
  t.foreground = WaitForeground(box, timeoutMs);
  HWND button = FindChild(box, "Button", focusButton);
  t.focused = button != nullptr && WaitFocus(box, button, timeoutMs);
  return t;
}
}  // namespace

Typing TypeAndWaitGone(HWND box, const std::string& focusButton, const std::vector<TypedKey>& keys,
                       DWORD timeoutMs) {
  Typing t = ReadyForInput(box, focusButton, timeoutMs);
  if (t.foreground && t.focused) t.typed = TypeKeys(keys);
  t.ended = t.typed && WaitGone(box, timeoutMs);
  return t;
}

namespace {
bool SendMouse(DWORD flags, POINT at = POINT{}) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  if ((flags & MOUSEEVENTF_MOVE) != 0) {
    // Absolute coordinates run from 0 to 65535 across the screen: the
    // smallest value that still maps to the pixel.
    const LONG width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    if (width <= 0 || height <= 0) return false;
    input.mi.dx = static_cast<LONG>((static_cast<long long>(at.x) * 65536 + width - 1) / width);
    input.mi.dy = static_cast<LONG>((static_cast<long long>(at.y) * 65536 + height - 1) / height);
    input.mi.dwFlags |= MOUSEEVENTF_ABSOLUTE;
  }
  return SendInput(1, &input, sizeof input) == 1;
}

HWND CaptureOf(HWND top) {
  GUITHREADINFO gui{};
  gui.cbSize = sizeof gui;
  const DWORD tid = GetWindowThreadProcessId(top, nullptr);
  return tid != 0 && GetGUIThreadInfo(tid, &gui) ? gui.hwndCapture : nullptr;
}

// Where a mouse step of `box` goes, in screen coordinates.
bool StepPoint(HWND box, const InputStep& step, POINT& at) {
  if (step.kind == InputStep::kOnto) {
    HWND button = FindChild(box, "Button", step.button);
    RECT r{};
    if (button == nullptr || !GetWindowRect(button, &r)) return false;
    at = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    return true;
  }
  // Inside the client area, in the margin that no control covers.
  at = POINT{2, 2};
  return ClientToScreen(box, &at) != FALSE;
}

// Each move that changes the cursor makes Wine warp the X pointer, and X
// reports that warp back later, to the box's thread and to ours, as a move
// to where the pointer was then: under load it comes after the next move
// and puts the cursor back. The buttons therefore go in with the point of
// the last move, so a press or release lands where the steps put the
// mouse, whatever such a late report did to the cursor in between; a move
// goes in as it comes, like a key.
bool PlayStep(HWND box, const InputStep& step, DWORD timeoutMs, POINT& at) {
  switch (step.kind) {
    case InputStep::kKey:
      return TypeKeys({step.key});
    case InputStep::kOnto:
    case InputStep::kOff:
      return StepPoint(box, step, at) && SendMouse(MOUSEEVENTF_MOVE, at);
    case InputStep::kPress:
      if (!SendMouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_LEFTDOWN, at)) return false;
      return testkit::WaitFor([&] { return !IsWindow(box) || CaptureOf(box) != nullptr; }, timeoutMs);
    case InputStep::kRelease:
      if (!SendMouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_LEFTUP, at)) return false;
      return testkit::WaitFor([&] { return !IsWindow(box) || CaptureOf(box) == nullptr; }, timeoutMs);
  }
  return false;
}

// PlaySteps, which leaves the mouse as the steps left it: `pressed` tells
// whether its left button is still down, `at` where the last move put it.
bool PlayEach(HWND box, const std::vector<InputStep>& steps, DWORD timeoutMs, bool& pressed, POINT& at) {
  pressed = false;
  // A button before any move goes in where the cursor is.
  if (!GetCursorPos(&at)) return false;
  for (const InputStep& step : steps) {
    if (!IsWindow(box)) return true;
    if (step.kind == InputStep::kPress) pressed = true;
    if (step.kind == InputStep::kRelease) pressed = false;
    if (!PlayStep(box, step, timeoutMs, at)) return false;
  }
  return true;
}
}  // namespace

bool PlaySteps(HWND box, const std::vector<InputStep>& steps, DWORD timeoutMs) {
  bool pressed = false;
  POINT at{};
  const bool played = PlayEach(box, steps, timeoutMs, pressed, at);
  if (pressed) (void)SendMouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_LEFTUP, at);
  return played;
}

Typing PlayAndWaitGone(HWND box, const std::string& focusButton, const std::vector<InputStep>& steps,
                       DWORD timeoutMs) {
  Typing t = ReadyForInput(box, focusButton, timeoutMs);
  if (t.foreground && t.focused) {
    bool pressed = false;
    POINT at{};
    t.typed = PlayEach(box, steps, timeoutMs, pressed, at);
    // A button held until the box has gone is let go only then.
    t.ended = t.typed && WaitGone(box, timeoutMs);
    if (pressed) (void)SendMouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_LEFTUP, at);
  }
  return t;
}

std::vector<InputStep> SpaceForLastEnter(std::vector<InputStep> steps) {
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
    if (step->kind == InputStep::kKey && step->key.vk == VK_RETURN && !step->key.shift && !step->key.alt) {
      step->key.vk = VK_SPACE;
      break;
    }
  }
  return steps;
}

}  // namespace probe
