// The test tools themselves: the probe against windows of another thread and
// of another process, the fake uninstaller's record, and the probe command.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Handles.h"
#include "probe.h"
#include "record.h"
#include "testkit.h"

namespace {

constexpr DWORD kWait = 10000;

using testkit::ProgramDir;
using testkit::WaitFor;
using testkit::WriteTextFile;

// Sets one environment variable for the lifetime of the object; children
// started meanwhile inherit it.
class ScopedEnv {
public:
  // Keeps the pointer and not a copy of the name, so `name` must outlive the object; the cases
  // pass string literals.
  ScopedEnv(const char* name, const std::string& value) : FName(name) {
    (void)SetEnvironmentVariableA(name, value.c_str());
  }
  // A copy would remove the variable when it died, while the first object still counts on it.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  // Removes the variable and does not put back an earlier value, so two live objects for one name
  // would not nest.
  ~ScopedEnv() { (void)SetEnvironmentVariableA(FName, nullptr); }

private:
  const char* FName;
};

using Child = testkit::TChildProcess;

// Takes `cmdline` by value because CreateProcessA wants a writable buffer. An empty `cwd` means
// the child shares this process's current folder. On failure the test is marked failed but goes on
// with an empty Child, which WaitExit reports as 0xBAD0BAD0.
Child Start(std::string cmdline, const std::string& cwd, WORD show = SW_SHOWNORMAL,
            DWORD flags = STARTF_USESHOWWINDOW, HANDLE output = nullptr) {
  STARTUPINFOA si{};
  si.cb = sizeof si;
  // Passed on as given: with `flags` 0 the system ignores wShowWindow, which the "noflags" launch
  // case relies on.
  si.dwFlags = flags;
  si.wShowWindow = show;
  if (output != nullptr) {
    // With this flag the system takes all three standard handles from the structure, so input and
    // error are filled in with this process's own.
    si.dwFlags |= STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = output;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  }
  PROCESS_INFORMATION started{};
  // Without an application name the system takes the program from the start of the command line,
  // so a path with blanks must be quoted. Handles are inherited just when there is an output
  // handle to pass on.
  if (!CreateProcessA(nullptr, &cmdline[0], nullptr, nullptr, output != nullptr, 0, nullptr,
                      cwd.empty() ? nullptr : cwd.c_str(), &si, &started)) {
    ADD_FAILURE() << cmdline << " error " << GetLastError();
    return Child();
  }
  return Child(started);
}

// The exit code, or a value no test expects if the child is still running.
DWORD WaitExit(const Child& child, DWORD timeoutMs = kWait) {
  // Two different marker values tell a child that never started (0xBAD0BAD0) from one that had to
  // be stopped (0xBAD1BAD1).
  if (!child) return 0xBAD0BAD0;
  // A child that overruns is ended here, so it does not outlive its case. TerminateProcess only
  // starts the ending, hence the second wait before returning.
  if (WaitForSingleObject(child.Process.get(), timeoutMs) != WAIT_OBJECT_0) {
    (void)TerminateProcess(child.Process.get(), 0xBAD1BAD1);
    (void)WaitForSingleObject(child.Process.get(), kWait);
    return 0xBAD1BAD1;
  }
  DWORD code = 0;
  (void)GetExitCodeProcess(child.Process.get(), &code);
  return code;
}

// The folder and the file name are joined with nothing between them, so ProgramDir must end in a
// separator. The quotes keep a path with blanks in one piece, and the cases compare them as part
// of the recorded command line.
std::string Fake() { return "\"" + ProgramDir() + "fakeuninst.exe\""; }

// ---------------------------------------------------------------------------
// A top-level window with one push button, run by a thread of its own, so
// that the probe reaches it through another thread's message queue.

constexpr int kButtonId = 101;
// From the WM_APP range, which the system leaves to applications, so DefWindowProcA and the button
// give it no meaning of their own.
constexpr UINT kHang = WM_APP + 1;
const char kClass[] = "KrProbeTestWindow";

// Shared by the test's thread and the window's thread: the count is atomic, and the two events
// carry the handshake of Hang and Release.
struct TargetState {
  std::atomic<int> clicks{0};
  THandle hanging, release;
};

// The state pointer is null for messages that arrive while the window is being created, since Run
// stores it afterwards. WM_COMMAND checks for that; kHang needs no check because Hang can be
// called only after the constructor has seen both windows made.
LRESULT CALLBACK TargetProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* state = reinterpret_cast<TargetState*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  switch (message) {
    case WM_COMMAND:
      // The low word of wParam is the control ID and the high word the notification code, so other
      // notifications of the button do not count as clicks.
      if (LOWORD(wParam) == kButtonId && HIWORD(wParam) == BN_CLICKED && state) ++state->clicks;
      return 0;
    case kHang:
      // Stops pumping until released: what a busy program looks like.
      (void)SetEvent(state->hanging.get());
      (void)WaitForSingleObject(state->release.get(), kWait);
      return 0;
    // Ends the message loop in Run; without it the thread would never finish and Join in the
    // destructor would block.
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      // Closing relies on the default handling: SC_CLOSE becomes WM_CLOSE, and WM_CLOSE destroys
      // the window, which leads to WM_DESTROY above.
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

// Owns the window, its thread and the state they share. The constructor returns with both handles
// valid, and the destructor closes the window and joins the thread, so the state outlives every
// message that uses it.
class TargetWindow {
public:
  explicit TargetWindow(const std::string& title) {
    FState.hanging.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    // A manual-reset event stays set once released, so one object can hang just once: after
    // Release a second kHang would pass straight through its wait.
    FState.release.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    // Both windows are there once the thread signals.
    const THandle created(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    // Capturing `created` by reference works because the constructor waits for the signal before
    // the event goes out of scope. The title is copied into the thread's function.
    FThread.Start([this, title, &created] { Run(title, created.get()); });
    (void)WaitForSingleObject(created.get(), INFINITE);
  }
  TargetWindow(const TargetWindow&) = delete;
  TargetWindow& operator=(const TargetWindow&) = delete;
  // Releases first, so that a thread still held by kHang gets back to its loop and can handle
  // WM_CLOSE at once. Where the case has already closed the window, the loop has ended and just
  // the join is left.
  ~TargetWindow() {
    (void)SetEvent(FState.release.get());
    if (IsWindow(FHwnd)) (void)PostMessageA(FHwnd, WM_CLOSE, 0, 0);
    FThread.Join();
  }

  // Still gives the old handle value after the window has been destroyed, which is what WaitGone
  // is asked about.
  HWND hwnd() const { return FHwnd; }
  HWND button() const { return FButton; }
  int clicks() const { return FState.clicks; }
  // Returns once the window's thread has stopped pumping.
  bool Hang() {
    // Posted, because a sent kHang would block the caller too, until the wait in TargetProc ended.
    return PostMessageA(FHwnd, kHang, 0, 0) &&
           WaitForSingleObject(FState.hanging.get(), kWait) == WAIT_OBJECT_0;
  }
  void Release() { (void)SetEvent(FState.release.get()); }

private:
  // Creates the windows on the thread that pumps for them, since a window's messages go to the
  // queue of the thread that created it.
  void Run(const std::string& title, HANDLE created) {
    // Made once: the background of a class that stays registered.
    static const TGdiObject<HBRUSH> background(CreateSolidBrush(RGB(255, 0, 0)));
    // The rectangle is left, top, right, bottom: 100 to 340 makes the window 240 wide, the width
    // the Describe case expects, and 100 to 260 makes it 160 high.
    HWND hwnd = testkit::CreatePlainWindow(kClass, TargetProc, title.c_str(), WS_OVERLAPPEDWINDOW,
                                           {100, 100, 340, 260}, background.get());
    (void)SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&FState));
    // For a child window the menu argument carries the control ID, which comes back in WM_COMMAND
    // and in WindowInfo::id.
    HWND button = CreateWindowExA(0, "BUTTON", "&Press", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 8,
                                  8, 80, 24, hwnd, reinterpret_cast<HMENU>(kButtonId),
                                  GetModuleHandleA(nullptr), nullptr);
    (void)ShowWindow(hwnd, SW_SHOW);
    (void)UpdateWindow(hwnd);
    // Both handles are stored before the event is set, so the constructor's wait makes them
    // visible to the test's thread without a lock.
    FHwnd = hwnd;
    FButton = button;
    (void)SetEvent(created);
    MSG msg;
    // The comparison with 0 ends the loop on WM_QUIT, which gives 0, and also on an error, which
    // gives -1 and would count as true in a plain test.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
      (void)TranslateMessage(&msg);
      (void)DispatchMessageA(&msg);
    }
  }

  // Declared before the thread, so that it is destroyed after it.
  TargetState FState;
  HWND FHwnd = nullptr, FButton = nullptr;
  testkit::TestThread FThread;
};

// Runs each filter alone and together. The last case keeps the right title and class and fails on
// the process ID alone.
TEST(ProbeWindow, FindTopMatchesTitleClassAndProcessExactly) {
  TargetWindow target("Probe target one");
  const DWORD self = GetCurrentProcessId();
  struct Case {
    const char* title;
    const char* className;
    DWORD pid;
    bool found;
  } cases[] = {
      {"Probe target one", "", 0, true},
      {"", kClass, 0, true},
      {"Probe target one", "krprobetestwindow", self, true},  // classes ignore case
      {"Probe target", kClass, 0, false},                     // titles match whole
      {"probe target one", kClass, 0, false},                 // and with case
      {"Probe target one", "Button", 0, false},
      {"Probe target one", kClass, self + 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.title) + " / " + c.className);
    HWND hwnd = probe::FindTop(c.title, c.className, c.pid);
    EXPECT_EQ(hwnd, c.found ? target.hwnd() : nullptr);
  }
  EXPECT_EQ(probe::WaitTop("Probe target one", kClass, kWait, self, true), target.hwnd());
  // A short timeout, as this call has to run to its end to return null.
  EXPECT_EQ(probe::WaitTop("No such window", "", 50), nullptr);
}

TEST(ProbeWindow, DescribesTheWindowAndItsChildren) {
  TargetWindow target("Probe target two");
  const probe::WindowInfo top = probe::Describe(target.hwnd());
  EXPECT_EQ(top.className, kClass);
  EXPECT_EQ(top.text, "Probe target two");
  EXPECT_EQ(top.pid, GetCurrentProcessId());
  EXPECT_TRUE(top.visible);
  EXPECT_TRUE(top.enabled);
  // WS_CAPTION is made of two bits, so the masked style must equal the whole constant; a non-zero
  // result could come from a border alone.
  EXPECT_EQ(top.style & WS_CAPTION, WS_CAPTION);
  EXPECT_EQ(top.rect.right - top.rect.left, 240);
  EXPECT_GT(top.clientRect.right, 0);

  const std::vector<probe::WindowInfo> children = probe::Children(target.hwnd());
  // Fatal on a mismatch, since the lines below index the first child.
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0].hwnd, target.button());
  // The window was created as "BUTTON", but the system reports the name as the class was
  // registered.
  EXPECT_EQ(children[0].className, "Button");
  EXPECT_EQ(children[0].text, "&Press");
  EXPECT_EQ(children[0].id, kButtonId);
  EXPECT_EQ(children[0].rect.right - children[0].rect.left, 80);
  // Child rectangles are in screen coordinates like the parent's. Relative to the client area this
  // left edge would be 8, less than the window's own 100.
  EXPECT_GT(children[0].rect.left, top.rect.left);
  EXPECT_GT(children[0].rect.top, top.rect.top);
  EXPECT_EQ(probe::FindChild(target.hwnd(), "button", "&Press"), target.button());
  EXPECT_EQ(probe::FindChild(target.hwnd(), "Static", ""), nullptr);
}

TEST(ProbeWindow, ClickButtonClicksOnlyAnEnabledButtonOfThatText) {
  TargetWindow target("Probe target three");
  EXPECT_FALSE(probe::ClickButton(target.hwnd(), "Press"));  // the ampersand is part of it
  ASSERT_TRUE(probe::ClickButton(target.hwnd(), "&Press"));
  // ClickButton posts the click, so the count may rise a moment after it returns.
  EXPECT_TRUE(WaitFor([&] { return target.clicks() == 1; }));

  (void)EnableWindow(target.button(), FALSE);
  EXPECT_FALSE(probe::ClickButton(target.hwnd(), "&Press"));
  // A round trip after the refused click: nothing more arrived.
  EXPECT_GE(probe::Ping(target.hwnd(), kWait), 0);
  EXPECT_EQ(target.clicks(), 1);
}

// The mouse steps through the input queue: a press released off the
// button is no click, one released on it is.
TEST(ProbeWindow, MouseStepsClickOnlyWhenReleasedOnTheButton) {
  TargetWindow target("Probe target mouse");
  // Input sent through the system's queue goes to whichever window is in front, so the steps need
  // the foreground first.
  ASSERT_TRUE(probe::WaitForeground(target.hwnd(), kWait)) << probe::DescribeForeground();
  using probe::InputStep;
  const InputStep onto{InputStep::kOnto, "&Press"}, off{InputStep::kOff}, press{InputStep::kPress},
      release{InputStep::kRelease};
  // The press gives the button the mouse capture, so it also receives the release outside its area
  // and drops the click.
  ASSERT_TRUE(probe::PlaySteps(target.hwnd(), {onto, press, off, release}, kWait));
  // A round trip after the release: no click came of it.
  EXPECT_GE(probe::Ping(target.hwnd(), kWait), 0);
  EXPECT_EQ(target.clicks(), 0);
  ASSERT_TRUE(probe::PlaySteps(target.hwnd(), {onto, press, release}, kWait));
  EXPECT_TRUE(WaitFor([&] { return target.clicks() == 1; }));
  // Left pressed by the steps, the mouse is let go where it is: on the
  // button, a click.
  ASSERT_TRUE(probe::PlaySteps(target.hwnd(), {onto, press}, kWait));
  EXPECT_TRUE(WaitFor([&] { return target.clicks() == 2; }));
}

TEST(ProbeInput, SpaceForLastEnterTypesOnlyThatEnterAsSpace) {
  using probe::InputStep;
  const probe::TypedKey enter{VK_RETURN}, altEnter{VK_RETURN, false, true}, tab{VK_TAB};
  // The last plain Enter is at index 2. The Alt+Enter at index 4 comes later but must stay as it
  // is, so the expected keys are Enter, 0, Space, Tab, Enter.
  const std::vector<InputStep> steps{enter, InputStep::kPress, enter, tab, altEnter};
  const std::vector<InputStep> spaced = probe::SpaceForLastEnter(steps);
  ASSERT_EQ(spaced.size(), steps.size());
  std::vector<UINT> keys;
  // A mouse step is noted as 0, so the comparison also shows that the steps kept their places.
  for (const InputStep& step : spaced) keys.push_back(step.kind == InputStep::kKey ? step.key.vk : 0);
  EXPECT_EQ(keys, (std::vector<UINT>{VK_RETURN, 0, VK_SPACE, VK_TAB, VK_RETURN}));
  EXPECT_TRUE(spaced.back().key.alt);
  // A list without Enter comes back unchanged.
  EXPECT_EQ(probe::SpaceForLastEnter({tab}).front().key.vk, static_cast<UINT>(VK_TAB));
}

enum class Closer { Post, Sys };

class ProbeClose : public testing::TestWithParam<Closer> {};

TEST_P(ProbeClose, DestroysTheWindowAndWaitGoneSeesIt) {
  TargetWindow target("Probe target four");
  // With a timeout of 0 a living window is reported as still there without a wait.
  EXPECT_FALSE(probe::WaitGone(target.hwnd(), 0));
  ASSERT_TRUE(GetParam() == Closer::Post ? probe::PostClose(target.hwnd())
                                         : probe::SysClose(target.hwnd()));
  EXPECT_TRUE(probe::WaitGone(target.hwnd(), kWait));
  EXPECT_EQ(probe::FindTop("Probe target four", ""), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Both, ProbeClose, testing::Values(Closer::Post, Closer::Sys));

TEST(ProbeWindow, PingAnswersUnlessTheThreadStopsPumping) {
  TargetWindow target("Probe target five");
  EXPECT_GE(probe::Ping(target.hwnd(), kWait), 0);
  ASSERT_TRUE(target.Hang());
  // The 200 ms must stay well below kWait, after which TargetProc gives up its wait and would
  // answer again.
  EXPECT_EQ(probe::Ping(target.hwnd(), 200), -1);
  target.Release();
  EXPECT_GE(probe::Ping(target.hwnd(), kWait), 0);
}

TEST(ProbeWindow, ScreenshotHoldsTheWindowsPixels) {
  TargetWindow target("Probe target six");
  ASSERT_GE(probe::Ping(target.hwnd(), kWait), 0);  // painted by now
  const testkit::ScratchDir scratch("kr-tools");
  ASSERT_FALSE(scratch.Path().empty()) << "no scratch folder";
  const std::string file = scratch.Path() + "\\shot.bmp";
  ASSERT_TRUE(probe::Screenshot(target.hwnd(), file));

  RECT rect, client;
  ASSERT_TRUE(GetWindowRect(target.hwnd(), &rect));
  ASSERT_TRUE(GetClientRect(target.hwnd(), &client));
  FILE* f = std::fopen(file.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // One megabyte is ample: 160 rows of 720 bytes and 54 bytes of headers make 115254. A larger
  // file would be cut short by the read and fail the size check below.
  std::vector<unsigned char> bmp(1 << 20);
  bmp.resize(std::fread(bmp.data(), 1, bmp.size(), f));
  (void)std::fclose(f);
  ASSERT_GE(bmp.size(), 54u);
  BITMAPFILEHEADER header;
  BITMAPINFOHEADER info;
  // Copied out, as the byte buffer need not be aligned for the header structures.
  std::memcpy(&header, bmp.data(), sizeof header);
  std::memcpy(&info, bmp.data() + sizeof header, sizeof info);
  const LONG width = rect.right - rect.left, height = rect.bottom - rect.top;
  // BMP rows are padded to a multiple of 4 bytes. A width of 240 gives 720 and no padding; 241
  // would give 723, rounded up to 724.
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  EXPECT_EQ(header.bfType, 0x4D42);
  EXPECT_EQ(info.biWidth, width);
  // A positive height is what marks the rows as stored bottom-up, which the row calculation below
  // depends on.
  EXPECT_EQ(info.biHeight, height);
  EXPECT_EQ(info.biBitCount, 24);
  ASSERT_EQ(bmp.size(), header.bfOffBits + stride * static_cast<size_t>(height));

  // Bottom right of the client area: the class's red background. Rows are
  // stored bottom-up, pixels as blue, green, red.
  POINT pt{client.right - 10, client.bottom - 10};
  ASSERT_TRUE(ClientToScreen(target.hwnd(), &pt));
  // Counts rows from the bottom: in a window 160 high, a point 150 below the top edge is in stored
  // row 160 - 1 - 150 = 9.
  const size_t row = static_cast<size_t>(height - 1 - (pt.y - rect.top));
  const unsigned char* pixel = &bmp[header.bfOffBits + row * stride +
                                    static_cast<size_t>(pt.x - rect.left) * 3];
  EXPECT_EQ(pixel[0], 0);
  EXPECT_EQ(pixel[1], 0);
  EXPECT_EQ(pixel[2], 255);
}

// ---------------------------------------------------------------------------
// The fake uninstaller.

// A case with a scratch folder of its own, removed at its end, and the
// path of the fake uninstaller's record in it.
class ScratchCase : public testing::Test {
protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no case writes to a path
  // built from an empty folder name.
  void SetUp() override { ASSERT_FALSE(dir.empty()) << "no scratch folder in " << testkit::TempDir(); }

  // The three members are initialised in this order, each from the one before, so they must not be
  // rearranged.
  const testkit::ScratchDir scratch{"kr-tools"};
  const std::string dir = scratch.Path();
  const std::string record = dir + "\\record.txt";
};

class FakeUninstaller : public ScratchCase {};

// One way to start the fake. `exitSetting` is the text given in the environment and `exitCode` the
// value the process must then end with; `name` becomes part of the test's name, so it has to be
// unique and alphanumeric.
struct LaunchCase {
  const char* name;
  const char* args;  // appended to the quoted program path, blanks kept
  WORD show;
  DWORD flags;
  const char* exitSetting;
  DWORD exitCode;
};

class FakeLaunch : public ScratchCase, public testing::WithParamInterface<LaunchCase> {};

TEST_P(FakeLaunch, RecordsWhatItWasStartedWith) {
  const LaunchCase& c = GetParam();
  const std::string present = dir + "\\present.txt", absent = dir + "\\absent.txt";
  ASSERT_TRUE(WriteTextFile(present, "x")) << present;
  // The list ends in a semicolon on purpose of the comparison below: maps are compared whole, so
  // an empty last entry in the record would fail the case.
  ScopedEnv r("KR_FAKE_RECORD", record), k("KR_FAKE_CHECK", present + ";" + absent + ";"),
      e("KR_FAKE_EXIT", c.exitSetting);

  const std::string cmdline = Fake() + c.args;
  const Child child = Start(cmdline, dir, c.show, c.flags);
  EXPECT_EQ(WaitExit(child), c.exitCode);

  const std::vector<FakeRun> runs = ReadFakeRecord(record);
  ASSERT_EQ(runs.size(), 1u);
  const FakeRun& run = runs[0];
  // The whole command line is compared, quotes and repeated blanks included, and not the separate
  // arguments.
  EXPECT_EQ(run.cmdline, cmdline);
  EXPECT_EQ(run.cwd, dir);
  EXPECT_EQ(run.show, c.show);
  EXPECT_EQ(run.flags, c.flags);
  EXPECT_EQ(run.pid, child.Id);
  const std::map<std::string, bool> expected{{present, true}, {absent, false}};
  EXPECT_EQ(run.existsStart, expected);
  EXPECT_EQ(run.existsEnd, expected);
  EXPECT_EQ(run.dialog, -1);
  EXPECT_TRUE(run.ended);
}

// Covers exit settings in decimal and hex, up to the full 32 bits: "4294967294" must come back as
// 0xFFFFFFFE. The value 0xC0000005 here is an ordinary exit, so the record must still show the run
// as ended.
INSTANTIATE_TEST_SUITE_P(
    Cases, FakeLaunch,
    testing::Values(LaunchCase{"hidden", " /S", SW_HIDE, STARTF_USESHOWWINDOW, "", 0},
                    LaunchCase{"maximized", "  \"a b\"  tail ", SW_SHOWMAXIMIZED,
                               STARTF_USESHOWWINDOW, "3", 3},
                    LaunchCase{"noactivate", "", SW_SHOWNOACTIVATE, STARTF_USESHOWWINDOW, "255",
                               255},
                    LaunchCase{"noflags", " x=1;y", 0, 0, "0xC0000005", 0xC0000005u},
                    LaunchCase{"allbits", " -", SW_SHOW, STARTF_USESHOWWINDOW, "0xFFFFFFFF",
                               0xFFFFFFFFu},
                    LaunchCase{"decimal", " 1", SW_SHOW, STARTF_USESHOWWINDOW, "4294967294",
                               0xFFFFFFFEu}),
    [](const testing::TestParamInfo<LaunchCase>& info) { return std::string(info.param.name); });

TEST_F(FakeUninstaller, AppendsOneBlockPerRunAndNothingWithoutRecord) {
  {
    // Lives just to the end of the inner block, so the third run below starts without the variable
    // and must leave the file at two entries.
    ScopedEnv r("KR_FAKE_RECORD", record);
    EXPECT_EQ(WaitExit(Start(Fake() + " first", dir)), 0u);
    EXPECT_EQ(WaitExit(Start(Fake() + " second", dir)), 0u);
  }
  EXPECT_EQ(WaitExit(Start(Fake() + " unrecorded", dir)), 0u);
  const std::vector<FakeRun> runs = ReadFakeRecord(record);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].cmdline, Fake() + " first");
  EXPECT_EQ(runs[1].cmdline, Fake() + " second");
  EXPECT_TRUE(runs[0].ended && runs[1].ended);
}

TEST_F(FakeUninstaller, RecordsBeforeSleeping) {
  ScopedEnv r("KR_FAKE_RECORD", record), s("KR_FAKE_SLEEP_MS", "60000");
  const Child child = Start(Fake(), dir);
  // An entry appears as soon as its "begin" line is in the file, while the child has most of its
  // 60 seconds of sleep ahead.
  ASSERT_TRUE(WaitFor([&] { return ReadFakeRecord(record).size() == 1; }));
  EXPECT_EQ(WaitForSingleObject(child.Process.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_FALSE(ReadFakeRecord(record)[0].ended);
  EXPECT_EQ(WaitExit(child, 0), 0xBAD1BAD1);  // still sleeping: stopped here
}

TEST_F(FakeUninstaller, CrashesWithAnAccessViolation) {
  // The exit setting of 5 is there to be missed: a run that got past the crash would end with 5.
  ScopedEnv r("KR_FAKE_RECORD", record), c("KR_FAKE_CRASH", "1"), e("KR_FAKE_EXIT", "5");
  EXPECT_EQ(WaitExit(Start(Fake() + " crash", dir)), static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
  const std::vector<FakeRun> runs = ReadFakeRecord(record);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].cmdline, Fake() + " crash");
  EXPECT_FALSE(runs[0].ended);
}

// The fake's window is a real modal dialog in another process: OK is the
// default button and has the focus, Cancel is the cancel button.
enum class Answer { Enter, Esc, ClickOk, ClickCancel, Close, SysClose, Timer };

struct DialogCase {
  const char* name;
  Answer answer;
  // What the record's `dialog` must hold: the ID of the button that ended the dialog, or 0 when
  // its time ran out.
  int result;
};

class FakeDialog : public ScratchCase, public testing::WithParamInterface<DialogCase> {};

TEST_P(FakeDialog, AnswerReachesTheDialogOfAnotherProcess) {
  const DialogCase& c = GetParam();
  const std::string appears = dir + "\\appears.txt", vanishes = dir + "\\vanishes.txt";
  ASSERT_TRUE(WriteTextFile(vanishes, "x")) << vanishes;
  // The timer case lets the dialog run out after 50 ms. The others allow 60 seconds, longer than
  // kWait, so an answer that got lost shows as a failed wait and not as a timeout in the record.
  ScopedEnv r("KR_FAKE_RECORD", record), w("KR_FAKE_WINDOW", "1"),
      s("KR_FAKE_SLEEP_MS", c.answer == Answer::Timer ? "50" : "60000"), e("KR_FAKE_EXIT", "7"),
      k("KR_FAKE_CHECK", appears + ";" + vanishes);
  const Child child = Start(Fake(), dir);

  if (c.answer != Answer::Timer) {
    // Visible only once WM_INITDIALOG is through, so its controls exist.
    HWND dialog = probe::WaitTop("Fake uninstaller", "#32770", kWait, child.Id, true);
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(probe::FindChild(dialog, "Button", "OK"), nullptr);
    // The run sees files change while its window is up.
    ASSERT_TRUE(WriteTextFile(appears, "x")) << appears;
    // Both files change before the answer is sent, because the run may take its closing look at
    // them as soon as the dialog ends.
    ASSERT_TRUE(DeleteFileA(vanishes.c_str()));
    bool sent = false;
    switch (c.answer) {
      case Answer::Enter: sent = probe::PressKey(dialog, VK_RETURN); break;
      case Answer::Esc: sent = probe::PressKey(dialog, VK_ESCAPE); break;
      case Answer::ClickOk: sent = probe::ClickButton(dialog, "OK"); break;
      case Answer::ClickCancel: sent = probe::ClickButton(dialog, "Cancel"); break;
      case Answer::Close: sent = probe::PostClose(dialog); break;
      case Answer::SysClose: sent = probe::SysClose(dialog); break;
      // Not reached, as the block is skipped for Timer; it keeps the switch complete over the
      // enumeration.
      case Answer::Timer: break;
    }
    EXPECT_TRUE(sent);
    EXPECT_TRUE(probe::WaitGone(dialog, kWait));
  }
  // The exit code comes from KR_FAKE_EXIT whatever the answer was; the answer itself is read from
  // the record.
  EXPECT_EQ(WaitExit(child), 7u);

  const std::vector<FakeRun> runs = ReadFakeRecord(record);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].dialog, c.result);
  EXPECT_TRUE(runs[0].ended);
  const bool changed = c.answer != Answer::Timer;
  // The first look dates from before the dialog came up, so it shows the files as they were even
  // when the case changed them later.
  EXPECT_EQ(runs[0].existsStart, (std::map<std::string, bool>{{appears, false}, {vanishes, true}}));
  EXPECT_EQ(runs[0].existsEnd,
            (std::map<std::string, bool>{{appears, changed}, {vanishes, !changed}}));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, FakeDialog,
    testing::Values(DialogCase{"Enter", Answer::Enter, IDOK},
                    DialogCase{"Esc", Answer::Esc, IDCANCEL},
                    DialogCase{"ClickOk", Answer::ClickOk, IDOK},
                    DialogCase{"ClickCancel", Answer::ClickCancel, IDCANCEL},
                    DialogCase{"Close", Answer::Close, IDCANCEL},
                    DialogCase{"SysClose", Answer::SysClose, IDCANCEL},
                    DialogCase{"Timer", Answer::Timer, 0}),
    [](const testing::TestParamInfo<DialogCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The probe command, a third process between this one and the fake.

class ProbeCommand : public ScratchCase {};

struct CliResult {
  DWORD status;
  std::string out;
};

// Runs probe.exe with its standard output on a pipe and returns the exit status and the text. If
// the program cannot be started, the read ends at once and the status stays 0xBAD0BAD0.
CliResult RunProbe(const std::string& args) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  THandle readEnd, writeEnd;
  // Both ends are created inheritable. The child needs the write end alone, so the read end is
  // taken out of inheritance right after.
  EXPECT_TRUE(CreatePipe(readEnd.put(), writeEnd.put(), &sa, 0));
  (void)SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
  CliResult result{0xBAD0BAD0, std::string()};
  {
    const Child child = Start("\"" + ProgramDir() + "probe.exe\" " + args, std::string(), SW_SHOWNORMAL,
                              0, writeEnd.get());
    writeEnd.reset();  // so that the read ends when the probe exits
    char buffer[4096];
    DWORD n = 0;
    // Reads to the end before waiting for the exit: a probe that filled the pipe would block in
    // its write and never finish. The loop stops when the last write handle closes and ReadFile
    // fails.
    while (ReadFile(readEnd.get(), buffer, sizeof buffer, &n, nullptr) && n > 0)
      result.out.append(buffer, n);
    result.status = WaitExit(child);
  }
  return result;
}

// A number is whole and unsigned: a sign, a blank or a bare "0x" is bad
// usage, not a timeout or a process of some other value.
TEST_F(ProbeCommand, RefusesNumbersWithASignABlankOrNoDigits) {
  for (const char* bad : {"--timeout 0x", "--timeout \" 50\"", "--timeout 50 --pid -1",
                          "--timeout 50 --pid +1", "--timeout 50 --hwnd 0x"}) {
    const CliResult result = RunProbe(std::string("wait --title \"No such window\" ") + bad);
    // Status 2 is the point: a number accepted by mistake would lead to a search for the window
    // and end with 1.
    EXPECT_EQ(result.status, 2u) << bad;
  }
  // The counterpart with good numbers: 0x32 is 50 ms and 4294967295 the largest DWORD, so parsing
  // succeeds and the search fails with 1.
  EXPECT_EQ(RunProbe("wait --title \"No such window\" --timeout 0x32 --pid 4294967295").status, 1u);
}

TEST_F(ProbeCommand, DrivesTheWindowOfAnotherProcess) {
  ScopedEnv r("KR_FAKE_RECORD", record), w("KR_FAKE_WINDOW", "1"), s("KR_FAKE_SLEEP_MS", "60000");
  const Child child = Start(Fake(), dir);
  // Ties each command to this child, so a window of the same title in another process is not
  // picked up.
  const std::string pid = " --pid " + std::to_string(child.Id);

  const CliResult wait = RunProbe("wait --title \"Fake uninstaller\" --class #32770" + pid);
  ASSERT_EQ(wait.status, 0u) << wait.out;
  HWND dialog = probe::FindTop("Fake uninstaller", "#32770", child.Id);
  ASSERT_NE(dialog, nullptr);
  // The probe prints "\n"; its standard output is in text mode, which writes that as "\r\n" into
  // the pipe.
  EXPECT_EQ(wait.out, probe::HandleText(dialog) + "\r\n");

  const CliResult describe = RunProbe("describe --title \"Fake uninstaller\"" + pid);
  EXPECT_EQ(describe.status, 0u);
  EXPECT_NE(describe.out.find("hwnd=" + probe::HandleText(dialog) + " class=\"#32770\" "
                              "text=\"Fake uninstaller\""),
            std::string::npos)
      << describe.out;
  EXPECT_NE(describe.out.find("class=\"Button\" text=\"Cancel\""), std::string::npos);
  // The Cancel button's ID, IDCANCEL, is 2. The blank after it keeps out longer numbers such as
  // 21.
  EXPECT_NE(describe.out.find("id=2 "), std::string::npos);

  const CliResult ping = RunProbe("ping --title \"Fake uninstaller\"" + pid);
  EXPECT_EQ(ping.status, 0u);
  EXPECT_GE(std::atol(ping.out.c_str()), 0);

  // The click is retried until the timeout, in case controls appear late, so a text no button has
  // needs a short one.
  const CliResult missing = RunProbe("click --title \"Fake uninstaller\" --button Nope "
                                     "--timeout 50" + pid);
  EXPECT_EQ(missing.status, 1u);
  EXPECT_EQ(RunProbe("wait --title \"No such window\" --timeout 50").status, 1u);
  EXPECT_EQ(RunProbe("wait").status, 2u);

  const CliResult click = RunProbe("click --title \"Fake uninstaller\" --button Cancel" + pid);
  EXPECT_EQ(click.status, 0u) << click.out;
  // The click was only posted, so this waits for the dialog to go before the exit code and the
  // record are checked.
  EXPECT_EQ(RunProbe("gone --title \"Fake uninstaller\"" + pid).status, 0u);
  EXPECT_EQ(WaitExit(child), 0u);
  const std::vector<FakeRun> runs = ReadFakeRecord(record);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].dialog, IDCANCEL);
}

}  // namespace
