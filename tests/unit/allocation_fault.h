// malloc, as this test program calls it (operator new and the C++
// runtime's exception objects through it), failing on one chosen thread:
// memory runs out for the code under test, not for the threads that watch
// it.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>

#include "iat_patch.h"

class TThreadAllocationFault : public TFailingImport<TThreadAllocationFault> {
public:
  // The first `after` allocations of the thread pass, then `calls` fail.
  explicit TThreadAllocationFault(LONG calls, LONG after = 0)
      : TFailingImport(calls, "msvcrt.dll", "malloc", &Allocate, after) {}
  ~TThreadAllocationFault() { Thread() = 0; }

  // The thread whose allocations are counted; none until it is set.
  void SetThread(DWORD id) { Thread() = id; }

private:
  static std::atomic<DWORD>& Thread() {
    static std::atomic<DWORD> thread{0};
    return thread;
  }
  static void* __cdecl Allocate(std::size_t size) {
    if (GetCurrentThreadId() == Thread() && FailThisCall()) return nullptr;
    static const auto real = SystemFunction<void*(__cdecl*)(std::size_t)>("msvcrt.dll", "malloc");
    return real(size);
  }
};
