// The watch for hardware exceptions (tests/tools/fault_watch.h): a case
// that raised one fails its run even when something swallowed it, and one
// that nothing handles ends the run with the exception's code. Each
// faulting case runs in a child: this program again, with its disabled
// cases let in.
#include <windows.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "case_name.h"
#include "Handles.h"
#include "fault_watch.h"
#include "testkit.h"

namespace {

volatile bool gTimerRan = false;

void ReadNowhere() {
  // Through a volatile, so the compiler cannot turn the load into a trap.
  volatile std::uintptr_t nowhere = 0;
  (void)*reinterpret_cast<volatile int*>(nowhere);
}

// DispatchMessage calls a timer procedure inside a handler that swallows
// page faults, on Windows as under Wine.
void CALLBACK FaultingTimer(HWND, UINT, UINT_PTR, DWORD) {
  gTimerRan = true;
  ReadNowhere();
}

DWORD WINAPI FaultingThread(void*) {
  ReadNowhere();
  return 0;
}

}  // namespace

TEST(DISABLED_Faulting, None) { EXPECT_EQ(fault_watch::gRaised, 0); }

TEST(DISABLED_Faulting, SwallowedInATimerCallback) {
  const UINT_PTR timer = SetTimer(nullptr, 0, 1, FaultingTimer);
  ASSERT_NE(timer, 0u);
  MSG msg;
  while (!gTimerRan && GetMessageA(&msg, nullptr, 0, 0) > 0) (void)DispatchMessageA(&msg);
  (void)KillTimer(nullptr, timer);
  EXPECT_TRUE(gTimerRan);
}

TEST(DISABLED_Faulting, Unhandled) {
  ReadNowhere();
  ADD_FAILURE() << "the fault was survived";
}

TEST(DISABLED_Faulting, UnhandledOnAnotherThread) {
  const THandle thread(CreateThread(nullptr, 0, FaultingThread, nullptr, 0, nullptr));
  ASSERT_TRUE(thread);
  (void)WaitForSingleObject(thread.get(), INFINITE);
  ADD_FAILURE() << "the fault was survived";
}

namespace {

struct TWatchCase {
  const char* Name;
  DWORD ExitCode;
  bool Reported;  // the watch names the exception
};

const TWatchCase kWatchCases[] = {
    {"None", 0, false},
    {"SwallowedInATimerCallback", 1, true},
    {"Unhandled", EXCEPTION_ACCESS_VIOLATION, true},
    {"UnhandledOnAnotherThread", EXCEPTION_ACCESS_VIOLATION, true},
};

void PrintTo(const TWatchCase& c, std::ostream* os) { *os << c.Name; }

class TFaultWatch : public ::testing::TestWithParam<TWatchCase> {};

}  // namespace

TEST_P(TFaultWatch, EndsTheRunOfACaseThatRaised) {
  const TWatchCase& c = GetParam();
  char self[MAX_PATH], dir[MAX_PATH], out[MAX_PATH];
  ASSERT_NE(GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
  ASSERT_NE(GetTempPathA(MAX_PATH, dir), 0u);
  ASSERT_NE(GetTempFileNameA(dir, "krw", 0, out), 0u);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  THandle log(CreateFileA(out, GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr));
  ASSERT_TRUE(log);
  std::string cmd = std::string("\"") + self + "\" --gtest_also_run_disabled_tests --gtest_filter=DISABLED_Faulting." +
                    c.Name;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = si.hStdError = log.get();
  PROCESS_INFORMATION info{};
  const BOOL started = CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &info);
  const DWORD error = GetLastError();
  // The child has its own copy; the file is read once it has ended.
  log.reset();
  ASSERT_TRUE(started) << cmd << " (error " << error << ")";
  const testkit::TChildProcess child(info);
  const DWORD waited = WaitForSingleObject(child.Process.get(), 60000);
  if (waited != WAIT_OBJECT_0) (void)TerminateProcess(child.Process.get(), 99);
  DWORD code = 0xFFFFFFFF;
  (void)GetExitCodeProcess(child.Process.get(), &code);
  const std::string text = testkit::ReadWholeFile(out);
  (void)DeleteFileA(out);
  ASSERT_EQ(waited, WAIT_OBJECT_0) << "the child did not end:\n" << text;
  EXPECT_EQ(code, c.ExitCode) << text;
  EXPECT_EQ(text.find("exception c0000005") != std::string::npos, c.Reported) << text;
}

INSTANTIATE_TEST_SUITE_P(Cases, TFaultWatch, ::testing::ValuesIn(kWatchCases), CaseName());
