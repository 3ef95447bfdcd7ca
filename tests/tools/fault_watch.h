// Hardware exceptions in a test program, wherever they are raised. One
// can be swallowed on its way up (Wine's DispatchMessage does so around
// timer callbacks, as Windows does), and when the debugger that Wine starts
// for an unhandled one ends the process from outside, the Unix status of
// wine comes out as 0 or as the code's low byte, by timing. So each one is
// counted when it is raised and fails the run, and one that nothing
// handles ends the process at once with its code.
#pragma once

#include <windows.h>

#include <cstdio>

#include <gtest/gtest.h>

namespace fault_watch {

inline volatile LONG gRaised = 0;
inline LPTOP_LEVEL_EXCEPTION_FILTER gPreviousFilter = nullptr;

inline bool IsHardware(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_STACK_OVERFLOW:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INVALID_OPERATION:
      return true;
    default:
      return false;
  }
}

// Straight to the handle: the C runtime's streams may be what faulted, and
// a stack overflow leaves little room.
inline void Say(const char* what, const EXCEPTION_RECORD& rec) {
  char line[128];
  const int n = std::snprintf(line, sizeof line, "fault_watch: %s exception %08lx at %p in thread %04lx\n", what,
                              static_cast<unsigned long>(rec.ExceptionCode), rec.ExceptionAddress,
                              static_cast<unsigned long>(GetCurrentThreadId()));
  DWORD written;
  if (n > 0) (void)WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(n), &written, nullptr);
}

// First in line, before any frame handler can take it.
inline LONG CALLBACK Raised(EXCEPTION_POINTERS* info) {
  if (IsHardware(info->ExceptionRecord->ExceptionCode)) {
    (void)InterlockedIncrement(&gRaised);
    Say("hardware", *info->ExceptionRecord);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

// Ending the process from inside keeps its status: the debugger Wine would
// start ends it from outside.
inline LONG WINAPI Unhandled(EXCEPTION_POINTERS* info) {
  if (gPreviousFilter != nullptr) {
    const LONG verdict = gPreviousFilter(info);
    if (verdict != EXCEPTION_CONTINUE_SEARCH) return verdict;
  }
  Say("unhandled", *info->ExceptionRecord);
  (void)TerminateProcess(GetCurrentProcess(), info->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

// Names the case during which exceptions were raised; the run fails at the
// end (a listener may not fail a case itself).
class TCaseListener : public ::testing::EmptyTestEventListener {
  LONG before_ = 0;
  void OnTestStart(const ::testing::TestInfo&) override { before_ = gRaised; }
  void OnTestEnd(const ::testing::TestInfo& info) override {
    const LONG raised = gRaised - before_;
    if (raised > 0)
      std::printf("[  FAULT   ] %s.%s: %ld hardware exception(s) raised\n", info.test_suite_name(), info.name(),
                  static_cast<long>(raised));
  }
};

// Before anything else in main.
inline void Start() {
  (void)AddVectoredExceptionHandler(1, Raised);
  gPreviousFilter = SetUnhandledExceptionFilter(Unhandled);
}

// RUN_ALL_TESTS(), failed when any hardware exception was raised.
inline int RunAllTests() {
  ::testing::UnitTest::GetInstance()->listeners().Append(new TCaseListener);
  const int status = RUN_ALL_TESTS();
  if (gRaised == 0) return status;
  std::printf("fault_watch: %ld hardware exception(s) raised in the test program: the run fails\n",
              static_cast<long>(gRaised));
  std::fflush(stdout);
  return status != 0 ? status : 1;
}

}  // namespace fault_watch
