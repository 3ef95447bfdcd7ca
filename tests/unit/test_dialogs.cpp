// MessageDlg runs on the test's main thread, as in the program, while a
// second thread finds the dialog among the real windows, records what it
// sees and answers it like a user would.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "Forms.h"
#include "probe.h"
#include "testkit.h"

namespace {

const std::string kConfirmation = testkit::kConfirmationText;

constexpr DWORD kWaitMs = 10000;  // only against hangs; no timing is tested

using probe::FocusOf;

bool WaitFocus(HWND dialog, HWND want) {
  for (DWORD waited = 0; waited < kWaitMs; waited += 5) {
    if (FocusOf(dialog) == want) return true;
    Sleep(5);
  }
  return false;
}

// Tab from Yes must land on No.
bool TabToNo(HWND dialog) {
  HWND yes = probe::FindChild(dialog, "Button", "&Yes");
  HWND no = probe::FindChild(dialog, "Button", "&No");
  if (!WaitFocus(dialog, yes) || !probe::PressKey(dialog, VK_TAB)) return false;
  return WaitFocus(dialog, no);
}

bool PostChar(HWND dialog, UINT msg, char c) {
  HWND focus = FocusOf(dialog);
  return PostMessageA(focus != nullptr ? focus : dialog, msg, static_cast<WPARAM>(c), 1) != FALSE;
}

// What the driving thread saw while the dialog was open.
struct TSeen {
  bool Found = false;
  probe::WindowInfo Dialog;
  std::vector<probe::WindowInfo> Children;
  HWND Focus = nullptr;
  HICON Icon = nullptr;
  std::vector<HFONT> Fonts;  // of the text and of each button
  std::vector<LOGFONTA> LogFonts;
  int LineHeight = 0;        // of the text's font
  bool ActionDone = false;
  bool ClosedByAction = false;
  bool OwnerEnabled = true;
  bool OwnerPainted = false;
};

using TAction = bool (*)(HWND dialog);

BOOL CALLBACK CloseEach(HWND window, LPARAM) {
  (void)PostMessageA(window, WM_CLOSE, 0, 0);
  return TRUE;
}

// Shows the dialog with text and the buttons Yes and No; the driver records
// it, calls action and waits until the dialog has gone.
TModalResult Drive(const std::string& text, TAction action, TSeen& seen, HWND owner = nullptr,
                   const std::atomic<int>* ownerPaints = nullptr) {
  const DWORD mainThread = GetCurrentThreadId();
  testkit::TestThread driver([&] {
    HWND dialog = probe::WaitTop("Warning", "#32770", kWaitMs, GetCurrentProcessId(), true);
    if (dialog == nullptr) {
      // Not found as expected: close whatever dialog the main thread shows,
      // so the test fails instead of hanging.
      (void)EnumThreadWindows(mainThread, CloseEach, 0);
      return;
    }
    seen.Found = true;
    seen.Dialog = probe::Describe(dialog);
    seen.Children = probe::Children(dialog);
    seen.Focus = FocusOf(dialog);
    for (const probe::WindowInfo& child : seen.Children) {
      if (child.className == "Static" && (child.style & SS_TYPEMASK) == SS_ICON)
        seen.Icon = reinterpret_cast<HICON>(SendMessageA(child.hwnd, STM_GETICON, 0, 0));
      else
        seen.Fonts.push_back(reinterpret_cast<HFONT>(SendMessageA(child.hwnd, WM_GETFONT, 0, 0)));
    }
    for (HFONT font : seen.Fonts) {
      LOGFONTA lf{};
      if (GetObjectA(font, sizeof lf, &lf) == static_cast<int>(sizeof lf)) seen.LogFonts.push_back(lf);
    }
    if (!seen.Fonts.empty() && seen.Fonts.front() != nullptr) {
      HDC dc = CreateCompatibleDC(nullptr);
      HGDIOBJ old = SelectObject(dc, seen.Fonts.front());
      TEXTMETRICA tm{};
      if (GetTextMetricsA(dc, &tm)) seen.LineHeight = tm.tmHeight;
      (void)SelectObject(dc, old);
      (void)DeleteDC(dc);
    }
    if (owner != nullptr) seen.OwnerEnabled = IsWindowEnabled(owner) != FALSE;
    if (owner != nullptr && ownerPaints != nullptr) {
      // The dialog's loop must still paint the window behind it.
      const int before = ownerPaints->load();
      (void)InvalidateRect(owner, nullptr, TRUE);
      for (DWORD waited = 0; waited < kWaitMs && ownerPaints->load() == before; waited += 5) Sleep(5);
      seen.OwnerPainted = ownerPaints->load() != before;
    }
    seen.ActionDone = action(dialog);
    seen.ClosedByAction = probe::WaitGone(dialog, kWaitMs);
    if (!seen.ClosedByAction) (void)PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), 0);
  });
  TModalResult result = MessageDlg(text, mtWarning, {mbYes, mbNo}, 0);
  driver.Join();
  return result;
}

bool ClickYes(HWND dialog) { return probe::ClickButton(dialog, "&Yes"); }

std::vector<probe::WindowInfo> Buttons(const TSeen& seen) {
  std::vector<probe::WindowInfo> buttons;
  for (const probe::WindowInfo& child : seen.Children)
    if (child.className == "Button") buttons.push_back(child);
  std::sort(buttons.begin(), buttons.end(),
            [](const probe::WindowInfo& a, const probe::WindowInfo& b) { return a.rect.left < b.rect.left; });
  return buttons;
}

const probe::WindowInfo* Find(const TSeen& seen, bool icon) {
  for (const probe::WindowInfo& child : seen.Children)
    if (child.className == "Static" && ((child.style & SS_TYPEMASK) == SS_ICON) == icon) return &child;
  return nullptr;
}

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

NONCLIENTMETRICSA MessageMetrics() {
  NONCLIENTMETRICSA metrics{};
  metrics.cbSize = sizeof metrics;
  (void)SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  return metrics;
}

// --- answers -------------------------------------------------------------

struct TAnswerCase {
  const char* Name;
  TAction Action;
  TModalResult Expected;
};

const TAnswerCase kAnswerCases[] = {
    {"ClickYes", ClickYes, mrYes},
    {"ClickNo", [](HWND d) { return probe::ClickButton(d, "&No"); }, mrNo},
    {"Enter", [](HWND d) { return probe::PressKey(d, VK_RETURN); }, mrYes},
    // Space presses the focused button, so it must have the focus first.
    {"Space",
     [](HWND d) { return WaitFocus(d, probe::FindChild(d, "Button", "&Yes")) && probe::PressKey(d, VK_SPACE); },
     mrYes},
    // Esc, the close box and the system menu's Close all decline with No.
    {"Escape", [](HWND d) { return probe::PressKey(d, VK_ESCAPE); }, mrNo},
    {"CloseMessage", [](HWND d) { return probe::PostClose(d); }, mrNo},
    {"SystemMenuClose", [](HWND d) { return probe::SysClose(d); }, mrNo},
    {"AccessKeyN", [](HWND d) { return PostChar(d, WM_CHAR, 'n'); }, mrNo},
    {"AltN", [](HWND d) { return PostChar(d, WM_SYSCHAR, 'n'); }, mrNo},
    // Tab moves the focus from Yes to No, and Enter then presses the focused
    // button.
    {"TabThenEnter",
     [](HWND d) {
       return TabToNo(d) && probe::PressKey(d, VK_RETURN);
     },
     mrNo},
    {"TabThenAccessKeyY",
     [](HWND d) {
       return TabToNo(d) && PostChar(d, WM_CHAR, 'y');
     },
     mrYes},
};

class TMessageDlgAnswer : public ::testing::TestWithParam<TAnswerCase> {};

TEST_P(TMessageDlgAnswer, GivesTheResultOfTheButton) {
  TSeen seen;
  const TModalResult result = Drive(kConfirmation, GetParam().Action, seen);
  ASSERT_TRUE(seen.Found) << "no visible \"Warning\" dialog of class #32770 in this process";
  EXPECT_TRUE(seen.ActionDone);
  EXPECT_TRUE(seen.ClosedByAction) << "the dialog stayed open";
  EXPECT_EQ(result, GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, TMessageDlgAnswer, ::testing::ValuesIn(kAnswerCases),
                         [](const ::testing::TestParamInfo<TAnswerCase>& info) {
                           return std::string(info.param.Name);
                         });

// --- look ----------------------------------------------------------------

struct TLookCase {
  const char* Name;
  std::string Text;
  int Lines;  // lines the text must take; 0 for "more than one"
};

std::string LongText() {
  std::string text;
  for (int i = 0; i < 60; ++i) text += "Kestal keeps files " + std::to_string(i) + " here. ";
  return text;
}

const TLookCase kLookCases[] = {
    // Each lone CR breaks the line; two of them leave an empty line.
    {"Confirmation", kConfirmation, 3},
    {"ShortText", "Remove Kestal?", 1},
    {"LongText", LongText(), 0},
};

class TMessageDlgLook : public ::testing::TestWithParam<TLookCase> {};

TEST_P(TMessageDlgLook, LooksLikeANativeWarning) {
  const TLookCase& c = GetParam();
  TSeen seen;
  EXPECT_EQ(Drive(c.Text, ClickYes, seen), mrYes);
  ASSERT_TRUE(seen.Found);
  const probe::WindowInfo& dlg = seen.Dialog;
  EXPECT_EQ(dlg.text, "Warning");
  EXPECT_EQ(dlg.className, "#32770");
  EXPECT_NE(dlg.style & WS_SYSMENU, 0) << "close box";
  EXPECT_EQ(dlg.style & (WS_MAXIMIZEBOX | WS_MINIMIZEBOX | WS_THICKFRAME), 0);

  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  EXPECT_NEAR(dlg.rect.left + dlg.rect.right, screenWidth, 2) << "centred across";
  EXPECT_NEAR(dlg.rect.top + dlg.rect.bottom, screenHeight, 2) << "centred down";

  // Icon, text and two buttons; no help button or anything else.
  ASSERT_EQ(seen.Children.size(), 4u);
  const probe::WindowInfo* icon = Find(seen, true);
  const probe::WindowInfo* text = Find(seen, false);
  ASSERT_NE(icon, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(seen.Icon, LoadIcon(nullptr, IDI_EXCLAMATION));
  EXPECT_EQ(text->text, c.Text);
  EXPECT_NE(text->style & SS_NOPREFIX, 0) << "an & in the message is no access key";

  std::vector<probe::WindowInfo> buttons = Buttons(seen);
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[0].text, "&Yes");
  EXPECT_EQ(buttons[0].id, IDYES);
  EXPECT_EQ(buttons[0].style & BS_TYPEMASK, BS_DEFPUSHBUTTON);
  EXPECT_EQ(buttons[1].text, "&No");
  EXPECT_EQ(buttons[1].id, IDNO);
  EXPECT_EQ(buttons[1].style & BS_TYPEMASK, BS_PUSHBUTTON);
  EXPECT_EQ(seen.Focus, buttons[0].hwnd) << "the default button has the focus";

  // Icon left of the text, both above the buttons, which stand side by
  // side, alike, centred in the client area.
  EXPECT_LE(icon->rect.right, text->rect.left);
  EXPECT_LE(std::max(icon->rect.bottom, text->rect.bottom), buttons[0].rect.top);
  EXPECT_EQ(buttons[0].rect.top, buttons[1].rect.top);
  EXPECT_EQ(Width(buttons[0].rect), Width(buttons[1].rect));
  EXPECT_EQ(Height(buttons[0].rect), Height(buttons[1].rect));
  EXPECT_LT(buttons[0].rect.right, buttons[1].rect.left);
  // Left and right borders of the frame are alike.
  const int clientLeft = dlg.rect.left + (Width(dlg.rect) - Width(dlg.clientRect)) / 2;
  EXPECT_NEAR(buttons[0].rect.left - clientLeft, clientLeft + Width(dlg.clientRect) - buttons[1].rect.right, 1);
  EXPECT_EQ(Width(icon->rect), GetSystemMetrics(SM_CXICON));
  EXPECT_EQ(Height(icon->rect), GetSystemMetrics(SM_CYICON));

  // Text in the message-box font, wrapped at half the screen's width.
  const LOGFONTA want = MessageMetrics().lfMessageFont;
  ASSERT_EQ(seen.Fonts.size(), 3u);
  ASSERT_EQ(seen.LogFonts.size(), 3u);
  for (const LOGFONTA& got : seen.LogFonts) {
    EXPECT_STREQ(got.lfFaceName, want.lfFaceName);
    EXPECT_EQ(got.lfHeight, want.lfHeight);
    EXPECT_EQ(got.lfWeight, want.lfWeight);
  }
  EXPECT_EQ(GetObjectType(seen.Fonts.front()), 0u) << "the dialog's font was not deleted";
  ASSERT_GT(seen.LineHeight, 0);
  EXPECT_LE(Width(text->rect), screenWidth / 2);
  if (c.Lines > 0) {
    EXPECT_EQ(Height(text->rect), c.Lines * seen.LineHeight);
  } else {
    EXPECT_GT(Height(text->rect), seen.LineHeight);
    EXPECT_GT(Width(text->rect), screenWidth / 2 * 3 / 4) << "wraps far short of half the screen";
  }
  if (Height(text->rect) < Height(icon->rect)) {
    EXPECT_NEAR(text->rect.top + text->rect.bottom, icon->rect.top + icon->rect.bottom, 1)
        << "a short text stands level with the icon's middle";
  } else {
    EXPECT_EQ(text->rect.top, icon->rect.top);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TMessageDlgLook, ::testing::ValuesIn(kLookCases),
                         [](const ::testing::TestParamInfo<TLookCase>& info) {
                           return std::string(info.param.Name);
                         });

// --- owner ---------------------------------------------------------------

// The program's main form, as the removal has it: the dialog's owner.
class TOwnerForm : public TForm {
public:
  explicit TOwnerForm(TComponent* owner) : TForm(owner) {}
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info = TClassInfo::Builder("TOwnerForm").Parent<TForm>();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

std::atomic<int> gBehindPaints{0};

LRESULT CALLBACK BehindProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    (void)BeginPaint(window, &ps);
    (void)EndPaint(window, &ps);
    ++gBehindPaints;
    return 0;
  }
  return DefWindowProcA(window, msg, wParam, lParam);
}

// Another window of the thread, active when the question comes: it is not
// the question's owner, and the dialog's loop keeps painting it.
HWND CreateActiveWindow() {
  WNDCLASSA wc{};
  wc.lpfnWndProc = BehindProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "KrBehindDialog";
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  (void)RegisterClassA(&wc);
  HWND window = CreateWindowExA(0, "KrBehindDialog", "Other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 300,
                                120, nullptr, nullptr, wc.hInstance, nullptr);
  if (window != nullptr) {
    (void)SetForegroundWindow(window);
    (void)SetActiveWindow(window);
  }
  return window;
}

TEST(TMessageDlg, OwnedByTheApplicationWindowWithoutAShownForm) {
  HWND active = CreateActiveWindow();
  ASSERT_NE(active, nullptr);
  ASSERT_EQ(GetActiveWindow(), active);
  TSeen seen;
  const TModalResult result =
      Drive(kConfirmation, [](HWND d) { return probe::PressKey(d, VK_ESCAPE); }, seen, active, &gBehindPaints);
  ASSERT_TRUE(seen.Found);
  EXPECT_EQ(result, mrNo);
  EXPECT_EQ(seen.Dialog.owner, Application->Handle()) << "owned by whatever window was active";
  EXPECT_TRUE(seen.OwnerEnabled) << "a window the question is not about stays usable";
  EXPECT_TRUE(seen.OwnerPainted) << "the window behind was not repainted while the dialog was open";
  EXPECT_TRUE(IsWindowEnabled(Application->Handle())) << "the application window stays disabled";
  EXPECT_TRUE(DestroyWindow(active));
}

TEST(TMessageDlg, MainFormIsTheDisabledOwnerEvenWhenAnotherWindowIsActive) {
  TOwnerForm* form = nullptr;
  Application->CreateForm(form);
  ASSERT_NE(form, nullptr);
  ASSERT_EQ(Application->MainForm(), form);
  form->Show();
  HWND main = form->Handle();
  HWND active = CreateActiveWindow();
  ASSERT_NE(active, nullptr);
  ASSERT_NE(GetActiveWindow(), main);

  TSeen seen;
  EXPECT_EQ(Drive(kConfirmation, ClickYes, seen, main), mrYes);
  ASSERT_TRUE(seen.Found);
  EXPECT_EQ(seen.Dialog.owner, main);
  EXPECT_FALSE(seen.OwnerEnabled) << "the main form stays usable under the dialog";
  EXPECT_TRUE(IsWindowEnabled(main)) << "the main form stays disabled after the dialog";
  EXPECT_TRUE(DestroyWindow(active));
}

// The dialog's thread destroys the dialog from a timer, as it would be with
// its owner, once the driver has seen it: no answer was given.
std::atomic<HWND> gToDestroy{nullptr};

VOID CALLBACK DestroyDialog(HWND, UINT, UINT_PTR timer, DWORD) {
  if (HWND dialog = gToDestroy.exchange(nullptr)) {
    (void)KillTimer(nullptr, timer);
    (void)DestroyWindow(dialog);
  }
}

TEST(TMessageDlgEnd, DestroyedWithoutAnAnswerGivesNone) {
  const UINT_PTR timer = SetTimer(nullptr, 0, 20, DestroyDialog);
  ASSERT_NE(timer, 0u);
  TSeen seen;
  const TModalResult result = Drive(kConfirmation, [](HWND d) { gToDestroy = d; return true; }, seen);
  (void)KillTimer(nullptr, timer);
  ASSERT_TRUE(seen.Found);
  EXPECT_TRUE(seen.ClosedByAction);
  EXPECT_EQ(result, mrNone);
  EXPECT_FALSE(Application->Terminated());
}

// Last: the application stays marked terminated afterwards.
TEST(TMessageDlgEnd, QuitMessageTakenByTheDialogGivesNoneAndEndsTheApplication) {
  ASSERT_FALSE(Application->Terminated());
  const DWORD mainThread = GetCurrentThreadId();
  TSeen seen;
  // Another thread cannot post the quit message of this one; WM_QUIT posted
  // to the thread is what PostQuitMessage leaves.
  const TModalResult result = Drive(
      kConfirmation,
      [](HWND d) { return PostThreadMessageA(GetWindowThreadProcessId(d, nullptr), WM_QUIT, 0, 0) != FALSE; },
      seen);
  ASSERT_TRUE(seen.Found);
  EXPECT_TRUE(seen.ActionDone);
  EXPECT_TRUE(seen.ClosedByAction) << "the quit message did not end the dialog";
  EXPECT_EQ(result, mrNone) << "the quit message was read as an answer";
  EXPECT_TRUE(Application->Terminated());
  EXPECT_EQ(GetCurrentThreadId(), mainThread);
}

}  // namespace
