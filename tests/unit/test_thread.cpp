#include <stdexcept>

#include <gtest/gtest.h>
#include <windows.h>

#include "Handles.h"
#include "Thread.h"
#include "testkit.h"

namespace {

using testkit::kImpossibleStack;

// Records what the thread saw into events the test waits on.
class TRecordingThread : public TThread {
public:
  // The handles are borrowed and stay the caller's to close. A null destroyed means that nobody
  // watches the destructor.
  TRecordingThread(HANDLE ran, HANDLE destroyed, bool fail, unsigned stackSize = 0)
      : TThread(stackSize), FRan(ran), FDestroyed(destroyed), FFail(fail) {}
  // Runs before the destructor of TThread, so the event tells that destruction has begun, not that
  // the memory is released.
  ~TRecordingThread() override {
    if (FDestroyed) (void)SetEvent(FDestroyed);
  }

  // A plain variable: the tests read it only after the thread has ended.
  DWORD RanOn = 0;

protected:
  void Execute() override {
    RanOn = GetCurrentThreadId();
    (void)SetEvent(FRan);
    // Thrown after the event is set, so a failing run is still seen to have run.
    if (FFail) throw std::runtime_error("worker failed");
  }

private:
  HANDLE FRan;
  HANDLE FDestroyed;
  bool FFail;
};

// Manual reset, so the event stays set after a successful wait and can be checked again.
THandle NewEvent() { return THandle(CreateEventA(nullptr, TRUE, FALSE, nullptr)); }

constexpr DWORD kTimeout = 30000;

TEST(TThread, RunsOnlyAfterResumeOnAThreadOfItsOwn) {
  THandle ran = NewEvent();
  TRecordingThread thread(ran.get(), nullptr, false);
  ASSERT_NE(thread.Handle(), nullptr);
  EXPECT_NE(thread.ThreadID(), GetCurrentThreadId());
  // Created suspended: the suspend count is 1 until Resume.
  EXPECT_EQ(SuspendThread(thread.Handle()), 1u);
  // ResumeThread returns the count before the call: 2 goes down to 1, which leaves the thread
  // suspended as it was created.
  EXPECT_EQ(ResumeThread(thread.Handle()), 2u);
  EXPECT_EQ(WaitForSingleObject(ran.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(thread.Resume());
  ASSERT_EQ(WaitForSingleObject(thread.Handle(), kTimeout), WAIT_OBJECT_0);
  EXPECT_EQ(thread.RanOn, thread.ThreadID());
  EXPECT_FALSE(thread.FatalException());
}

TEST(TThread, KeepsAnExceptionThatLeavesExecute) {
  THandle ran = NewEvent();
  TRecordingThread thread(ran.get(), nullptr, true);
  thread.Resume();
  ASSERT_EQ(WaitForSingleObject(thread.Handle(), kTimeout), WAIT_OBJECT_0);
  // Preset to a value other than 0, so the 0 checked below has to come from the thread.
  DWORD code = STILL_ACTIVE;
  ASSERT_TRUE(GetExitCodeThread(thread.Handle(), &code));
  EXPECT_EQ(code, 0u);
  ASSERT_TRUE(thread.FatalException());
  EXPECT_THROW(std::rethrow_exception(thread.FatalException()), std::runtime_error);
}

class TThreadFreeOnTerminate : public ::testing::TestWithParam<bool> {};

TEST_P(TThreadFreeOnTerminate, FreesItselfAlsoAfterAnException) {
  THandle ran = NewEvent();
  THandle destroyed = NewEvent();
  auto* thread = new TRecordingThread(ran.get(), destroyed.get(), GetParam());
  ASSERT_NE(thread->Handle(), nullptr);
  // Set before Resume, because from then on the object may delete itself at any moment and the
  // pointer must not be used again.
  thread->SetFreeOnTerminate(true);
  thread->Resume();
  EXPECT_EQ(WaitForSingleObject(ran.get(), kTimeout), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(destroyed.get(), kTimeout), WAIT_OBJECT_0);
}

// Bool gives false and true: Execute returning normally and Execute throwing.
INSTANTIATE_TEST_SUITE_P(Throwing, TThreadFreeOnTerminate, ::testing::Bool());

TEST(TThread, NeverStartedEndsWithoutRunning) {
  THandle ran = NewEvent();
  {
    TRecordingThread thread(ran.get(), nullptr, false);
    ASSERT_NE(thread.Handle(), nullptr);
    // Nothing to wait for, so no wait.
    thread.WaitFor();
  }
  // The object is destroyed by now, so a wait of zero is enough to show that Execute was not run
  // on the way out.
  EXPECT_EQ(WaitForSingleObject(ran.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // The same when deleted.
  THandle destroyed = NewEvent();
  delete new TRecordingThread(ran.get(), destroyed.get(), false);
  EXPECT_EQ(WaitForSingleObject(destroyed.get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(ran.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(TThread, RefusedThreadLeavesNoHandle) {
  THandle ran = NewEvent();
  // The constructor does not throw when the thread is refused; a null handle and an id of 0 tell
  // it, and the destructor has to cope with them.
  TRecordingThread thread(ran.get(), nullptr, false, kImpossibleStack);
  EXPECT_EQ(thread.Handle(), nullptr);
  EXPECT_EQ(thread.ThreadID(), 0u);
  EXPECT_FALSE(thread.Resume());
  EXPECT_EQ(WaitForSingleObject(ran.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(TThread, WaitForReturnsOnceExecuteHasEnded) {
  THandle ran = NewEvent();
  TRecordingThread thread(ran.get(), nullptr, false);
  ASSERT_TRUE(thread.Resume());
  thread.WaitFor();
  EXPECT_EQ(WaitForSingleObject(thread.Handle(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(thread.RanOn, thread.ThreadID());
}

// Runs until its event is set; deleted before that, it still runs.
class TBlockedThread : public TThread {
public:
  explicit TBlockedThread(HANDLE release) : FRelease(release) {}

protected:
  void Execute() override { (void)WaitForSingleObject(FRelease, INFINITE); }

private:
  HANDLE FRelease;
};

// Execute would go on with the derived parts destroyed: the program ends
// instead, and an owner that waits first deletes the thread as usual.
TEST(TThreadDeathTest, DeletedWhileRunningEndsTheProgram) {
  const THandle release = NewEvent();
  EXPECT_DEATH(
      {
        auto* thread = new TBlockedThread(release.get());
        if (thread->Resume()) delete thread;
      },
      "");
  auto* thread = new TBlockedThread(release.get());
  ASSERT_TRUE(thread->Resume());
  ASSERT_TRUE(SetEvent(release.get()));
  thread->WaitFor();
  delete thread;
}

}  // namespace
