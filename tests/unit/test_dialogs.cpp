// MessageDlg runs on the test's main thread, as in the program, while a
// second thread finds the dialog among the real windows, records what it
// sees and answers it like a user would.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "case_name.h"
#include "Dialogs.h"
#include "Forms.h"
#include "Handles.h"
#include "app_standin.h"
#include "iat_patch.h"
#include "probe.h"
#include "testkit.h"

namespace {

const std::string kConfirmation = testkit::kConfirmationText;

constexpr DWORD kWaitMs = 10000;  // only against hangs; no timing is tested

using probe::FocusOf;

bool WaitFocus(HWND dialog, HWND want) { return probe::WaitFocus(dialog, want, kWaitMs); }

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

// Shows the dialog with text and the buttons Yes and No (or those given);
// the driver records it, calls action and waits until the dialog has gone.
TModalResult Drive(const std::string& text, TAction action, TSeen& seen, HWND owner = nullptr,
                   const std::atomic<int>* ownerPaints = nullptr,
                   TMsgDlgButtons buttons = {mbYes, mbNo}) {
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
      const TMemoryDC dc(CreateCompatibleDC(nullptr));
      const TSelectObject font(dc.get(), seen.Fonts.front());
      TEXTMETRICA tm{};
      if (GetTextMetricsA(dc.get(), &tm)) seen.LineHeight = tm.tmHeight;
    }
    if (owner != nullptr) seen.OwnerEnabled = IsWindowEnabled(owner) != FALSE;
    if (owner != nullptr && ownerPaints != nullptr) {
      // The dialog's loop must still paint the window behind it.
      const int before = ownerPaints->load();
      (void)InvalidateRect(owner, nullptr, TRUE);
      seen.OwnerPainted = testkit::WaitFor([&] { return ownerPaints->load() != before; }, kWaitMs);
    }
    seen.ActionDone = action(dialog);
    seen.ClosedByAction = probe::WaitGone(dialog, kWaitMs);
    if (!seen.ClosedByAction) (void)PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), 0);
  });
  TModalResult result = MessageDlg(text, mtWarning, buttons, 0);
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
    // Sent, so nothing is queued behind it: the answer alone must end the
    // dialog's wait for messages.
    {"ClickSentFromAnotherThread",
     [](HWND d) {
       DWORD_PTR done = 0;
       return SendMessageTimeoutA(probe::FindChild(d, "Button", "&Yes"), BM_CLICK, 0, 0, SMTO_ABORTIFHUNG,
                                  kWaitMs, &done) != 0;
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

INSTANTIATE_TEST_SUITE_P(Cases, TMessageDlgAnswer, ::testing::ValuesIn(kAnswerCases), CaseName());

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

INSTANTIATE_TEST_SUITE_P(Cases, TMessageDlgLook, ::testing::ValuesIn(kLookCases), CaseName());

// --- owner ---------------------------------------------------------------

// The program's main form, as the removal has it: the dialog's owner.
class TOwnerForm : public TForm {
public:
  explicit TOwnerForm(TComponent* owner) : TForm(owner) {}
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info = TClassInfo::Builder<TOwnerForm>("TOwnerForm").Parent<TForm>();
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
  TApplicationStandIn standIn;
  Application->Initialize();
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

// The quit message that PostQuitMessage(code) leaves in the queue, taken
// out again so that the next case starts without it; 0 is not an exit code
// the cases use.
bool TakeQuit(WPARAM& code) {
  MSG msg;
  if (!PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) return false;
  code = msg.wParam;
  return true;
}

// Another thread cannot call PostQuitMessage for this one; WM_QUIT posted to
// the thread is what it leaves.
constexpr WPARAM kQuitCode = 7;
bool PostQuit(HWND d) {
  return PostThreadMessageA(GetWindowThreadProcessId(d, nullptr), WM_QUIT, kQuitCode, 0) != FALSE;
}

TEST(TMessageDlgEnd, QuitMessageTakenByTheDialogGivesNoneAndIsPostedAgain) {
  ASSERT_FALSE(Application->Terminated());
  TSeen seen;
  const TModalResult result = Drive(kConfirmation, PostQuit, seen);
  WPARAM code = 0;
  const bool quitAgain = TakeQuit(code);
  ASSERT_TRUE(seen.Found);
  EXPECT_TRUE(seen.ActionDone);
  EXPECT_TRUE(seen.ClosedByAction) << "the quit message did not end the dialog";
  EXPECT_EQ(result, mrNone) << "the quit message was read as an answer";
  ASSERT_TRUE(quitAgain) << "the dialog swallowed the quit message";
  EXPECT_EQ(code, kQuitCode);
}

// A loop of the caller's around the question, as the main loop is around
// the removal: the question opens from a message it dispatches, and the
// quit message the question took must end this loop as well.
constexpr UINT WM_ASK = WM_APP + 1;
TModalResult gAskedResult = -1;

LRESULT CALLBACK AskProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_ASK) {
    gAskedResult = MessageDlg(kConfirmation, mtWarning, {mbYes, mbNo}, 0);
    return 0;
  }
  return DefWindowProcA(window, msg, wParam, lParam);
}

TEST(TMessageDlgEnd, QuitMessageTakenByTheDialogEndsTheLoopAroundIt) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = AskProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "KrAskWindow";
  (void)RegisterClassA(&wc);
  HWND asker = CreateWindowExA(0, "KrAskWindow", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance,
                               nullptr);
  ASSERT_NE(asker, nullptr);
  gAskedResult = -1;
  ASSERT_TRUE(PostMessageA(asker, WM_ASK, 0, 0));
  // Only against a hang: a loop the quit message never reaches ends here.
  const UINT_PTR guard = SetTimer(asker, 1, 3 * kWaitMs, nullptr);
  ASSERT_NE(guard, 0u);

  bool found = false, posted = false;
  testkit::TestThread driver([&] {
    HWND dialog = probe::WaitTop("Warning", "#32770", kWaitMs, GetCurrentProcessId(), true);
    found = dialog != nullptr;
    if (found) posted = PostQuit(dialog);
  });
  MSG msg{};
  bool quit = false, guarded = false;
  for (;;) {
    const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0) {
      quit = true;
      break;
    }
    if (got == -1) break;
    if (msg.message == WM_TIMER && msg.hwnd == asker) {
      guarded = true;
      break;
    }
    (void)DispatchMessageA(&msg);
  }
  driver.Join();
  (void)KillTimer(asker, 1);
  (void)DestroyWindow(asker);
  WPARAM left = 0;
  (void)TakeQuit(left);
  ASSERT_TRUE(found);
  EXPECT_TRUE(posted);
  EXPECT_TRUE(quit) << "the loop around the question never got the quit message";
  EXPECT_FALSE(guarded);
  EXPECT_EQ(msg.wParam, kQuitCode);
  EXPECT_EQ(gAskedResult, mrNone);
  EXPECT_FALSE(Application->Terminated()) << "marked before the loop that ends the program took it";
}

// --- boxes over the question -----------------------------------------------

struct TBox {
  HWND Window = nullptr;
  HWND Owner = nullptr;
};

struct TBoxSearch {
  const std::string* Text;
  HWND Found;
};

BOOL CALLBACK FindBoxProc(HWND window, LPARAM param) {
  auto& search = *reinterpret_cast<TBoxSearch*>(param);
  DWORD pid = 0;
  (void)GetWindowThreadProcessId(window, &pid);
  if (pid != GetCurrentProcessId() || !IsWindowVisible(window)) return TRUE;
  if (probe::Describe(window).text != Application->Title()) return TRUE;
  if (probe::FindChild(window, "Static", *search.Text) == nullptr) return TRUE;
  search.Found = window;
  return FALSE;
}

// The error box of this program that shows `text`.
HWND WaitErrorBox(const std::string& text) {
  TBoxSearch search{&text, nullptr};
  (void)testkit::WaitFor(
      [&] {
        (void)EnumWindows(FindBoxProc, reinterpret_cast<LPARAM>(&search));
        return search.Found != nullptr;
      },
      kWaitMs);
  return search.Found;
}

// Two exceptions posted from another thread while the question is open, as
// the launcher posts one that its OnFinished threw: each error box is owned
// by the box below it and disables it, and neither a click nor a command
// that reaches the disabled question is taken for an answer.
TEST(TMessageDlgUnderABox, TakesNoAnswerWhileAnErrorBoxIsOverIt) {
  struct {
    bool Found = false, Posted = false;
    HWND Question = nullptr;
    TBox First, Second;
    bool QuestionEnabled = true, FirstEnabled = true;
    bool Clicked = false, Drained = false, StillOpen = false;
    bool Closed = false, EnabledAgain = false, Answered = false;
  } seen;
  testkit::TestThread driver([&] {
    HWND question = probe::WaitTop("Warning", "#32770", kWaitMs, GetCurrentProcessId(), true);
    seen.Found = question != nullptr;
    seen.Question = question;
    if (question == nullptr) return;
    seen.Posted = Application->PostException(std::make_exception_ptr(Exception("First failure.")));
    seen.First.Window = WaitErrorBox("First failure.");
    seen.Posted = Application->PostException(std::make_exception_ptr(Exception("Second failure."))) &&
                  seen.Posted;
    seen.Second.Window = WaitErrorBox("Second failure.");
    for (TBox* box : {&seen.First, &seen.Second})
      if (box->Window != nullptr) box->Owner = GetWindow(box->Window, GW_OWNER);
    seen.QuestionEnabled = IsWindowEnabled(question) != FALSE;
    if (seen.First.Window != nullptr) seen.FirstEnabled = IsWindowEnabled(seen.First.Window) != FALSE;

    // A click on Yes (its button is enabled; Wine delivers it), the command
    // itself and a close request, then wait until the thread has had them.
    HWND yes = probe::FindChild(question, "Button", "&Yes");
    seen.Clicked = probe::ClickButton(question, "&Yes") &&
                   PostMessageA(question, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED),
                                reinterpret_cast<LPARAM>(yes)) != FALSE &&
                   probe::PostClose(question);
    seen.Drained = probe::DrainPosted(yes, kWaitMs);
    seen.StillOpen = IsWindowVisible(question) != FALSE;

    for (HWND box : {seen.Second.Window, seen.First.Window}) {
      if (box == nullptr) continue;
      (void)probe::ClickButton(box, "OK");
      seen.Closed = probe::WaitGone(box, kWaitMs);
    }
    seen.EnabledAgain = testkit::WaitFor([&] { return IsWindowEnabled(question) != FALSE; }, kWaitMs);
    seen.Answered = probe::ClickButton(question, "&No") && probe::WaitGone(question, kWaitMs);
    if (IsWindow(question)) (void)PostMessageA(question, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), 0);
  });
  const TModalResult result = MessageDlg(kConfirmation, mtWarning, {mbYes, mbNo}, 0);
  driver.Join();
  ASSERT_TRUE(seen.Found);
  EXPECT_TRUE(seen.Posted);
  ASSERT_NE(seen.First.Window, nullptr) << "no error box over the question";
  ASSERT_NE(seen.Second.Window, nullptr) << "no second error box";
  EXPECT_EQ(seen.First.Owner, seen.Question) << "the error box is not owned by the question";
  EXPECT_EQ(seen.Second.Owner, seen.First.Window) << "the second box is not owned by the first";
  EXPECT_FALSE(seen.QuestionEnabled) << "the question stays usable under the error box";
  EXPECT_FALSE(seen.FirstEnabled) << "the first box stays usable under the second";
  EXPECT_TRUE(seen.Clicked);
  EXPECT_TRUE(seen.Drained);
  EXPECT_TRUE(seen.StillOpen) << "the question ended under the error box";
  EXPECT_TRUE(seen.Closed);
  EXPECT_TRUE(seen.EnabledAgain);
  EXPECT_TRUE(seen.Answered);
  EXPECT_EQ(result, mrNo) << "a click under the error box was taken";
}

// --- button sets ---------------------------------------------------------

struct TButtonSetCase {
  const char* Name;
  TMsgDlgButtons Buttons;
  std::vector<std::string> Captions;  // from left to right
  const char* Click;
  TModalResult Expected;
};

// Bits beyond the four buttons stand for buttons this dialog does not know.
const TButtonSetCase kButtonSetCases[] = {
    {"Empty", {}, {"OK"}, "OK", mrOk},
    {"UnknownOnly", TMsgDlgButtons::FromBits(0x30), {"OK"}, "OK", mrOk},
    {"UnknownBesideNo", TMsgDlgButtons::FromBits(0x82), {"&No"}, "&No", mrNo},
    {"OkCancel", {mbOK, mbCancel}, {"OK", "Cancel"}, "Cancel", mrCancel},
};

class TMessageDlgButtons : public ::testing::TestWithParam<TButtonSetCase> {};

TEST_P(TMessageDlgButtons, ShowsTheKnownButtonsOrOK) {
  const TButtonSetCase& c = GetParam();
  static const TButtonSetCase* current = nullptr;
  current = &c;
  TSeen seen;
  const TModalResult result =
      Drive(kConfirmation, [](HWND d) { return probe::ClickButton(d, current->Click); }, seen, nullptr,
            nullptr, c.Buttons);
  ASSERT_TRUE(seen.Found);
  std::vector<std::string> captions;
  for (const probe::WindowInfo& button : Buttons(seen)) captions.push_back(button.text);
  EXPECT_EQ(captions, c.Captions);
  EXPECT_TRUE(seen.ClosedByAction);
  EXPECT_EQ(result, c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, TMessageDlgButtons, ::testing::ValuesIn(kButtonSetCases), CaseName());

// --- a question that cannot be made whole ---------------------------------

// The call to fail: the n-th call of the patched function that the asking
// thread makes from the start of MessageDlg until the dialog is shown
// (with Fail 0 the calls are only counted). The driving thread's calls
// (the probe's) pass and are not counted; only the asking thread touches
// the counts.
std::atomic<DWORD> gAskingThread{0};
struct TCallToFail {
  LONG Fail = 0;
  LONG Calls = 0;
  bool Failed = false;
};
TCallToFail gCallToFail;

bool FailThisCall() {
  if (GetCurrentThreadId() != gAskingThread) return false;
  if (++gCallToFail.Calls != gCallToFail.Fail) return false;
  gCallToFail.Failed = true;
  return true;
}

// Each replacement fails as its function documents failure.
BOOL WINAPI FailingSetWindowTextA(HWND window, LPCSTR text) {
  if (FailThisCall()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return SystemFunction<decltype(&SetWindowTextA)>("user32.dll", "SetWindowTextA")(window, text);
}

BOOL WINAPI FailingSetWindowPos(HWND window, HWND after, int x, int y, int cx, int cy, UINT flags) {
  if (FailThisCall()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return SystemFunction<decltype(&SetWindowPos)>("user32.dll", "SetWindowPos")(window, after, x, y, cx, cy, flags);
}

HICON WINAPI FailingLoadIconA(HINSTANCE instance, LPCSTR name) {
  if (FailThisCall()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return SystemFunction<decltype(&LoadIconA)>("user32.dll", "LoadIconA")(instance, name);
}

BOOL WINAPI FailingSystemParametersInfoA(UINT action, UINT param, PVOID value, UINT winIni) {
  if (FailThisCall()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return SystemFunction<decltype(&SystemParametersInfoA)>("user32.dll", "SystemParametersInfoA")(action, param,
                                                                                                value, winIni);
}

HDC WINAPI FailingGetDC(HWND window) {
  if (FailThisCall()) return nullptr;
  return SystemFunction<decltype(&GetDC)>("user32.dll", "GetDC")(window);
}

int WINAPI FailingDrawTextA(HDC dc, LPCSTR text, int count, LPRECT rect, UINT format) {
  if (FailThisCall()) return 0;
  return SystemFunction<decltype(&DrawTextA)>("user32.dll", "DrawTextA")(dc, text, count, rect, format);
}

HWND WINAPI FailingCreateDialogIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA dialog, HWND owner,
                                              DLGPROC proc, LPARAM param) {
  if (FailThisCall()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return SystemFunction<decltype(&CreateDialogIndirectParamA)>("user32.dll", "CreateDialogIndirectParamA")(
      instance, dialog, owner, proc, param);
}

HFONT WINAPI FailingCreateFontIndirectA(const LOGFONTA* font) {
  if (FailThisCall()) return nullptr;
  return SystemFunction<decltype(&CreateFontIndirectA)>("gdi32.dll", "CreateFontIndirectA")(font);
}

BOOL WINAPI FailingGetTextExtentPoint32A(HDC dc, LPCSTR text, int count, LPSIZE size) {
  if (FailThisCall()) return FALSE;
  return SystemFunction<decltype(&GetTextExtentPoint32A)>("gdi32.dll", "GetTextExtentPoint32A")(dc, text, count,
                                                                                                size);
}

// What failing one call leaves: no question (MessageDlg throws the
// library's Exception before anything was shown), or a question shown
// whole all the same.
enum class TMade { NoQuestion, Question };

struct TMakingCall {
  const char* What;
  TMade Made;
};

// A function the dialog's thread calls while it makes the question, its
// patch, and each of those calls in their order.
struct TMakingFunction {
  const char* Name;
  TIatPatch (*Patch)();
  std::vector<TMakingCall> Calls;
};

constexpr TMade kNone = TMade::NoQuestion;
constexpr TMade kWhole = TMade::Question;

const TMakingFunction kMakingFunctions[] = {
    {"LoadIconA", [] { return TIatPatch("user32.dll", "LoadIconA", &FailingLoadIconA); },
     {{"the exclamation mark", kNone}}},
    {"SystemParametersInfoA",
     [] { return TIatPatch("user32.dll", "SystemParametersInfoA", &FailingSystemParametersInfoA); },
     {{"the message-box font asked for: the GUI font instead", kWhole}}},
    {"CreateFontIndirectA", [] { return TIatPatch("gdi32.dll", "CreateFontIndirectA", &FailingCreateFontIndirectA); },
     {{"the font", kNone}}},
    {"CreateDialogIndirectParamA",
     [] { return TIatPatch("user32.dll", "CreateDialogIndirectParamA", &FailingCreateDialogIndirectParamA); },
     {{"the window", kNone}}},
    {"GetDC", [] { return TIatPatch("user32.dll", "GetDC", &FailingGetDC); }, {{"the device context", kNone}}},
    {"GetTextExtentPoint32A",
     [] { return TIatPatch("gdi32.dll", "GetTextExtentPoint32A", &FailingGetTextExtentPoint32A); },
     {{"the font's average width", kNone}}},
    {"DrawTextA", [] { return TIatPatch("user32.dll", "DrawTextA", &FailingDrawTextA); },
     {{"the message's size", kNone}}},
    {"SetWindowTextA", [] { return TIatPatch("user32.dll", "SetWindowTextA", &FailingSetWindowTextA); },
     {{"the message", kNone}, {"&Yes", kNone}, {"&No", kNone}, {"the caption", kNone}}},
    {"SetWindowPos", [] { return TIatPatch("user32.dll", "SetWindowPos", &FailingSetWindowPos); },
     {{"the icon's place", kNone},
      {"the message's place", kNone},
      {"the place of &Yes", kNone},
      {"the place of &No", kNone},
      {"the dialog's size and place", kNone}}},
};

constexpr WPARAM kShownQuit = 9;
bool gShown = false;
bool gShownWhole = false;

bool IsDialogWindow(HWND window) {
  char name[16] = {};
  return GetClassNameA(window, name, sizeof name) > 0 && std::string(name) == "#32770";
}

// Texts, font and places all set.
bool Whole(HWND dialog) {
  if (probe::Describe(dialog).text != "Warning") return false;
  int buttons = 0;
  for (const probe::WindowInfo& child : probe::Children(dialog)) {
    if (Width(child.rect) <= 0 || Height(child.rect) <= 0) return false;
    if (SendMessageA(child.hwnd, WM_GETFONT, 0, 0) == 0 && (child.style & SS_TYPEMASK) != SS_ICON) return false;
    if (child.className == "Button") {
      if (child.text != (child.id == IDYES ? "&Yes" : "&No")) return false;
      ++buttons;
    } else if ((child.style & SS_TYPEMASK) == SS_ICON) {
      if (SendMessageA(child.hwnd, STM_GETICON, 0, 0) == 0) return false;
    } else if (child.text != kConfirmation) {
      return false;
    }
  }
  return buttons == 2;
}

// The dialog's showing, seen before the dialog sees it: the counting stops
// there, what is shown is looked at, and a quit message ends the question.
LRESULT CALLBACK WatchShow(int code, WPARAM wParam, LPARAM lParam) {
  const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && sent->message == WM_SHOWWINDOW && sent->wParam != FALSE && !gShown &&
      IsDialogWindow(sent->hwnd)) {
    gAskingThread = 0;
    gShown = true;
    gShownWhole = Whole(sent->hwnd);
    PostQuitMessage(static_cast<int>(kShownQuit));
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

BOOL CALLBACK FindDialog(HWND window, LPARAM found) {
  if (!IsDialogWindow(window)) return TRUE;
  *reinterpret_cast<bool*>(found) = true;
  return FALSE;
}

struct TMakeOutcome {
  bool Watched = false;  // the showing can be seen
  bool Installed = false;
  LONG Calls = 0;  // until the dialog was shown, or MessageDlg ended
  bool Failed = false;
  bool Threw = false, ThrewOther = false;
  std::string Error;
  TModalResult Result = -1;
  bool Shown = false, ShownWhole = false;
  bool DialogLeft = false;
  bool OwnerEnabled = false;
};

// Asks the question with the function patched and its call `fail` failed
// (0: none).
TMakeOutcome AskWithCallFailed(const TMakingFunction& function, LONG fail) {
  TMakeOutcome o;
  gShown = gShownWhole = false;
  HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, WatchShow, nullptr, GetCurrentThreadId());
  o.Watched = hook != nullptr;
  if (!o.Watched) return o;
  {
    const TIatPatch patch = function.Patch();
    o.Installed = patch.Installed();
    gCallToFail = TCallToFail{fail, 0, false};
    gAskingThread = GetCurrentThreadId();
    if (o.Installed) {
      try {
        o.Result = MessageDlg(kConfirmation, mtWarning, {mbYes, mbNo}, 0);
      } catch (const Exception& e) {
        o.Threw = true;
        o.Error = e.what();
      } catch (...) {
        o.ThrewOther = true;
      }
    }
    gAskingThread = 0;
    o.Calls = gCallToFail.Calls;
    o.Failed = gCallToFail.Failed;
  }
  (void)UnhookWindowsHookEx(hook);
  WPARAM code = 0;
  (void)TakeQuit(code);
  o.Shown = gShown;
  o.ShownWhole = gShownWhole;
  (void)EnumThreadWindows(GetCurrentThreadId(), FindDialog, reinterpret_cast<LPARAM>(&o.DialogLeft));
  o.OwnerEnabled = IsWindowEnabled(Application->Handle()) != FALSE;
  return o;
}

class TMessageDlgMaking : public ::testing::TestWithParam<TMakingFunction> {};

// Each call of the function that makes the question failed in turn: no
// question is shown half-made, and none is left behind.
TEST_P(TMessageDlgMaking, NoQuestionShownHalfMade) {
  const TMakingFunction& function = GetParam();
  const TMakeOutcome counted = AskWithCallFailed(function, 0);
  ASSERT_TRUE(counted.Watched) << "no hook for the dialog's showing";
  ASSERT_TRUE(counted.Installed) << function.Name << " is not imported by the test program";
  ASSERT_TRUE(counted.Shown) << counted.Error;
  EXPECT_TRUE(counted.ShownWhole);
  EXPECT_EQ(counted.Result, mrNone);
  ASSERT_EQ(counted.Calls, static_cast<LONG>(function.Calls.size()))
      << "calls of " << function.Name << " until the dialog is shown: each needs its row";

  for (size_t i = 0; i < function.Calls.size(); ++i) {
    const TMakingCall& call = function.Calls[i];
    SCOPED_TRACE(std::string(function.Name) + " #" + std::to_string(i + 1) + ", " + call.What);
    const TMakeOutcome o = AskWithCallFailed(function, static_cast<LONG>(i + 1));
    ASSERT_TRUE(o.Watched) << "no hook for the dialog's showing";
    EXPECT_TRUE(o.Failed) << "the call was not made";
    EXPECT_FALSE(o.ThrewOther) << "threw something other than the library's Exception";
    EXPECT_FALSE(o.DialogLeft) << "a dialog window is left";
    EXPECT_TRUE(o.OwnerEnabled) << "the owner is left disabled";
    if (call.Made == TMade::NoQuestion) {
      EXPECT_TRUE(o.Threw) << "MessageDlg did not throw";
      EXPECT_FALSE(o.Shown) << (o.ShownWhole ? "shown before the failure was noticed" : "shown half-made");
    } else {
      EXPECT_FALSE(o.Threw) << o.Error;
      EXPECT_TRUE(o.Shown);
      EXPECT_TRUE(o.ShownWhole);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TMessageDlgMaking, ::testing::ValuesIn(kMakingFunctions), CaseName());
// --- keyboard ------------------------------------------------------------

// The system's own box for the same question is the oracle: each sequence
// is typed into MessageBoxA(MB_YESNO) and then into the dialog, the same
// way, in the same run, and both must give the same answer. The mouse
// moves the focus too, without a click when the button is released off it.
using probe::InputStep;
using probe::TypedKey;
const TypedKey kLeft{VK_LEFT}, kRight{VK_RIGHT}, kUp{VK_UP}, kDown{VK_DOWN}, kTab{VK_TAB},
    kShiftTab{VK_TAB, true}, kEnter{VK_RETURN}, kSpace{VK_SPACE}, kEscape{VK_ESCAPE}, kY{'Y'}, kN{'N'},
    kAltY{'Y', false, true}, kAltN{'N', false, true};

const InputStep kOntoNo{InputStep::kOnto, "&No"}, kOntoYes{InputStep::kOnto, "&Yes"}, kOff{InputStep::kOff},
    kPress{InputStep::kPress}, kRelease{InputStep::kRelease};

struct TKeysCase {
  const char* Name;
  std::vector<InputStep> Keys;
};

const TKeysCase kKeysCases[] = {
    {"Enter", {kEnter}},
    {"LeftEnter", {kLeft, kEnter}},
    {"RightEnter", {kRight, kEnter}},
    {"UpEnter", {kUp, kEnter}},
    {"DownEnter", {kDown, kEnter}},
    {"LeftLeftEnter", {kLeft, kLeft, kEnter}},
    {"RightRightEnter", {kRight, kRight, kEnter}},
    // Space presses only a button: these tell where the focus went.
    {"LeftLeftSpace", {kLeft, kLeft, kSpace}},
    {"RightRightSpace", {kRight, kRight, kSpace}},
    {"DownDownSpace", {kDown, kDown, kSpace}},
    {"LeftRightEnter", {kLeft, kRight, kEnter}},
    {"TabEnter", {kTab, kEnter}},
    {"TabTabEnter", {kTab, kTab, kEnter}},
    {"ShiftTabEnter", {kShiftTab, kEnter}},
    {"Y", {kY}},
    {"N", {kN}},
    {"AltY", {kAltY}},
    {"AltN", {kAltN}},
    {"Space", {kSpace}},
    {"TabSpace", {kTab, kSpace}},
    {"LeftSpace", {kLeft, kSpace}},
    {"TabY", {kTab, kY}},
    {"LeftN", {kLeft, kN}},
    {"Escape", {kEscape}},
    {"LeftEscape", {kLeft, kEscape}},
    // Pressed on a button and released off it: no click, the focus stays.
    {"PressNoDragOffEnter", {kOntoNo, kPress, kOff, kRelease, kEnter}},
    {"PressNoDragOffSpace", {kOntoNo, kPress, kOff, kRelease, kSpace}},
    {"PressNoDragOffLeftEnter", {kOntoNo, kPress, kOff, kRelease, kLeft, kEnter}},
    {"PressNoDragOffTabEnter", {kOntoNo, kPress, kOff, kRelease, kTab, kEnter}},
    {"PressYesDragOffEnter", {kOntoYes, kPress, kOff, kRelease, kEnter}},
    {"TabPressYesDragOffEnter", {kTab, kOntoYes, kPress, kOff, kRelease, kEnter}},
    // A click at once after: the second press may make a double click.
    {"PressNoDragOffClickNo", {kOntoNo, kPress, kOff, kRelease, kOntoNo, kPress, kRelease}},
    // Enter while the button is still held, then let go off it.
    {"PressNoHoldEnter", {kOntoNo, kPress, kEnter, kOff, kRelease}},
};

// What a box answered to the keys; 0 when the keys did not end it (the
// driver then closes it).
template <class Open>
int AnswerTyped(const std::vector<InputStep>& keys, bool& found, probe::Typing& typed, Open open) {
  testkit::TestThread driver([&] {
    HWND box = probe::WaitTop("Warning", "#32770", kWaitMs, GetCurrentProcessId(), true);
    found = box != nullptr;
    if (box == nullptr) return;
    // Keys from the input queue go to the foreground window's focus: the
    // default button, once the box has taken it.
    typed = probe::PlayAndWaitGone(box, "&Yes", keys, kWaitMs);
    if (!typed.ended) (void)PostMessageA(box, WM_CLOSE, 0, 0);
  });
  const int answer = open();
  driver.Join();
  return typed.ended ? answer : 0;
}

class TMessageDlgKeys : public ::testing::TestWithParam<TKeysCase> {};

TEST_P(TMessageDlgKeys, AnswerLikeTheSystemMessageBox) {
  const std::vector<InputStep>& keys = GetParam().Keys;
  bool systemFound = false, oursFound = false;
  probe::Typing system, ours;
  auto systemBox = [] {
    return MessageBoxA(Application->ModalOwner(), kConfirmation.c_str(), "Warning", MB_YESNO | MB_ICONEXCLAMATION);
  };
  int oracle = AnswerTyped(keys, systemFound, system, systemBox);
  // Wine's box keeps IDOK as its dialog's default id and returns it when
  // Enter meets a button the mouse focused, which the dialog manager did not
  // make the default; Windows' box presses the focused button. Space after
  // the same input tells which button that is.
  if (oracle == IDOK) oracle = AnswerTyped(probe::SpaceForLastEnter(keys), systemFound, system, systemBox);
  const int answer =
      AnswerTyped(keys, oursFound, ours, [] { return MessageDlg(kConfirmation, mtWarning, {mbYes, mbNo}, 0); });
  ASSERT_TRUE(systemFound) << "the system box did not appear";
  ASSERT_TRUE(oursFound) << "the dialog did not appear";
  for (const probe::Typing* t : {&system, &ours}) {
    const char* which = t == &system ? "system box: " : "dialog: ";
    ASSERT_TRUE(t->foreground) << which << "never became the foreground window, so typed keys cannot reach it";
    ASSERT_TRUE(t->focused) << which << "the focus is not on Yes";
    ASSERT_TRUE(t->typed) << which << "SendInput refused the input, or the box did not take a mouse step";
    EXPECT_TRUE(t->ended) << which << "the keys did not end it";
  }
  ASSERT_NE(oracle, 0);
  // Wine's box closes on Esc with IDCANCEL, although it has no Cancel
  // button (Windows ignores Esc there); the question declines on Esc with
  // its cancel button, No.
  const int expected = oracle == IDCANCEL ? mrNo : oracle;
  EXPECT_EQ(answer, expected) << "the system box answered " << oracle;
}

INSTANTIATE_TEST_SUITE_P(Cases, TMessageDlgKeys, ::testing::ValuesIn(kKeysCases), CaseName());

}  // namespace
