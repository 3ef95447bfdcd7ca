// Failing imports of the test program itself: a patch of one slot of its
// import address table (tests/tools/ImportTable.h) whose replacement fails
// the calls a TFailures picks. The program's units are linked into the test
// program, so their calls into Windows go through that slot and meet the
// replacement's failure for real; the DLLs' calls among themselves do not.
#pragma once

#include <windows.h>

#include "ImportTable.h"

using fault::TIatPatch;

// The system's own function, reached past this program's import table and
// any patch of it: what a replacement calls for the calls it lets through.
template <class F>
F SystemFunction(const char* dll, const char* function) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA(dll), function)));
}

// How many more calls a replacement is to fail: a count, or every call
// (kEvery). Safe to use from any thread.
class TFailures {
public:
  static constexpr LONG kEvery = -1;
  // The first `after` calls pass, then `calls` of them fail.
  explicit TFailures(LONG calls, LONG after = 0) : FPass(after), FLeft(calls) {}

  // True when this call is to fail; it is then counted.
  bool Take() {
    if (InterlockedCompareExchange(&FPass, 0, 0) > 0 && InterlockedDecrement(&FPass) >= 0) return false;
    for (;;) {
      const LONG left = InterlockedCompareExchange(&FLeft, 0, 0);
      if (left == 0) return false;
      if (left == kEvery || InterlockedCompareExchange(&FLeft, left - 1, left) == left) {
        (void)InterlockedIncrement(&FTaken);
        return true;
      }
    }
  }
  // The calls failed so far.
  LONG Taken() { return InterlockedCompareExchange(&FTaken, 0, 0); }

private:
  volatile LONG FPass;
  volatile LONG FLeft;
  volatile LONG FTaken = 0;
};

// A patch of one import whose replacement fails the calls a TFailures
// picks, for as long as it lives. Self derives from it and holds the
// replacement, a static function that asks FailThisCall() and passes the
// other calls to SystemFunction.
template <class Self>
class TFailingImport {
public:
  template <class F>
  TFailingImport(LONG calls, const char* dll, const char* function, F* replacement, LONG after = 0)
      : FFailures(calls, after), FPatch(dll, function, replacement) {
    Current() = &FFailures;
  }
  ~TFailingImport() { Current() = nullptr; }
  TFailingImport(const TFailingImport&) = delete;
  TFailingImport& operator=(const TFailingImport&) = delete;

  bool Installed() const noexcept { return FPatch.Installed(); }
  LONG Failed() { return FFailures.Taken(); }

protected:
  static bool FailThisCall() {
    TFailures* failures = Current();
    return failures != nullptr && failures->Take();
  }

private:
  static TFailures*& Current() {
    static TFailures* current = nullptr;
    return current;
  }

  TFailures FFailures;
  TIatPatch FPatch;
};
