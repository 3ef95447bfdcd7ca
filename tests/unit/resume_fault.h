// ResumeThread, as this test program calls it, refusing the way the system
// refuses: -1, the thread left suspended.
#pragma once

#include <windows.h>

#include "iat_patch.h"

class TResumeFault : public TFailingImport<TResumeFault> {
public:
  // calls: how many to refuse, or TFailures::kEvery, after `after` have
  // passed.
  explicit TResumeFault(LONG calls, LONG after = 0)
      : TFailingImport(calls, "kernel32.dll", "ResumeThread", &Resume, after) {}

private:
  static DWORD WINAPI Resume(HANDLE thread) {
    if (FailThisCall()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return static_cast<DWORD>(-1);
    }
    static const auto real = SystemFunction<decltype(&ResumeThread)>("kernel32.dll", "ResumeThread");
    return real(thread);
  }
};
