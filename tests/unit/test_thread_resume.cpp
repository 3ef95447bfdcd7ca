// TThread when the system will not resume its thread: ResumeThread, as this
// program calls it, refuses (resume_fault.h).
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>

#include "Handles.h"
#include "Thread.h"
#include "resume_fault.h"
#include "testkit.h"

namespace {

constexpr DWORD kTimeout = 30000;

// Counts the runs of Execute.
class TCountingThread : public TThread {
public:
  explicit TCountingThread(volatile LONG& runs, unsigned stackSize = 0) : TThread(stackSize), FRuns(runs) {}

protected:
  void Execute() override { (void)InterlockedIncrement(&FRuns); }

private:
  volatile LONG& FRuns;
};

DWORD WINAPI Destroy(LPVOID thread) {
  delete static_cast<TThread*>(thread);
  return 0;
}

LONG Read(volatile LONG& value) { return InterlockedCompareExchange(&value, 0, 0); }

THandle DuplicateThread(HANDLE thread) {
  THandle copy;
  (void)DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), copy.put(), 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
  return copy;
}

TEST(TThreadResume, TellsWhetherTheThreadWasLetRun) {
  volatile LONG runs = 0;
  {
    TCountingThread refused(runs, testkit::kImpossibleStack);
    EXPECT_FALSE(refused.Resume()) << "no thread to run";
  }
  TCountingThread thread(runs);
  ASSERT_NE(thread.Handle(), nullptr);
  {
    TResumeFault fault(1);
    ASSERT_TRUE(fault.Installed()) << "ResumeThread is not imported by name";
    EXPECT_FALSE(thread.Resume());
    EXPECT_EQ(fault.Failed(), 1);
  }
  // Still suspended once: the count it had when it was created.
  EXPECT_EQ(SuspendThread(thread.Handle()), 1u);
  EXPECT_EQ(ResumeThread(thread.Handle()), 2u);
  EXPECT_EQ(Read(runs), 0);
  EXPECT_TRUE(thread.Resume());
  ASSERT_EQ(WaitForSingleObject(thread.Handle(), kTimeout), WAIT_OBJECT_0);
  EXPECT_EQ(Read(runs), 1);
}

// A thread that was never let run is destroyed without running Execute,
// also when the destructor cannot resume it to let it end: it must not wait
// for a thread that cannot end. Refused: the resumes refused, the
// destructor's included (kEvery) or not (1, only Resume's).
class TThreadUnresumable : public ::testing::TestWithParam<LONG> {};

TEST_P(TThreadUnresumable, IsDestroyedWithoutRunningOrWaitingForEver) {
  volatile LONG runs = 0;
  auto* thread = new TCountingThread(runs);
  ASSERT_NE(thread->Handle(), nullptr);
  const THandle observed = DuplicateThread(thread->Handle());
  ASSERT_TRUE(observed);
  auto fault = std::make_unique<TResumeFault>(GetParam());
  ASSERT_TRUE(fault->Installed()) << "ResumeThread is not imported by name";
  ASSERT_FALSE(thread->Resume());

  // Destroyed on a thread of its own, so that a destructor that waits for
  // ever is seen here, and then let go.
  THandle destroyer(CreateThread(nullptr, 0, &Destroy, thread, 0, nullptr));
  ASSERT_TRUE(destroyer);
  const bool returned = WaitForSingleObject(destroyer.get(), kTimeout) == WAIT_OBJECT_0;
  if (!returned) {
    fault.reset();
    (void)ResumeThread(observed.get());
    ASSERT_EQ(WaitForSingleObject(destroyer.get(), kTimeout), WAIT_OBJECT_0);
  }
  EXPECT_TRUE(returned) << "the destructor waits for a thread that cannot run";
  EXPECT_EQ(WaitForSingleObject(observed.get(), kTimeout), WAIT_OBJECT_0) << "the thread is still there";
  EXPECT_EQ(Read(runs), 0) << "Execute ran";
}

INSTANTIATE_TEST_SUITE_P(Refused, TThreadUnresumable, ::testing::Values(1, TFailures::kEvery),
                         [](const ::testing::TestParamInfo<LONG>& p) {
                           return p.param == TFailures::kEvery ? std::string("Every") : std::string("OnlyResumes");
                         });

}  // namespace
