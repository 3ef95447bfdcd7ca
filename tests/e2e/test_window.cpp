// What the user sees: the main window, the confirmation dialog and the
// error box, read from the real windows.
#include <gtest/gtest.h>

#include "probe.h"
#include "removal_fixture.h"

namespace e2e {
namespace {

using testkit::kConfirmationText;
const char kDemoArgs[] = "\"C:\\Program Files\\Kestal\\Uninst.exe\" /remove";

const probe::WindowInfo* FindByClass(const std::vector<probe::WindowInfo>& controls, const char* cls,
                                     const std::string& text) {
  for (const probe::WindowInfo& c : controls)
    if (c.className == cls && c.text == text) return &c;
  return nullptr;
}

TEST_F(Removal, MainWindowTitleSizeCentringAndLabel) {
  Start("");
  HWND main = WaitMainWindow();
  ASSERT_NE(main, nullptr);
  ASSERT_NE(WaitDialog(), nullptr);  // shown by now
  const probe::WindowInfo w = probe::Describe(main);
  EXPECT_EQ(w.text, "Uninstall...");
  EXPECT_TRUE(w.visible);
  EXPECT_EQ(w.rect.right - w.rect.left, 292);
  EXPECT_EQ(w.rect.bottom - w.rect.top, 110);
  EXPECT_EQ(w.rect.left, (GetSystemMetrics(SM_CXSCREEN) - 292) / 2);
  EXPECT_EQ(w.rect.top, (GetSystemMetrics(SM_CYSCREEN) - 110) / 2);
  EXPECT_EQ(w.style & WS_OVERLAPPEDWINDOW, static_cast<LONG>(WS_OVERLAPPEDWINDOW));

  const std::vector<probe::WindowInfo> controls = probe::Children(main);
  ASSERT_EQ(controls.size(), 1u);
  EXPECT_EQ(controls[0].className, "Static");
  EXPECT_EQ(controls[0].text, "Removing installed files...");
  POINT origin{controls[0].rect.left, controls[0].rect.top};
  ScreenToClient(main, &origin);
  EXPECT_EQ(origin.x, 16);
  EXPECT_EQ(origin.y, 16);

  // The label sizes itself to its own font, bold and 16 pixels high (its
  // font handle belongs to the other process and cannot be read here).
  const int labelHeight = controls[0].rect.bottom - controls[0].rect.top;
  EXPECT_GE(labelHeight, 16);
  EXPECT_LE(labelHeight, 22);
  EXPECT_GT(controls[0].rect.right - controls[0].rect.left, 150);

  // The application window carries the title derived from the file name.
  HWND app = probe::FindTop("KestalRemove", "TApplication", process.dwProcessId);
  EXPECT_EQ(GetWindow(main, GW_OWNER), app);
  EXPECT_TRUE(IsWindowVisible(app)) << "no taskbar button without the application window";
}

TEST_F(Removal, ConfirmationDialogCaptionTextIconAndButtons) {
  Start("");
  HWND main = WaitMainWindow();
  HWND dialog = WaitDialog();
  ASSERT_NE(dialog, nullptr);
  const probe::WindowInfo d = probe::Describe(dialog);
  EXPECT_EQ(d.text, "Warning");
  EXPECT_EQ(d.owner, main);
  EXPECT_FALSE(IsWindowEnabled(main)) << "the main window must be disabled behind the dialog";
  const int width = d.rect.right - d.rect.left, height = d.rect.bottom - d.rect.top;
  EXPECT_NEAR(d.rect.left, (GetSystemMetrics(SM_CXSCREEN) - width) / 2, 1);
  EXPECT_NEAR(d.rect.top, (GetSystemMetrics(SM_CYSCREEN) - height) / 2, 1);
  EXPECT_LE(width, GetSystemMetrics(SM_CXSCREEN) / 2 + 120);

  const std::vector<probe::WindowInfo> controls = probe::Children(dialog);
  EXPECT_NE(FindByClass(controls, "Static", kConfirmationText), nullptr) << "confirmation text";
  const probe::WindowInfo* yes = FindByClass(controls, "Button", "&Yes");
  const probe::WindowInfo* no = FindByClass(controls, "Button", "&No");
  ASSERT_NE(yes, nullptr);
  ASSERT_NE(no, nullptr);
  EXPECT_EQ(yes->id, IDYES);
  EXPECT_EQ(no->id, IDNO);
  EXPECT_LT(yes->rect.left, no->rect.left);
  EXPECT_EQ(yes->style & 0x0F, BS_DEFPUSHBUTTON);
  EXPECT_EQ(controls.size(), 4u) << "icon, text and two buttons; no help button";

  // The icon itself is compared in the dialog's own tests: icon handles
  // are not shared between processes under Wine.
  bool icon = false;
  for (const probe::WindowInfo& c : controls)
    if (c.className == "Static" && (c.style & SS_TYPEMASK) == SS_ICON) icon = true;
  EXPECT_TRUE(icon) << "exclamation icon";
  ASSERT_TRUE(probe::ClickButton(dialog, "&No"));
  EXPECT_EQ(WaitExit(), 0u);
}

TEST_F(Removal, ErrorInTheSequenceShowsTheErrorBoxAndKeepsTheWindow) {
  install.Create();
  Start(kDemoArgs, "KestalRemoveFault.exe");
  HWND main = WaitMainWindow();
  Answer("&Yes");
  HWND box = WaitDialog("KestalRemoveFault");
  ASSERT_NE(box, nullptr);
  const std::vector<probe::WindowInfo> controls = probe::Children(box);
  bool message = false, ok = false;
  for (const probe::WindowInfo& c : controls) {
    if (c.text.find("Not enough memory to read KestalProfiles.dat.") != std::string::npos) message = true;
    if (c.className == "Button" && c.text == "OK") ok = true;
  }
  EXPECT_TRUE(message);
  EXPECT_TRUE(ok);
  ASSERT_TRUE(probe::ClickButton(box, "OK"));
  ASSERT_TRUE(probe::WaitGone(box, 10000));

  // The sequence stopped at the error: the window stays and answers from
  // the main loop, nothing was removed.
  for (int i = 0; i < 3; ++i) EXPECT_NE(probe::Ping(main, 2000), -1);
  EXPECT_TRUE(IsWindowVisible(main));
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ExpectNothingTouched();
  ASSERT_TRUE(probe::SysClose(main));
  EXPECT_EQ(WaitExit(), 0u);
}

bool Iconic(HWND app) { return IsIconic(app) != FALSE; }
bool Shown(HWND wnd) { return IsWindowVisible(wnd) != FALSE; }

TEST_F(Removal, MinimiseAndRestoreDuringTheWaitNeitherRestartNorInterrupt) {
  install.Create();
  SetEnvironmentVariableA("KR_FAKE_WINDOW", "1");
  SetEnvironmentVariableA("KR_FAKE_SLEEP_MS", "60000");
  Start(kDemoArgs);
  HWND main = WaitMainWindow();
  Answer("&Yes");
  HWND uninstaller = probe::WaitTop("Fake uninstaller", "#32770", 20000, 0, true);
  ASSERT_NE(uninstaller, nullptr);
  HWND app = AppWindow();
  ASSERT_NE(app, nullptr);

  // The main window's minimise box, then the taskbar button's restore.
  ASSERT_TRUE(probe::SysCommand(main, SC_MINIMIZE));
  EXPECT_TRUE(WaitFor([&] { return Iconic(app) && !Shown(main); })) << "not minimised with its window hidden";
  ASSERT_TRUE(probe::SysCommand(app, SC_RESTORE));
  EXPECT_TRUE(WaitFor([&] { return !Iconic(app) && Shown(main); })) << "not restored";
  EXPECT_NE(probe::Ping(main, 2000), -1);
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  ASSERT_TRUE(probe::ClickButton(uninstaller, "OK"));
  EXPECT_EQ(WaitExit(), 0u);
  EXPECT_EQ(Runs().size(), 1u);
  ExpectEverythingRemoved();
}

TEST_F(Removal, MinimiseAndRestoreWhileAskingKeepTheQuestion) {
  install.Create();
  Start(kDemoArgs);
  HWND main = WaitMainWindow();
  HWND dialog = WaitDialog();
  ASSERT_NE(dialog, nullptr);
  HWND app = AppWindow();
  ASSERT_NE(app, nullptr);

  // As the taskbar does it: to the application window.
  ASSERT_TRUE(probe::SysCommand(app, SC_MINIMIZE));
  EXPECT_TRUE(WaitFor([&] { return Iconic(app) && !Shown(main) && !Shown(dialog); }))
      << "minimised with the window or the question still on screen";
  EXPECT_TRUE(IsWindow(dialog)) << "minimising answered the question";
  ASSERT_TRUE(probe::SysCommand(app, SC_RESTORE));
  EXPECT_TRUE(WaitFor([&] { return !Iconic(app) && Shown(main) && Shown(dialog); })) << "not restored";
  EXPECT_FALSE(IsWindowEnabled(main)) << "the question is still open";
  EXPECT_TRUE(Runs().empty());

  ASSERT_NE(WaitDialog(), nullptr);
  ASSERT_TRUE(probe::ClickButton(dialog, "&Yes"));
  EXPECT_EQ(WaitExit(), 0u);
  EXPECT_EQ(Runs().size(), 1u);
  ExpectEverythingRemoved();
}

// A window of the test program in front of everything, with its own thread
// and message loop, as the setup that starts the removal would be.
class ForegroundWindow {
public:
  ForegroundWindow() {
    FReady = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    FThread = CreateThread(nullptr, 0, &ThreadProc, this, 0, nullptr);
    if (FThread) (void)WaitForSingleObject(FReady, 10000);
  }
  ~ForegroundWindow() {
    if (FThread) {
      if (FThreadId) (void)PostThreadMessageA(FThreadId, WM_QUIT, 0, 0);
      (void)WaitForSingleObject(FThread, 10000);
      CloseHandle(FThread);
    }
    CloseHandle(FReady);
  }
  ForegroundWindow(const ForegroundWindow&) = delete;
  ForegroundWindow& operator=(const ForegroundWindow&) = delete;
  HWND hwnd() const { return FWindow; }

private:
  static DWORD WINAPI ThreadProc(void* param) {
    auto* self = static_cast<ForegroundWindow*>(param);
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "KrForeground";
    (void)RegisterClassA(&wc);
    self->FWindow = CreateWindowExA(0, "KrForeground", "Setup", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300,
                                    200, nullptr, nullptr, wc.hInstance, nullptr);
    if (self->FWindow) (void)SetForegroundWindow(self->FWindow);
    self->FThreadId = GetCurrentThreadId();
    (void)SetEvent(self->FReady);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) (void)DispatchMessageA(&msg);
    if (self->FWindow) (void)DestroyWindow(self->FWindow);
    return 0;
  }

  HANDLE FReady = nullptr;
  HANDLE FThread = nullptr;
  volatile DWORD FThreadId = 0;
  HWND FWindow = nullptr;
};

TEST_F(Removal, QuestionOwnedByTheMainWindowWhenAnotherProgramIsInFront) {
  install.Create();
  ForegroundWindow setup;
  ASSERT_NE(setup.hwnd(), nullptr);
  ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == setup.hwnd(); })) << "the test window is not in front";
  Start(kDemoArgs);
  HWND main = WaitMainWindow();
  HWND dialog = WaitDialog();
  ASSERT_NE(dialog, nullptr);
  const probe::WindowInfo d = probe::Describe(dialog);
  EXPECT_EQ(d.owner, main);
  EXPECT_FALSE(IsWindowEnabled(main)) << "the main window must be disabled behind the question";
  // An owned window without WS_EX_APPWINDOW gets no taskbar button.
  EXPECT_EQ(d.exStyle & WS_EX_APPWINDOW, 0);

  // A click on the taskbar button activates the application window, which
  // brings the question to the front.
  ASSERT_TRUE(SetForegroundWindow(setup.hwnd()));
  ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == setup.hwnd(); }));
  ASSERT_TRUE(SetForegroundWindow(AppWindow()));
  EXPECT_TRUE(WaitFor([&] { return GetForegroundWindow() == dialog; })) << "the question did not come to the front";

  ASSERT_TRUE(probe::ClickButton(dialog, "&No"));
  EXPECT_EQ(WaitExit(kPromptExitMs), 0u);
  ExpectNothingTouched();
}

TEST_F(Removal, HigherResolutionScalesFontsAndLabelButNotTheWindow) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const DWORD ppi = 120;
  RegSetValueExA(key, "LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&ppi), sizeof ppi);
  RegCloseKey(key);
  Start("");
  HWND main = WaitMainWindow();
  ASSERT_NE(WaitDialog(), nullptr);
  const probe::WindowInfo w = probe::Describe(main);
  const std::vector<probe::WindowInfo> controls = probe::Children(main);
  ASSERT_EQ(controls.size(), 1u);
  POINT origin{controls[0].rect.left, controls[0].rect.top};
  ScreenToClient(main, &origin);
  if (origin.x == 16) GTEST_SKIP() << "this Wine did not take LogPixels 120 for a new process";
  EXPECT_EQ(w.rect.right - w.rect.left, 292);
  EXPECT_EQ(w.rect.bottom - w.rect.top, 110);
  // 16 * 120 / 96 = 20, give or take the measured text height.
  EXPECT_GE(origin.x, 19);
  EXPECT_LE(origin.x, 21);
  EXPECT_EQ(origin.y, origin.x);
  EXPECT_GE(controls[0].rect.bottom - controls[0].rect.top, 21) << "the label's font did not grow";
  ASSERT_TRUE(probe::ClickButton(WaitDialog(), "&No"));
  EXPECT_EQ(WaitExit(), 0u);
}

}  // namespace
}  // namespace e2e
