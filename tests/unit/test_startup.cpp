// The program's entry, WinMain itself, when memory runs out under it: its
// source is compiled into this test program, whose start-up (unit_main.cpp)
// has registered the classes and initialised the application already, so
// the first allocation WinMain makes, once the thread has its exception
// state, is the main form's.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <new>
#include <string>

#include "Forms.h"
#include "allocation_fault.h"
#include "error_box_watch.h"
#include "iat_patch.h"
#include "testkit.h"
#include "uRemoveMain95.h"

#include "main.cpp"  // app/main.cpp: the entry under test

namespace {

constexpr DWORD kTimeout = 30000;

// MessageBoxA, as this program calls it, failing as it does when there is
// no memory left for the box.
class TMessageBoxFault : public TFailingImport<TMessageBoxFault> {
public:
  TMessageBoxFault() : TFailingImport(TFailures::kEvery, "user32.dll", "MessageBoxA", &Box) {}

private:
  static int WINAPI Box(HWND, LPCSTR, LPCSTR, UINT) {
    (void)FailThisCall();  // counts it
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
};

int RunWinMain() { return WinMain(GetModuleHandleA(nullptr), nullptr, GetCommandLineA(), SW_SHOWNORMAL); }

TEST(ProgramEntry, MemoryRunningOutIsShownInTheErrorBoxAndTheExitCodeIsZero) {
  ASSERT_FALSE(Application->Title().empty());
  // WinMain makes the thread's exception state first, when the thread has
  // none; made here, the one allocation that fails is the main form's.
  testkit::MakeExceptionState();
  TErrorBoxWatch watch(std::bad_alloc().what(), kTimeout);
  int result = -1;
  {
    TThreadAllocationFault fault(1);
    fault.SetThread(GetCurrentThreadId());
    ASSERT_TRUE(fault.Installed()) << "malloc is not imported by name";
    result = RunWinMain();
    EXPECT_EQ(fault.Failed(), 1);
  }
  watch.Join();
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(watch.Found()) << "no error box";
  EXPECT_TRUE(watch.HasText()) << "the box does not show the exception's message";
  EXPECT_EQ(frmRemoveMain95, nullptr);
  EXPECT_EQ(Application->MainForm(), nullptr);
}

TEST(ProgramEntry, WithNoMemoryEvenForTheBoxTheExitCodeIsZero) {
  // With every allocation failing, a first throw of this thread would end
  // the program through abort (exit code 3) before WinMain could catch it.
  testkit::MakeExceptionState();
  int result = -1;
  LONG boxes = 0;
  {
    TMessageBoxFault box;
    TThreadAllocationFault fault(TFailures::kEvery);
    fault.SetThread(GetCurrentThreadId());
    ASSERT_TRUE(box.Installed()) << "MessageBoxA is not imported by name";
    ASSERT_TRUE(fault.Installed()) << "malloc is not imported by name";
    result = RunWinMain();
    boxes = box.Failed();
  }
  EXPECT_EQ(result, 0);
  EXPECT_EQ(boxes, 1) << "the box was not tried once";
  EXPECT_EQ(frmRemoveMain95, nullptr);
  EXPECT_EQ(Application->MainForm(), nullptr);
}

// The rows of the case below: a start of WinMain on a thread that has never
// thrown, with memory running out after the number of allocations this
// variable holds, each in a process of its own, since an abort ends the
// whole process.
constexpr char kRowVariable[] = "KR_STARTUP_ALLOCATIONS";
// Row 0 is left out: the thread's first allocation is its exception state,
// and without it the runtime aborts before the program can do anything.
constexpr DWORD kFirstRow = 1;
// The start takes more before its window is made, so every row fails in it.
constexpr DWORD kLastRow = 60;

// The exit code of a row's process: 0 when WinMain returned 0 having tried
// the box once and left no main form; 1 when not, said on stderr; 2 when
// the row could not be run. An abort gives 3.
DWORD RunRow(DWORD after) {
  int result = -1;
  LONG boxes = 0;
  bool installed = false;
  testkit::TestThread fresh([&] {
    TMessageBoxFault box;
    TThreadAllocationFault fault(TFailures::kEvery, static_cast<LONG>(after));
    fault.SetThread(GetCurrentThreadId());
    installed = box.Installed() && fault.Installed();
    if (installed) result = RunWinMain();
    boxes = box.Failed();
  });
  fresh.Join();
  if (!installed) {
    std::fprintf(stderr, "malloc or MessageBoxA is not imported by name\n");
    return 2;
  }
  if (result != 0) std::fprintf(stderr, "WinMain returned %d\n", result);
  if (boxes != 1) std::fprintf(stderr, "the box was tried %ld times\n", static_cast<long>(boxes));
  if (frmRemoveMain95 != nullptr) std::fprintf(stderr, "the main form is left\n");
  return result == 0 && boxes == 1 && frmRemoveMain95 == nullptr ? 0 : 1;
}

// In a process the case below started, the row runs after the start-up of
// the test program and before any case, and its outcome ends the process.
class TRowProcess : public ::testing::Environment {
public:
  void SetUp() override {
    const std::string row = testkit::Environment(kRowVariable);
    if (row.empty()) return;
    DWORD after = 0;
    ExitProcess(testkit::ParseNumber(row, after) ? RunRow(after) : 2);
  }
};
::testing::Environment* const gRowProcess = ::testing::AddGlobalTestEnvironment(new TRowProcess);

// A thread's first throw makes its exception state, which takes memory, and
// the start makes other state of the runtime's and the library's on first
// use; wherever memory runs out in it, the start ends in the error box's
// attempt and 0, not in abort.
TEST(ProgramEntry, MemoryRunningOutAnywhereInTheStartEndsWithZero) {
  char self[MAX_PATH] = {};
  ASSERT_NE(GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
  for (DWORD after = kFirstRow; after <= kLastRow; ++after) {
    ASSERT_TRUE(SetEnvironmentVariableA(kRowVariable, std::to_string(after).c_str()));
    std::string command = std::string("\"") + self + "\" --gtest_brief=1";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    const BOOL started =
        CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info);
    (void)SetEnvironmentVariableA(kRowVariable, nullptr);
    ASSERT_TRUE(started) << "CreateProcess failed with error " << GetLastError();
    const THandle process(info.hProcess);
    const THandle thread(info.hThread);
    const DWORD waited = WaitForSingleObject(process.get(), kTimeout);
    if (waited != WAIT_OBJECT_0) (void)TerminateProcess(process.get(), 1);
    ASSERT_EQ(waited, WAIT_OBJECT_0) << "the row with " << after << " allocations hangs";
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(process.get(), &code));
    EXPECT_EQ(code, 0u) << "with memory running out after " << after << " allocations (3: abort)";
  }
}

}  // namespace
