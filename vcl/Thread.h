// A thread of its own for an object: created suspended, started by Resume,
// optionally freeing itself when its run routine ends.
#pragma once

#include <exception>

#include "Classes.h"

#include <windows.h>

#include "Handles.h"

class TThread : public TObject {
public:
  // The thread is created suspended; stackSize 0 takes the program's
  // default. When the system refuses the thread, Handle() stays empty and
  // Resume does nothing but return false: no exception, as with the other
  // failures a caller is expected to look at.
  explicit TThread(unsigned stackSize = 0);
  // Waits for a thread that was started and has not ended; a thread that was
  // never started ends without running Execute (one that cannot even be
  // resumed to end is terminated, not waited for).
  ~TThread() override;

  // Lets the suspended thread run. With FreeOnTerminate set the object may
  // be gone before this returns true. False when there is no thread or the
  // system would not resume it: the thread has not run, and the object is
  // still the caller's to destroy.
  bool Resume();

  bool FreeOnTerminate() const noexcept { return FFreeOnTerminate; }
  void SetFreeOnTerminate(bool value) noexcept { FFreeOnTerminate = value; }

  HANDLE Handle() const noexcept { return FHandle.get(); }
  DWORD ThreadID() const noexcept { return FThreadID; }

  // What escaped Execute, kept for an owner that does not free on terminate.
  std::exception_ptr FatalException() const { return FFatalException; }

protected:
  // The run routine, on the new thread.
  virtual void Execute() = 0;

private:
  static unsigned __stdcall ThreadProc(void* param);

  THandle FHandle;
  DWORD FThreadID = 0;
  bool FFreeOnTerminate = false;
  bool FStarted = false;
  // Set by the destructor of a thread never started, so it ends at once.
  volatile LONG FAbandoned = 0;
  std::exception_ptr FFatalException;
};
