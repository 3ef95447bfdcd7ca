#include "Thread.h"

#include <cstdint>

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

// By here the derived parts are gone: only a thread deleted through
// operator delete, or waited for by its owner, has ended for certain. The
// wait still keeps this part alive for a thread that has not.
TThread::~TThread() { EndThread(); }

void TThread::operator delete(TThread* self, std::destroying_delete_t) {
  self->EndThread();
  // The whole object's storage, wherever TThread sits in it.
  void* storage = dynamic_cast<void*>(self);
  self->~TThread();
  ::operator delete(storage);
}

void TThread::EndThread() {
  if (!FHandle || GetCurrentThreadId() == FThreadID) return;
  if (!FStarted) {
    (void)InterlockedExchange(&FAbandoned, 1);
    if (ResumeThread(FHandle.get()) == static_cast<DWORD>(-1)) {
      // Still suspended, it would never end by itself. It has run none of
      // our code and holds nothing, so ending it from here is safe.
      (void)TerminateThread(FHandle.get(), 0);
      return;
    }
  }
  (void)WaitForSingleObject(FHandle.get(), INFINITE);
}

bool TThread::Resume() {
  if (!FHandle) return false;
  const bool wasStarted = FStarted;
  FStarted = true;
  if (ResumeThread(FHandle.get()) == static_cast<DWORD>(-1)) {
    // Still suspended, so still ours to touch.
    FStarted = wasStarted;
    return false;
  }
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
