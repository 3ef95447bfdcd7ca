// A thread of its own for an object: created suspended, started by Resume,
// optionally freeing itself when its run routine ends.
#pragma once

#include <windows.h>

#include <exception>

#include "Handles.h"
#include "Object.h"

class TThread : public TObject {
public:
  // The thread is created suspended; stackSize 0 takes the program's
  // default. When the system refuses the thread, Handle() stays empty and
  // Resume returns false: no exception, as with the other failures a caller
  // is expected to look at.
  explicit TThread(unsigned stackSize = 0);
  // A thread that was never started ends without running Execute. A
  // started thread must have ended before the object goes: its owner waits
  // with WaitFor first (the destructors of the derived classes run before
  // this one, and Execute may still use their parts), unless it frees
  // itself. Deleting a thread that still runs ends the program at once
  // (std::terminate), rather than let Execute run on destroyed parts.
  ~TThread() override;

  // Lets the suspended thread run. False when there is no thread. With
  // FreeOnTerminate set the object may be gone before this returns.
  bool Resume();
  // Returns once a started thread has ended; at once for a thread never
  // started or not made, and when called on the thread itself.
  void WaitFor();

  bool FreeOnTerminate() const noexcept { return FFreeOnTerminate; }
  void SetFreeOnTerminate(bool value) noexcept { FFreeOnTerminate = value; }

  HANDLE Handle() const noexcept { return FHandle.get(); }
  DWORD ThreadID() const noexcept { return FThreadID; }

  // What escaped Execute, kept for an owner that does not free on terminate.
  std::exception_ptr FatalException() const { return FFatalException; }

protected:
  // The run routine, on the new thread. An exception that leaves it ends
  // the thread normally (exit code 0): it is caught before the system's
  // thread start and kept in FatalException, which nothing shows or
  // raises again. A thread that frees itself drops it with itself, so
  // such a class catches in Execute what must be reported and hands it on
  // itself (to the application's PostException, say).
  virtual void Execute() = 0;

private:
  static unsigned __stdcall ThreadProc(void* param);

  THandle FHandle;
  DWORD FThreadID = 0;
  bool FFreeOnTerminate = false;
  bool FStarted = false;
  // Set for a thread never started, so it ends at once.
  volatile LONG FAbandoned = 0;
  std::exception_ptr FFatalException;
};
