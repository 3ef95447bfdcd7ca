#include "Thread.h"

#include <cstdint>
#include <exception>

#include <process.h>

TThread::TThread(unsigned stackSize) {
  unsigned id = 0;
  // _beginthreadex rather than CreateThread, so the C run-time sets up its
  // per-thread data for code that runs here.
  const std::uintptr_t handle = _beginthreadex(nullptr, stackSize, &ThreadProc,
                                               this, CREATE_SUSPENDED, &id);
  if (handle != 0) {
    FHandle.reset(reinterpret_cast<HANDLE>(handle));
    FThreadID = id;
  }
}

TThread::~TThread() {
  if (!FHandle || GetCurrentThreadId() == FThreadID) return;
  if (!FStarted) {
    (void)InterlockedExchange(&FAbandoned, 1);
    (void)ResumeThread(FHandle.get());  // our own suspended thread
    (void)WaitForSingleObject(FHandle.get(), INFINITE);
    return;
  }
  // Started and not yet waited for: the derived parts are already gone.
  if (WaitForSingleObject(FHandle.get(), 0) != WAIT_OBJECT_0) std::terminate();
}

bool TThread::Resume() {
  if (!FHandle) return false;
  FStarted = true;
  // Our own thread, created suspended with all access: resuming it cannot
  // fail.
  (void)ResumeThread(FHandle.get());
  return true;
}

void TThread::WaitFor() {
  if (!FHandle || !FStarted || GetCurrentThreadId() == FThreadID) return;
  (void)WaitForSingleObject(FHandle.get(), INFINITE);
}

unsigned __stdcall TThread::ThreadProc(void* param) {
  TThread* self = static_cast<TThread*>(param);
  if (InterlockedCompareExchange(&self->FAbandoned, 0, 0) != 0) return 0;
  // Nothing may unwind into the system's thread start.
  try {
    self->Execute();
  } catch (...) {
    self->FFatalException = std::current_exception();
  }
  if (self->FFreeOnTerminate) delete self;
  return 0;
}
