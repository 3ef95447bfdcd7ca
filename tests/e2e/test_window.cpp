// What the user sees: the main window, the confirmation dialog and the
// error box, read from the real windows.
#include <gtest/gtest.h>

#include "FaultChoice.h"
#include "Handles.h"
#include "probe.h"
#include "removal_fixture.h"
#include "testkit.h"

namespace e2e {
namespace {

using testkit::kConfirmationText;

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
  HWND app = AppWindow();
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
  // The fault build, with a profile reader that raises.
  SetEnvironmentVariableA(fault::kFaultVariable, "GetPrivateProfileStringA#1:raise");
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
  EXPECT_EQ(WaitForSingleObject(process.Process.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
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
  EXPECT_EQ(WaitForSingleObject(process.Process.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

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
  ForegroundWindow() : FReady(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    FThread.Start([this] { Run(); });
    (void)WaitForSingleObject(FReady.get(), 10000);
  }
  ~ForegroundWindow() {
    if (FThreadId) (void)PostThreadMessageA(FThreadId, WM_QUIT, 0, 0);
    FThread.Join();
  }
  ForegroundWindow(const ForegroundWindow&) = delete;
  ForegroundWindow& operator=(const ForegroundWindow&) = delete;
  HWND hwnd() const { return FWindow; }
  // As a click on it would: the window's own thread makes it the
  // foreground window.
  bool BringToFront() const { return PostMessageA(FWindow, kBringToFront, 0, 0) != FALSE; }

private:
  static constexpr UINT kBringToFront = WM_APP + 1;

  static LRESULT CALLBACK WindowProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kBringToFront) {
      (void)SetForegroundWindow(wnd);
      return 0;
    }
    return DefWindowProcA(wnd, msg, wp, lp);
  }

  void Run() {
    FWindow = testkit::CreatePlainWindow("KrForeground", WindowProc, "Setup", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                         {0, 0, 300, 200});
    if (FWindow) (void)SetForegroundWindow(FWindow);
    FThreadId = GetCurrentThreadId();
    (void)SetEvent(FReady.get());
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) (void)DispatchMessageA(&msg);
    if (FWindow) (void)DestroyWindow(FWindow);
  }

  const THandle FReady;
  testkit::TestThread FThread;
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
  // brings the question to the front. First the program finishes showing
  // the question: it is the foreground window, and the program's thread
  // has handled what the X server told it meanwhile (under Wine a focus
  // event handled late takes the foreground back).
  ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == dialog; })) << probe::DescribeForeground();
  for (int i = 0; i < 3; ++i) ASSERT_NE(probe::Ping(dialog, 5000), -1);
  ASSERT_TRUE(setup.BringToFront());
  ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == setup.hwnd(); })) << "the test window did not come to the front; " << probe::DescribeForeground();
  ASSERT_TRUE(SetForegroundWindow(AppWindow()));
  EXPECT_TRUE(WaitFor([&] { return GetForegroundWindow() == dialog; })) << "the question did not come to the front; " << probe::DescribeForeground();

  ASSERT_TRUE(probe::ClickButton(dialog, "&No"));
  EXPECT_EQ(WaitExit(kPromptExitMs), 0u);
  ExpectNothingTouched();
}

// The resolution that a process started now in this prefix gets.
int ResolutionOfANewProcess() {
  const std::string probe = ToolsDir() + "\\probe.exe";
  std::string commandLine = "\"" + probe + "\" dpi";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION started{};
  if (!CreateProcessA(probe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &started))
    return 0;
  const testkit::TChildProcess child(started);
  DWORD code = 0;
  if (WaitForSingleObject(child.Process.get(), 20000) == WAIT_OBJECT_0)
    (void)GetExitCodeProcess(child.Process.get(), &code);
  return static_cast<int>(code);
}

bool Inside(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// The client area in screen coordinates.
RECT ClientOnScreen(HWND wnd) {
  RECT r{};
  (void)GetClientRect(wnd, &r);
  POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
  (void)MapWindowPoints(wnd, nullptr, corners, 2);
  return {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

// A resolution, and whether the window is wider or taller there than the
// designed 292 x 110: it grows only where the scaled label would be cut,
// and then by the label's margin too. With this machine's fonts it is
// wider from 120 and taller from 192 pixels per inch; at 168 the label
// still fits, nearer the bottom edge than the top.
struct TResolutionCase {
  int Dpi;
  bool Wider;
  bool Taller;
};

class Resolution : public Removal, public ::testing::WithParamInterface<TResolutionCase> {};

TEST_P(Resolution, ScalesFontsAndLabelAndCutsNoText) {
  const int dpi = GetParam().Dpi;
  ASSERT_EQ(testkit::SetDwordValue(HKEY_CURRENT_USER, "Control Panel\\Desktop", "LogPixels", static_cast<DWORD>(dpi)),
            ERROR_SUCCESS);
  const int given = ResolutionOfANewProcess();
  ASSERT_NE(given, 0) << "the probe could not report the resolution";
  // Decided from the platform, not from the program: the resolution that
  // the probe, a process of its own, is given. Wine takes the setting for
  // every process started after it; a Wine that did not is a fact of this
  // machine, not of the program.
  if (given != dpi) GTEST_SKIP() << "a new process got " << given << " pixels per inch, not " << dpi;

  Start("");
  HWND main = WaitMainWindow();
  HWND dialog = WaitDialog();
  ASSERT_NE(dialog, nullptr);
  const probe::WindowInfo w = probe::Describe(main);
  const std::vector<probe::WindowInfo> controls = probe::Children(main);
  ASSERT_EQ(controls.size(), 1u);
  const RECT label = controls[0].rect;
  POINT origin{label.left, label.top};
  ScreenToClient(main, &origin);
  // 16 * dpi / 96, give or take the measured text height.
  EXPECT_NEAR(origin.x, 16 * dpi / 96, 1);
  EXPECT_EQ(origin.y, origin.x);
  EXPECT_GE(label.bottom - label.top, 16 * dpi / 96) << "the label's font did not grow";
  EXPECT_TRUE(Inside(label, ClientOnScreen(main))) << "the label is cut";
  // The designed size while the label fits; else just large enough for
  // it, with its left margin on its right and its top margin below it.
  const int width = w.rect.right - w.rect.left;
  const int height = w.rect.bottom - w.rect.top;
  const RECT client = ClientOnScreen(main);
  const int frameWidth = width - (client.right - client.left);
  const int frameHeight = height - (client.bottom - client.top);
  const int needWidth = frameWidth + 2 * (label.left - client.left) + (label.right - label.left);
  const int needHeight = frameHeight + 2 * (label.top - client.top) + (label.bottom - label.top);
  const bool fitsWidth = label.right - client.left <= 292 - frameWidth;
  const bool fitsHeight = label.bottom - client.top <= 110 - frameHeight;
  EXPECT_EQ(width, fitsWidth ? 292 : needWidth) << "label " << label.right - label.left << " wide";
  EXPECT_EQ(height, fitsHeight ? 110 : needHeight) << "label " << label.bottom - label.top << " high";
  EXPECT_EQ(width > 292, GetParam().Wider) << width << " x " << height;
  EXPECT_EQ(height > 110, GetParam().Taller) << width << " x " << height;

  // KR_SHOTS_DIR (a Windows path) keeps a picture of the question for a
  // person to see; the window itself lies behind it.
  char shots[MAX_PATH] = {};
  if (GetEnvironmentVariableA("KR_SHOTS_DIR", shots, MAX_PATH) > 0) {
    EXPECT_TRUE(probe::Screenshot(dialog, std::string(shots) + "\\dialog-" + std::to_string(dpi) + ".bmp"));
  }

  const RECT dialogClient = ClientOnScreen(dialog);
  for (const probe::WindowInfo& c : probe::Children(dialog))
    EXPECT_TRUE(Inside(c.rect, dialogClient)) << c.className << " " << c.text << " outside the dialog";
  ASSERT_TRUE(probe::ClickButton(dialog, "&No"));
  EXPECT_EQ(WaitExit(), 0u);
}

const TResolutionCase kResolutionCases[] = {
    {96, false, false}, {120, true, false}, {144, true, false},
    {168, true, false}, {192, true, true},  {240, true, true},
};

INSTANTIATE_TEST_SUITE_P(Dpi, Resolution, ::testing::ValuesIn(kResolutionCases),
                         [](const ::testing::TestParamInfo<TResolutionCase>& info) {
                           return std::to_string(info.param.Dpi);
                         });

// What Windows reads from the program before it starts: rights, DPI and
// the common controls it is made for.
TEST(Manifest, AsksForTheHighestRightsAndDeclaresSystemDpiAwareness) {
  const TModule exe(LoadLibraryExA((BuildDir() + "\\KestalRemove.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
  ASSERT_TRUE(exe);
  HRSRC res = FindResourceA(exe.get(), MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));  // RT_MANIFEST
  ASSERT_NE(res, nullptr);
  const char* text = static_cast<const char*>(LockResource(LoadResource(exe.get(), res)));
  ASSERT_NE(text, nullptr);
  const std::string manifest(text, SizeofResource(exe.get(), res));
  EXPECT_NE(manifest.find("level=\"highestAvailable\""), std::string::npos);
  EXPECT_NE(manifest.find(">true</dpiAware>"), std::string::npos);
  EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos);
  for (const char* os : {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
                         "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
    EXPECT_NE(manifest.find(os), std::string::npos) << os;
}

}  // namespace
}  // namespace e2e
