// A second start while a removal runs: it asks nothing, changes nothing,
// ends with 0 and brings the running removal to the front; while the first
// has no window yet it waits, and runs as the only one if the first ends.
#include <windows.h>

#include <winternl.h>

#include <gtest/gtest.h>

#include <string>

#include "Handles.h"
#include "fault_run.h"
#include "probe.h"
#include "removal_fixture.h"
#include "testkit.h"

namespace e2e {
namespace {

// The program's claim and the class of its window, as a running instance
// shows them to another.
const char kClaimName[] = "Local\\Dovrane Ltd KestalRemove";
const char kMainWindowClass[] = "TfrmRemoveMain95";
// A DACL that grants nothing: a claim made by another token. Wine still
// grants a wait on it (SYNCHRONIZE), whatever the DACL says.
const char kRefusingDacl[] = "D:";

// Whose claim the second start meets.
enum class Holder {
  SameToken,
  OtherToken,        // its DACL refuses the second
  OtherTokenNoWait,  // and the fault build refuses the wait as well, as
                     // Windows does for another administrator's elevation
};

// Applies the DACL of `sddl` to a kernel object.
bool SetDacl(HANDLE object, const char* sddl) {
  const TLocalMemory sd = testkit::SecurityDescriptor(sddl);
  return sd && SetKernelObjectSecurity(object, DACL_SECURITY_INFORMATION, sd.get()) != FALSE;
}

// Handles open to the object in every process: more than this program's
// once the second start has opened the claim.
ULONG HandleCount(HANDLE object) {
  using TQuery = LONG(NTAPI*)(HANDLE, OBJECT_INFORMATION_CLASS, PVOID, ULONG, PULONG);
  const auto query = reinterpret_cast<TQuery>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryObject")));
  PUBLIC_OBJECT_BASIC_INFORMATION info{};
  if (query == nullptr || query(object, ObjectBasicInformation, &info, sizeof info, nullptr) < 0) return 0;
  return info.HandleCount;
}

// The window is in front and its thread has caught up with what the X
// server told it (under Wine a focus event handled late takes the
// foreground back).
void ExpectSettledInFront(HWND wnd, const char* what) {
  ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == wnd; })) << what << " not in front; " << probe::DescribeForeground();
  for (int i = 0; i < 3; ++i) ASSERT_NE(probe::Ping(wnd, 5000), -1) << what;
}

class Instances : public Removal {
protected:
  void TearDown() override {
    End(second);
    End(other);
    End(first);
    Removal::TearDown();
  }

  // The second start, of the fault build where the holder refuses a wait.
  testkit::TChildProcess LaunchSecond(Holder holder) {
    if (holder != Holder::OtherTokenNoWait) return Launch(BuildDir() + "\\KestalRemove.exe", kDemoArgs);
    return LaunchFaulty("OpenMutexA#1");
  }

  // The fault build with one call failing (see FaultChoice.h).
  testkit::TChildProcess LaunchFaulty(const char* failing) {
    ChooseFault(failing);
    testkit::TChildProcess child = Launch(BuildDir() + "\\" + kFaultProgram, kDemoArgs);
    ClearFaultChoice();
    return child;
  }

  // Another program's window in front of the removal, as a window the
  // user went to meanwhile: a fake uninstaller of its own, which records
  // nothing.
  HWND StartOtherProgram() {
    SetEnvironmentVariableA("KR_FAKE_RECORD", nullptr);
    SetEnvironmentVariableA("KR_FAKE_WINDOW", "1");
    SetEnvironmentVariableA("KR_FAKE_SLEEP_MS", "60000");
    other = Launch(ToolsDir() + "\\fakeuninst.exe", "");
    SetEnvironmentVariableA("KR_FAKE_RECORD", recordPath.c_str());
    SetEnvironmentVariableA("KR_FAKE_WINDOW", nullptr);
    SetEnvironmentVariableA("KR_FAKE_SLEEP_MS", nullptr);
    return other ? probe::WaitTop("Fake uninstaller", "#32770", 20000, other.Id, true) : nullptr;
  }

  // Until the second instance has ended; false if it showed a window
  // meanwhile or did not end in time.
  bool SecondEndsWithoutAWindow(DWORD& code) {
    bool shown = false;
    const bool ended = WaitFor(
        [&] {
          if (probe::FindTop("", "", second.Id, true) != nullptr) shown = true;
          return WaitForSingleObject(second.Process.get(), 0) == WAIT_OBJECT_0;
        },
        kPromptExitMs);
    EXPECT_TRUE(ended) << "the second instance did not end";
    EXPECT_FALSE(shown) << "the second instance showed a window";
    code = 0xFFFFFFFF;
    (void)GetExitCodeProcess(second.Process.get(), &code);
    return ended && !shown;
  }

  testkit::TChildProcess second, other;
  testkit::TChildProcess first;  // a first instance the case starts itself
};

// What the running removal is doing when the second one starts.
enum class First {
  Asking,              // its question is open
  Waiting,             // it waits for a slow uninstaller
  MinimisedWhileWaiting,
};

struct InstanceCase {
  const char* name;
  First first;
  Holder holder;
};

class SecondInstance : public Instances, public ::testing::WithParamInterface<InstanceCase> {};

TEST_P(SecondInstance, AsksNothingChangesNothingAndBringsTheFirstToTheFront) {
  const First state = GetParam().first;
  const Holder holder = GetParam().holder;
  install.Create();
  if (state != First::Asking) {
    SetEnvironmentVariableA("KR_FAKE_WINDOW", "1");
    SetEnvironmentVariableA("KR_FAKE_SLEEP_MS", "60000");
  }
  Start(kDemoArgs);
  HWND main = WaitMainWindow();
  HWND dialog = WaitDialog();
  ASSERT_NE(main, nullptr);
  ASSERT_NE(dialog, nullptr);
  ExpectSettledInFront(dialog, "the question");

  HWND front = dialog;  // what the second start must bring forward
  HWND away = nullptr;  // what is in front until then
  if (state == First::Asking) {
    away = StartOtherProgram();
    ASSERT_NE(away, nullptr) << "the other program's window did not appear";
  } else {
    ASSERT_TRUE(probe::ClickButton(dialog, "&Yes"));
    WaitUninstallerStarted();
    away = probe::WaitTop("Fake uninstaller", "#32770", 20000, 0, true);
    ASSERT_NE(away, nullptr);
    front = main;
  }
  ExpectSettledInFront(away, "the other window");
  HWND app = AppWindow();
  ASSERT_NE(app, nullptr);
  if (state == First::MinimisedWhileWaiting) {
    ASSERT_TRUE(probe::SysCommand(app, SC_MINIMIZE));
    ASSERT_TRUE(WaitFor([&] { return IsIconic(app) && !IsWindowVisible(main); })) << "not minimised";
  }

  if (holder != Holder::SameToken) {
    THandle claim(OpenMutexA(WRITE_DAC, FALSE, kClaimName));
    ASSERT_TRUE(claim.valid()) << "the first's claim cannot be opened (error " << GetLastError() << ")";
    ASSERT_TRUE(SetDacl(claim.get(), kRefusingDacl)) << "error " << GetLastError();
    ASSERT_EQ(CreateMutexA(nullptr, FALSE, kClaimName), nullptr) << "the claim still admits this token";
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  second = LaunchSecond(holder);
  ASSERT_TRUE(second);
  DWORD code = 0;
  ASSERT_TRUE(SecondEndsWithoutAWindow(code));
  EXPECT_EQ(code, 0u);
  if (holder == Holder::OtherTokenNoWait) {
    EXPECT_TRUE(FaultRecordHas("injected OpenMutexA#1"));
  }

  EXPECT_TRUE(WaitFor([&] { return GetForegroundWindow() == front; }))
      << "the first removal did not come to the front; " << probe::DescribeForeground();
  EXPECT_FALSE(IsIconic(app));
  EXPECT_TRUE(IsWindowVisible(main));
  // One question, the first's, and no uninstaller run of the second.
  EXPECT_EQ(WaitForSingleObject(process.Process.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the first ended";
  EXPECT_EQ(Runs().size(), state == First::Asking ? 0u : 1u);
  for (const std::string& f : LeftoverFiles()) EXPECT_TRUE(FileExists(f)) << "deleted: " << f;
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kProductKey));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kProductKey));

  // The first goes on as if alone.
  if (state == First::Asking) {
    ASSERT_TRUE(probe::ClickButton(dialog, "&No"));
    EXPECT_EQ(WaitExit(kPromptExitMs), 0u);
    ExpectNothingTouched();
  } else {
    ASSERT_TRUE(probe::ClickButton(away, "OK"));
    EXPECT_EQ(WaitExit(), 0u);
    EXPECT_EQ(Runs().size(), 1u);
    ExpectEverythingRemoved();
  }
}

INSTANTIATE_TEST_SUITE_P(
    While, SecondInstance,
    ::testing::Values(InstanceCase{"Asking", First::Asking, Holder::SameToken},
                      InstanceCase{"Waiting", First::Waiting, Holder::SameToken},
                      InstanceCase{"MinimisedWhileWaiting", First::MinimisedWhileWaiting, Holder::SameToken},
                      InstanceCase{"AskingUnderAnotherToken", First::Asking, Holder::OtherToken},
                      InstanceCase{"WaitingUnderAnotherTokenWithoutAWait", First::Waiting,
                                   Holder::OtherTokenNoWait}),
    [](const ::testing::TestParamInfo<InstanceCase>& info) { return std::string(info.param.name); });

// An instance that holds the claim and has no window yet, played by a
// thread of this program: the claim is owned by that thread, which makes
// the window, runs its loop and gives the claim up when told.
class ClaimHolder {
public:
  enum TCommand : UINT { kShowWindow = WM_APP + 1, kRelease, kEnd };

  // With the DACL of `sddl`, or the default one for null.
  explicit ClaimHolder(const char* sddl) : FSddl(sddl) {
    FThread.Start([this] { Run(); });
    (void)WaitForSingleObject(FDone.get(), INFINITE);
  }
  ~ClaimHolder() {
    Tell(kEnd);
    FThread.Join();
  }

  HANDLE Claim() const { return FClaim.get(); }

  // The window of the program's class, shown without taking the foreground.
  HWND ShowWindow() {
    Tell(kShowWindow);
    return FWindow;
  }
  // Released, or left owned by the thread's end (abandoned).
  void Release() { Tell(kRelease); }
  void End() { Tell(kEnd); }

private:
  void Tell(TCommand command) {
    if (FEnded || !PostThreadMessageA(FThreadId, command, 0, 0)) return;
    (void)WaitForSingleObject(FDone.get(), INFINITE);
  }

  void Run() {
    MSG msg;
    (void)PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the queue for the commands
    FThreadId = GetCurrentThreadId();
    const TLocalMemory sd = FSddl ? testkit::SecurityDescriptor(FSddl) : TLocalMemory();
    if (FSddl == nullptr || sd) {
      SECURITY_ATTRIBUTES sa{sizeof sa, sd.get(), FALSE};
      FClaim.reset(CreateMutexA(FSddl ? &sa : nullptr, TRUE, kClaimName));
    }
    (void)SetEvent(FDone.get());
    for (;;) {
      const bool quit = GetMessageA(&msg, nullptr, 0, 0) <= 0;
      if (!quit && msg.hwnd != nullptr) {
        (void)DispatchMessageA(&msg);
        continue;
      }
      const bool last = quit || msg.message == kRelease || msg.message == kEnd;
      if (!quit && msg.message == kShowWindow) MakeWindow();
      if (!quit && msg.message == kRelease) (void)ReleaseMutex(FClaim.get());
      if (last) {
        if (FWindow != nullptr) (void)DestroyWindow(FWindow);
        FEnded = true;
      }
      (void)SetEvent(FDone.get());
      if (last) return;
    }
  }

  void MakeWindow() {
    FWindow = testkit::CreatePlainWindow(kMainWindowClass, DefWindowProcA, "Uninstall...", WS_OVERLAPPEDWINDOW,
                                         {300, 270, 592, 380});
    if (FWindow != nullptr) (void)::ShowWindow(FWindow, SW_SHOWNOACTIVATE);
  }

  const char* FSddl;
  THandle FClaim;
  THandle FDone{CreateEventA(nullptr, FALSE, FALSE, nullptr)};
  DWORD FThreadId = 0;
  HWND FWindow = nullptr;
  bool FEnded = false;
  testkit::TestThread FThread;
};

// What the holder does once the second start waits for it.
enum class Then { Ends, ReleasesIt, ShowsItsWindow };

struct HeldCase {
  const char* name;
  Holder holder;
  Then then;
};

class ClaimWithoutAWindow : public Instances, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(ClaimWithoutAWindow, TheSecondWaitsThenRunsAloneOrBringsTheWindowToTheFront) {
  const HeldCase& c = GetParam();
  install.Create();
  HWND away = nullptr;
  if (c.then == Then::ShowsItsWindow) {
    away = StartOtherProgram();
    ASSERT_NE(away, nullptr) << "the other program's window did not appear";
    ExpectSettledInFront(away, "the other window");
  }
  ClaimHolder running(c.holder == Holder::SameToken ? nullptr : kRefusingDacl);
  ASSERT_NE(running.Claim(), nullptr) << "no claim";
  if (c.holder != Holder::SameToken) {
    ASSERT_EQ(CreateMutexA(nullptr, FALSE, kClaimName), nullptr) << "the claim admits this token";
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }

  // The second start has met the claim, and neither asked nor ended. It
  // is `process` where it goes on to ask.
  const bool asks = c.then != Then::ShowsItsWindow;
  if (asks) {
    Start(kDemoArgs);
  } else {
    second = LaunchSecond(c.holder);
  }
  const testkit::TChildProcess& started = asks ? process : second;
  ASSERT_TRUE(started);
  ASSERT_TRUE(WaitFor([&] { return HandleCount(running.Claim()) > 1; })) << "the second did not open the claim";
  EXPECT_EQ(probe::FindTop("", "", started.Id, true), nullptr) << "the second showed a window";
  EXPECT_EQ(WaitForSingleObject(started.Process.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the second ended";

  if (c.then == Then::ShowsItsWindow) {
    HWND main = running.ShowWindow();
    ASSERT_NE(main, nullptr);
    DWORD code = 0;
    ASSERT_TRUE(SecondEndsWithoutAWindow(code));
    EXPECT_EQ(code, 0u);
    ExpectSettledInFront(main, "the first's window");
    ExpectNothingTouched();
    return;
  }
  if (c.then == Then::ReleasesIt) {
    running.Release();
  } else {
    running.End();
  }
  // The claim is the second's now: it asks, as the only one.
  Answer("&Yes");
  EXPECT_EQ(WaitExit(), 0u);
  EXPECT_EQ(Runs().size(), 1u);
  ExpectEverythingRemoved();
}

INSTANTIATE_TEST_SUITE_P(
    FirstHolds, ClaimWithoutAWindow,
    ::testing::Values(HeldCase{"ThenEnds", Holder::SameToken, Then::Ends},
                      HeldCase{"ThenReleasesIt", Holder::SameToken, Then::ReleasesIt},
                      HeldCase{"ThenShowsItsWindow", Holder::SameToken, Then::ShowsItsWindow},
                      HeldCase{"UnderAnotherTokenThenEnds", Holder::OtherToken, Then::Ends},
                      HeldCase{"UnderAnotherTokenThenShowsItsWindow", Holder::OtherToken, Then::ShowsItsWindow}),
    [](const ::testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.name); });

// A first that fails before its window exists shows the error box still
// holding the claim: a second start waits until that box is closed and the
// first has ended, and then asks.
TEST_F(Instances, AnErrorBoxBeforeTheWindowHoldsTheClaimUntilTheFirstEnds) {
  install.Create();
  first = LaunchFaulty("CreateWindowExA#2");  // the form's window
  ASSERT_TRUE(first);
  HWND box = probe::WaitTop("KestalRemoveFault", "#32770", 20000, first.Id, true);
  ASSERT_NE(box, nullptr) << "no error box";
  ASSERT_EQ(probe::FindTop("", kMainWindowClass, first.Id), nullptr) << "the first has a window";
  const THandle claim(OpenMutexA(SYNCHRONIZE, FALSE, kClaimName));
  ASSERT_TRUE(claim.valid()) << "the first gave up its claim before the box (error " << GetLastError() << ")";

  Start(kDemoArgs);
  ASSERT_TRUE(WaitFor([&] { return HandleCount(claim.get()) > 2; })) << "the second did not open the claim";
  EXPECT_EQ(probe::FindTop("", "", process.Id, true), nullptr) << "the second showed a window";
  EXPECT_EQ(WaitForSingleObject(process.Process.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the second ended";

  ASSERT_TRUE(probe::ClickButton(box, "OK"));
  ASSERT_EQ(WaitForSingleObject(first.Process.get(), kPromptExitMs), static_cast<DWORD>(WAIT_OBJECT_0));
  Answer("&Yes");
  EXPECT_EQ(WaitExit(), 0u);
  EXPECT_EQ(Runs().size(), 1u);
  ExpectEverythingRemoved();
}

// Once the first has ended, a new start is a removal of its own.
TEST_F(Removal, AStartAfterTheFirstEndedAsksAgain) {
  install.Create();
  Start("");
  ASSERT_TRUE(probe::ClickButton(WaitDialog(), "&No"));
  ASSERT_EQ(WaitExit(kPromptExitMs), 0u);
  End(process);
  AcceptRemoval(kDemoArgs);
  EXPECT_EQ(Runs().size(), 1u);
  ExpectEverythingRemoved();
}

}  // namespace
}  // namespace e2e
