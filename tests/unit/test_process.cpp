// TProcess against real child processes: the fake uninstaller next to this
// program records what it saw (command line, working directory, startup
// info) and ends with the exit code it is told to. The Cp932 cases run in a
// prefix whose ANSI code page is 932 (LANG=ja_JP.UTF-8).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>

#include "case_name.h"
#include "FormReader.h"
#include "Forms.h"
#include "Handles.h"
#include "allocation_fault.h"
#include "app_standin.h"
#include "error_box_watch.h"
#include "components/process.h"
#include "iat_patch.h"
#include "probe.h"
#include "record.h"
#include "testkit.h"

namespace {

constexpr DWORD kTimeout = 60000;
// What the throwing handler of TFinishedLog says, for its error box.
constexpr char kHandlerFailure[] = "handler failed";
using testkit::kImpossibleStack;
using testkit::ProgramDir;
constexpr std::uint32_t kStartFailed = 255;

static_assert(sizeof(TShowWindow) == 1, "TShowWindow is held in one byte");

std::string FakeUninstaller() { return ProgramDir() + "fakeuninst.exe"; }

std::string CurrentDir() {
  char path[MAX_PATH] = {};
  const DWORD n = GetCurrentDirectoryA(MAX_PATH, path);
  return std::string(path, n);
}

bool Exists(const std::string& path) { return testkit::FileExists(path); }

bool RunningOnWine() {
  return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

std::string Replace(std::string s, const std::string& what, const std::string& with) {
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
    s.replace(at, what.size(), with);
  return s;
}

// Handles in this process's table, counted through the system's handle list:
// GetProcessHandleCount is a stub returning 0 under Wine.
int OwnHandleCount() {
  struct TEntry {
    ULONG OwnerPid;
    BYTE ObjectType;
    BYTE Flags;
    USHORT Value;
    PVOID Object;
    ULONG Access;
  };
  struct TList {
    ULONG Count;
    TEntry Entries[1];
  };
  using TQuery = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
  const auto query = reinterpret_cast<TQuery>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
  constexpr ULONG kSystemHandleInformation = 16;
  constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004u);
  if (!query) return -1;
  std::vector<ULONG> buffer(1 << 14);
  for (;;) {
    ULONG needed = 0;
    const ULONG size = static_cast<ULONG>(buffer.size() * sizeof(ULONG));
    const LONG status = query(kSystemHandleInformation, buffer.data(), size, &needed);
    if (status == kInfoLengthMismatch) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (status != 0) return -1;
    const auto* list = reinterpret_cast<const TList*>(buffer.data());
    int count = 0;
    for (ULONG i = 0; i < list->Count; ++i)
      if (list->Entries[i].OwnerPid == GetCurrentProcessId()) ++count;
    return count;
  }
}

// What OnFinished was called with, and on which thread.
class TFinishedLog : public TObject {
public:
  TFinishedLog() : FDone(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

  void Finished(TObject* sender, std::uint32_t exitCode) {
    if (InterlockedIncrement(&FCalls) == 1) {
      Sender = sender;
      ExitCode = exitCode;
      ThreadId = GetCurrentThreadId();
      if (CountHandles) HandlesInHandler = OwnHandleCount();
      (void)DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), FThread.put(),
                            SYNCHRONIZE, FALSE, 0);
    }
    (void)SetEvent(FDone.get());
    if (Throw) throw std::runtime_error(kHandlerFailure);
  }

  TProcessEvent Event() {
    static const TMethod<TFinishedLog, TObject*, std::uint32_t> finished(&TFinishedLog::Finished);
    return TProcessEvent(this, finished);
  }
  LONG Calls() { return InterlockedCompareExchange(&FCalls, 0, 0); }

  // Waits for the call and then for the thread that made it to end, so that
  // the launch is over and no further call can come.
  ::testing::AssertionResult WaitLaunchOver() {
    if (WaitForSingleObject(FDone.get(), kTimeout) != WAIT_OBJECT_0)
      return ::testing::AssertionFailure() << "OnFinished was not called";
    if (ThreadId != GetCurrentThreadId() && WaitForSingleObject(FThread.get(), kTimeout) != WAIT_OBJECT_0)
      return ::testing::AssertionFailure() << "the worker thread did not end";
    FThread.reset();
    return ::testing::AssertionSuccess();
  }

  bool Throw = false;
  bool CountHandles = false;

  TObject* Sender = nullptr;
  std::uint32_t ExitCode = 0xDEADBEEF;
  DWORD ThreadId = 0;
  int HandlesInHandler = -1;

private:
  THandle FDone;
  THandle FThread;
  volatile LONG FCalls = 0;
};

// A worker that tells when it has been freed, for launches nobody listens to.
class TObservedWorker : public TProcessThread {
public:
  TObservedWorker(HANDLE gone, HANDLE* thread) : FGone(gone), FThread(thread) {}
  ~TObservedWorker() override {
    (void)DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), FThread, SYNCHRONIZE,
                          FALSE, 0);
    (void)SetEvent(FGone);
  }

private:
  HANDLE FGone;
  HANDLE* FThread;
};

class TObservedProcess : public TProcess {
public:
  TObservedProcess() : TProcess(nullptr), Gone(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

  // Waits until the worker has freed itself and its thread has ended.
  bool WaitWorkerGone() {
    if (WaitForSingleObject(Gone.get(), kTimeout) != WAIT_OBJECT_0) return false;
    return WaitForSingleObject(WorkerThread.get(), kTimeout) == WAIT_OBJECT_0;
  }

  THandle Gone;
  THandle WorkerThread;

protected:
  TProcessThread* NewWorker() override { return new TObservedWorker(Gone.get(), WorkerThread.put()); }
};

// A launcher whose worker thread the system refuses.
class TRefusedProcess : public TProcess {
public:
  TRefusedProcess() : TProcess(nullptr) {}

protected:
  TProcessThread* NewWorker() override { return new TProcessThread(kImpossibleStack); }
};

// A launcher whose worker's allocations fail as the fault picks; the test
// keeps a handle to the worker's thread, so that it sees the launch end.
class TStarvedProcess : public TProcess {
public:
  explicit TStarvedProcess(TThreadAllocationFault& fault) : TProcess(nullptr), FFault(fault) {}

  THandle WorkerThread;

protected:
  TProcessThread* NewWorker() override {
    auto* worker = new TProcessThread();
    (void)DuplicateHandle(GetCurrentProcess(), worker->Handle(), GetCurrentProcess(), WorkerThread.put(),
                          SYNCHRONIZE, FALSE, 0);
    FFault.SetThread(worker->ThreadID());
    return worker;
  }

private:
  TThreadAllocationFault& FFault;
};


[[nodiscard]] ::testing::AssertionResult IsCodePage932() {
  if (GetACP() == 932) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the ANSI code page is " << GetACP()
                                       << ", not 932: this case runs under LANG=ja_JP.UTF-8, whose locale "
                                          "script/test generates";
}

// Each test gets a scratch directory under the temporary directory, made the
// current one, and a record file the child appends to.
class ProcessTest : public ::testing::Test {
protected:
  void SetUp() override {
    testkit::ClearFakeSettings();
    ASSERT_TRUE(Exists(FakeUninstaller())) << FakeUninstaller();
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
      if (c == '/' || c == '\\') c = '_';
    Scratch = testkit::NewScratchDir("kr_process_" + name);
    ASSERT_FALSE(Scratch.empty()) << "no scratch folder for " << name << " in " << testkit::TempDir();
    FSavedDir = CurrentDir();
    ASSERT_TRUE(SetCurrentDirectoryA(Scratch.c_str()));
    // Read back as the system keeps it, which is what a child inherits.
    Scratch = CurrentDir();
    Record = Scratch + "\\record.txt";
    Marker = Scratch + "\\marker";
    SetVar("KR_FAKE_RECORD", Record);
  }

  void TearDown() override {
    testkit::ClearFakeSettings();
    (void)SetCurrentDirectoryA(FSavedDir.c_str());
    testkit::RemoveTree(Scratch);
  }

  static void SetVar(const char* name, const std::string& value) {
    ASSERT_TRUE(SetEnvironmentVariableA(name, value.c_str()));
  }

  std::string MakeDir(const std::string& name) {
    const std::string path = Scratch + "\\" + name;
    EXPECT_TRUE(CreateDirectoryA(path.c_str(), nullptr)) << path;
    return path;
  }

  std::vector<FakeRun> Runs() const { return ReadFakeRecord(Record); }

  // Waits until the child of the last launch has written its whole record.
  std::vector<FakeRun> WaitChildEnded(size_t runs = 1) const {
    std::vector<FakeRun> seen;
    (void)testkit::WaitFor(
        [&] {
          seen = Exists(Record) ? Runs() : std::vector<FakeRun>();
          return seen.size() >= runs && seen.back().ended;
        },
        kTimeout);
    return seen;
  }

  // One launch of the fake uninstaller, waited for, with everything the
  // handler saw checked; returns the record of that one run.
  FakeRun RunOnce(TProcess& process, TFinishedLog& log, std::uint32_t exitCode = 0) {
    process.SetOnFinished(log.Event());
    process.SetWait(true);
    const int before = OwnHandleCount();
    (void)process.Execute();
    EXPECT_TRUE(log.WaitLaunchOver());
    EXPECT_EQ(log.Calls(), 1);
    EXPECT_EQ(log.ExitCode, exitCode);
    ExpectHandlesClosed(before);
    std::vector<FakeRun> seen = Runs();
    EXPECT_EQ(seen.size(), 1u);
    (void)DeleteFileA(Record.c_str());
    return seen.empty() ? FakeRun{} : seen.front();
  }

  // A launch, waited for, whose worker cannot be made: already reported when
  // Execute returns, so a caller waiting for it is not left waiting; no
  // child, no handle left.
  void ExpectRefusedAtOnce(TProcess& process) {
    process.SetCommand(FakeUninstaller());
    process.SetWait(true);
    TFinishedLog log;
    process.SetOnFinished(log.Event());
    const int before = OwnHandleCount();
    EXPECT_EQ(process.Execute(), nullptr);
    EXPECT_EQ(log.Calls(), 1);
    EXPECT_EQ(log.ExitCode, kStartFailed);
    EXPECT_EQ(log.Sender, &process);
    EXPECT_EQ(log.ThreadId, GetCurrentThreadId());
    EXPECT_TRUE(log.WaitLaunchOver());
    EXPECT_FALSE(Exists(Record)) << "a child was started";
    ExpectHandlesClosed(before);
  }

  // before: the count just before the launch, taken with OwnHandleCount.
  static void ExpectHandlesClosed(int before) {
    ASSERT_GE(before, 0) << "the system's handle list cannot be read";
    EXPECT_EQ(OwnHandleCount(), before) << "a handle of the launch was left open";
  }

  std::string Scratch, Record, Marker;

private:
  std::string FSavedDir;
};

TEST(Process, StartsEmpty) {
  TProcess process(nullptr);
  EXPECT_EQ(process.Command(), "");
  EXPECT_EQ(process.Directory(), "");
  EXPECT_EQ(process.ShowWindow(), swHide);
  EXPECT_FALSE(process.Wait());
  EXPECT_FALSE(process.OnFinished());
}

// Exit codes reach the handler as the unsigned value the child ended with.
class ProcessExitCode : public ProcessTest, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(ProcessExitCode, ReachesOnFinishedUnchanged) {
  SetVar("KR_FAKE_EXIT", std::to_string(GetParam()));
  TProcess process(nullptr);
  process.SetCommand(FakeUninstaller());
  TFinishedLog log;
  const FakeRun run = RunOnce(process, log, GetParam());
  EXPECT_TRUE(run.ended);
  EXPECT_EQ(log.Sender, &process);
  EXPECT_NE(log.ThreadId, GetCurrentThreadId());
}

INSTANTIATE_TEST_SUITE_P(Codes, ProcessExitCode,
                         ::testing::Values(0u, 1u, 255u, 0x80000000u, 0xC0000005u, 0xFFFFFFFFu));

TEST_F(ProcessTest, CrashedChildReportsItsExceptionCode) {
  ASSERT_TRUE(testkit::AvoidCrashDialog());
  SetVar("KR_FAKE_CRASH", "1");
  TProcess process(nullptr);
  process.SetCommand(FakeUninstaller());
  TFinishedLog log;
  const FakeRun run = RunOnce(process, log, 0xC0000005u);
  EXPECT_FALSE(run.ended);
}

// The wait lasts to the end of the program's copies of itself, wherever
// they lie and whatever they are called (the fake uninstaller copies itself
// to the temporary folder as Un.exe), and not to the end of another program
// it leaves running. The copies end with 0, the program with 7: the report
// carries the program's own code.
struct TCopyCase {
  const char* Name;
  DWORD Copies;      // one after the other, each started by the one before
  bool StartsOther;  // the last one starts the lingerer and leaves it
};

class ProcessCopies : public ProcessTest, public ::testing::WithParamInterface<TCopyCase> {};

TEST_P(ProcessCopies, WaitsForEveryCopyAndReportsTheProgramsCode) {
  const TCopyCase& c = GetParam();
  SetVar("KR_FAKE_EXIT", "7");
  SetVar("KR_FAKE_COPIES", std::to_string(c.Copies));
  SetVar("KR_FAKE_SLEEP_MS", "1000");
  if (c.StartsOther) SetVar("KR_FAKE_START", "\"" + ProgramDir() + "lingerer.exe\" 30000");
  TProcess process(nullptr);
  process.SetCommand(FakeUninstaller());
  process.SetWait(true);
  TFinishedLog log;
  process.SetOnFinished(log.Event());
  const int before = OwnHandleCount();
  (void)process.Execute();
  ASSERT_TRUE(log.WaitLaunchOver());
  // Read at once: the report came after every copy had written its end.
  const std::vector<FakeRun> seen = Runs();
  ExpectHandlesClosed(before);
  std::unique_ptr<testkit::TLeftRunning> other;
  if (!seen.empty() && c.StartsOther && !seen.back().started.empty())
    other = std::make_unique<testkit::TLeftRunning>(seen.back().started.back());
  EXPECT_EQ(log.Calls(), 1);
  EXPECT_EQ(log.ExitCode, 7u);
  ASSERT_EQ(seen.size(), c.Copies + 1) << "a copy had not started when the launch was reported";
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    EXPECT_TRUE(seen[i].ended) << "reported before this run ended";
    if (i == 0) continue;
    ASSERT_FALSE(seen[i - 1].started.empty());
    EXPECT_EQ(seen[i - 1].started.front(), seen[i].pid) << "not started by the run before";
    EXPECT_NE(seen[i].cmdline.find("\\Un.exe"), std::string::npos) << seen[i].cmdline;
  }
  if (c.StartsOther) {
    ASSERT_NE(other, nullptr) << "the other program was not started";
    EXPECT_TRUE(other->Running()) << "the other program was waited for, or ended with the launch";
  }
}

const TCopyCase kCopyCases[] = {
    {"OneCopy", 1, false},
    {"ChainOfTwoCopies", 2, false},
    {"AnotherProgramIsNotWaitedFor", 0, true},
    {"CopyThenAnotherProgram", 1, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProcessCopies, ::testing::ValuesIn(kCopyCases), CaseName());

// The calls that make and fill the job, failing as the system fails them.
class TCreateJobFault : public TFailingImport<TCreateJobFault> {
public:
  TCreateJobFault() : TFailingImport(TFailures::kEvery, "kernel32.dll", "CreateJobObjectA", &Create) {}

private:
  static HANDLE WINAPI Create(LPSECURITY_ATTRIBUTES, LPCSTR) {
    (void)FailThisCall();
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
};

class TCompletionPortFault : public TFailingImport<TCompletionPortFault> {
public:
  TCompletionPortFault() : TFailingImport(TFailures::kEvery, "kernel32.dll", "CreateIoCompletionPort", &Create) {}

private:
  static HANDLE WINAPI Create(HANDLE, HANDLE, ULONG_PTR, DWORD) {
    (void)FailThisCall();
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
};

// As for a launcher in a job that allows no job below it.
class TAssignFault : public TFailingImport<TAssignFault> {
public:
  TAssignFault() : TFailingImport(TFailures::kEvery, "kernel32.dll", "AssignProcessToJobObject", &Assign) {}

private:
  static BOOL WINAPI Assign(HANDLE, HANDLE) {
    (void)FailThisCall();
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
};

enum class TJobStep { Create, Port, Assign };

struct TNoJobCase {
  const char* Name;
  TJobStep Fails;
};

class ProcessWithoutJob : public ProcessTest, public ::testing::WithParamInterface<TNoJobCase> {
protected:
  // Under the fault: the program runs, is waited for alone and reported
  // while its copy still runs (it stays until its window is answered).
  void RunAlone(LONG& failed, const std::function<LONG()>& faultFailed) {
    SetVar("KR_FAKE_EXIT", "7");
    SetVar("KR_FAKE_COPIES", "1");
    SetVar("KR_FAKE_WINDOW", "1");
    SetVar("KR_FAKE_SLEEP_MS", "60000");
    TProcess process(nullptr);
    process.SetCommand(FakeUninstaller());
    process.SetWait(true);
    TFinishedLog log;
    process.SetOnFinished(log.Event());
    const int before = OwnHandleCount();
    (void)process.Execute();
    const bool over = log.WaitLaunchOver();
    failed = faultFailed();
    const std::vector<FakeRun> seen = Runs();
    HWND copy = probe::WaitTop("Fake uninstaller", "#32770", kTimeout, 0, true);
    const bool answered = copy != nullptr && probe::ClickButton(copy, "OK");
    ASSERT_TRUE(over);
    EXPECT_EQ(log.Calls(), 1);
    EXPECT_EQ(log.ExitCode, 7u);
    ASSERT_FALSE(seen.empty()) << "the program did not run";
    EXPECT_TRUE(seen[0].ended);
    EXPECT_TRUE(seen.size() < 2 || !seen[1].ended);
    EXPECT_TRUE(answered) << "the copy's window";
    ExpectHandlesClosed(before);
    EXPECT_EQ(WaitChildEnded(2).size(), 2u);
  }
};

TEST_P(ProcessWithoutJob, WaitsForTheProgramAlone) {
  LONG failed = 0;
  switch (GetParam().Fails) {
    case TJobStep::Create: {
      TCreateJobFault fault;
      ASSERT_TRUE(fault.Installed()) << "CreateJobObjectA is not imported by name";
      RunAlone(failed, [&] { return fault.Failed(); });
      break;
    }
    case TJobStep::Port: {
      TCompletionPortFault fault;
      ASSERT_TRUE(fault.Installed()) << "CreateIoCompletionPort is not imported by name";
      RunAlone(failed, [&] { return fault.Failed(); });
      break;
    }
    case TJobStep::Assign: {
      TAssignFault fault;
      ASSERT_TRUE(fault.Installed()) << "AssignProcessToJobObject is not imported by name";
      RunAlone(failed, [&] { return fault.Failed(); });
      break;
    }
  }
  EXPECT_EQ(failed, 1);
}

const TNoJobCase kNoJobCases[] = {
    {"NoJob", TJobStep::Create},
    {"NoPort", TJobStep::Port},
    {"NotAssigned", TJobStep::Assign},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProcessWithoutJob, ::testing::ValuesIn(kNoJobCases), CaseName());

TEST_F(ProcessTest, WithoutWaitReportsZeroWhileTheChildRuns) {
  SetVar("KR_FAKE_EXIT", "7");
  SetVar("KR_FAKE_SLEEP_MS", "4000");
  SetVar("KR_FAKE_CHECK", Marker);
  TProcess process(nullptr);
  process.SetCommand(FakeUninstaller());
  TFinishedLog log;
  process.SetOnFinished(log.Event());
  const int before = OwnHandleCount();
  (void)process.Execute();
  ASSERT_TRUE(log.WaitLaunchOver());
  // The child sees this file appear during its sleep only if the report
  // came while it was still running.
  EXPECT_TRUE(testkit::WriteTextFile(Marker, "x")) << Marker;
  EXPECT_EQ(log.Calls(), 1);
  EXPECT_EQ(log.ExitCode, 0u);
  EXPECT_NE(log.ThreadId, GetCurrentThreadId());
  // The handles are closed right after the event, before the child ends.
  ExpectHandlesClosed(before);
  const std::vector<FakeRun> seen = WaitChildEnded();
  ASSERT_EQ(seen.size(), 1u);
  ASSERT_TRUE(seen[0].ended);
  EXPECT_TRUE(seen[0].existsEnd.at(Marker));
}

struct TFailedStart {
  const char* Name;
  const char* Command;    // {exe} stands for the fake uninstaller
  const char* Directory;  // {scratch} for the test's scratch directory
};

class ProcessFailedStart : public ProcessTest, public ::testing::WithParamInterface<TFailedStart> {};

TEST_P(ProcessFailedStart, Reports255) {
  TProcess process(nullptr);
  process.SetCommand(Replace(GetParam().Command, "{exe}", FakeUninstaller()));
  process.SetDirectory(Replace(GetParam().Directory, "{scratch}", Scratch));
  for (bool wait : {true, false}) {
    SCOPED_TRACE(wait ? "Wait" : "no Wait");
    TFinishedLog log;
    process.SetOnFinished(log.Event());
    process.SetWait(wait);
    const int before = OwnHandleCount();
    (void)process.Execute();
    ASSERT_TRUE(log.WaitLaunchOver());
    ExpectHandlesClosed(before);
    EXPECT_EQ(log.Calls(), 1);
    EXPECT_EQ(log.ExitCode, kStartFailed);
    EXPECT_EQ(log.Sender, &process);
    EXPECT_NE(log.ThreadId, GetCurrentThreadId());
  }
  EXPECT_FALSE(Exists(Record)) << "a child was started";
}

const TFailedStart kFailedStarts[] = {
    {"NoSuchProgram", "{scratch}\\nosuch.exe", ""},
    {"EmptyCommand", "", ""},
    {"BlanksOnlyCommand", "   ", ""},
    {"MissingDirectory", "{exe}", "{scratch}\\missing"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProcessFailedStart, ::testing::ValuesIn(kFailedStarts), CaseName());

TEST_F(ProcessTest, RefusedWorkerThreadReports255AtOnceOnTheCallersThread) {
  TRefusedProcess process;
  ExpectRefusedAtOnce(process);
}

TEST_F(ProcessTest, RefusedWorkerThreadWithoutHandlerIsHarmless) {
  TRefusedProcess process;
  process.SetCommand(FakeUninstaller());
  const int before = OwnHandleCount();
  EXPECT_EQ(process.Execute(), nullptr);
  EXPECT_FALSE(Exists(Record)) << "a child was started";
  ExpectHandlesClosed(before);
}

class ProcessThrowingHandler : public ProcessTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ProcessThrowingHandler, ReachesTheErrorBoxOnTheMainThreadWithTheHandlesClosed) {
  TProcess process(nullptr);
  process.SetCommand(FakeUninstaller());
  process.SetWait(GetParam());
  TFinishedLog log;
  log.Throw = true;
  log.CountHandles = true;
  process.SetOnFinished(log.Event());
  // The handler's throw is not the process's first, which leaves a handle.
  testkit::MakeExceptionState();
  const int before = OwnHandleCount();
  (void)process.Execute();
  ASSERT_TRUE(log.WaitLaunchOver());
  EXPECT_EQ(log.Calls(), 1);
  // While the handler runs, the worker's thread and the child's process and
  // thread handles are open; all are gone once the worker has ended.
  EXPECT_GE(log.HandlesInHandler, before + 3);
  ExpectHandlesClosed(before);
  ASSERT_EQ(WaitChildEnded().size(), 1u);

  // The worker is gone; what it posted opens the box here, and the box is
  // answered from the watching thread.
  TErrorBoxWatch watch(kHandlerFailure, kTimeout);
  Application->ProcessMessages();
  watch.Join();
  ASSERT_TRUE(watch.Found()) << "no error box for the handler's exception";
  EXPECT_EQ(watch.BoxThread(), GetCurrentThreadId());
  EXPECT_EQ(watch.Owner(), Application->Handle());
  EXPECT_TRUE(watch.HasText()) << "the box does not show the exception's message";
}

INSTANTIATE_TEST_SUITE_P(Wait, ProcessThrowingHandler, ::testing::Bool());

struct TStarvedCase {
  const char* Name;
  bool Wait;
  DWORD Copies;  // of the program, made by the fake uninstaller
};

class ProcessWorkerOutOfMemory : public ProcessTest, public ::testing::WithParamInterface<TStarvedCase> {};

// Each allocation the worker makes fails in turn, one per launch, until a
// launch makes none fail: every one still reports once, 255 when the child
// was not started, and after a start what the child gave (with Wait, once
// it has ended); the failure still reaches the error box on this thread.
TEST_P(ProcessWorkerOutOfMemory, StillReportsOnceAndTheFailureReachesTheMainThread) {
  const bool wait = GetParam().Wait;
  const size_t runs = GetParam().Copies + 1;
  constexpr std::uint32_t kChildExit = 7;
  SetVar("KR_FAKE_EXIT", std::to_string(kChildExit));
  SetVar("KR_FAKE_SLEEP_MS", "300");
  SetVar("KR_FAKE_CHECK", Marker);
  SetVar("KR_FAKE_COPIES", std::to_string(GetParam().Copies));
  testkit::MakeExceptionState();
  LONG failedLaunches = 0;
  for (LONG passed = 0;; ++passed) {
    SCOPED_TRACE("allocation " + std::to_string(passed + 1) + " of the worker fails");
    (void)DeleteFileA(Record.c_str());
    (void)DeleteFileA(Marker.c_str());
    TFinishedLog log;
    const int before = OwnHandleCount();
    LONG failed = 0;
    const TObject* sender = nullptr;
    {
      TThreadAllocationFault fault(1, passed);
      ASSERT_TRUE(fault.Installed()) << "malloc is not imported by name";
      TStarvedProcess process(fault);
      process.SetCommand(FakeUninstaller());
      process.SetWait(wait);
      process.SetOnFinished(log.Event());
      sender = &process;
      ASSERT_NE(process.Execute(), nullptr);
      ASSERT_EQ(WaitForSingleObject(process.WorkerThread.get(), kTimeout), WAIT_OBJECT_0)
          << "the launch did not end";
      failed = fault.Failed();
    }
    // Seen by the child at its end only if the report came while it ran.
    EXPECT_TRUE(testkit::WriteTextFile(Marker, "x")) << Marker;
    ASSERT_EQ(log.Calls(), 1) << "OnFinished was not called once";
    ASSERT_TRUE(log.WaitLaunchOver());
    EXPECT_EQ(log.Sender, sender);
    if (log.ExitCode == kStartFailed) {
      EXPECT_EQ(failed, 1);
      EXPECT_FALSE(Exists(Record)) << "reported as not started, but a child was started";
    } else {
      EXPECT_EQ(log.ExitCode, wait ? kChildExit : 0u);
      const std::vector<FakeRun> seen = WaitChildEnded(runs);
      ASSERT_EQ(seen.size(), runs);
      ASSERT_TRUE(seen[0].ended);
      if (wait) {
        EXPECT_FALSE(seen[0].existsEnd.at(Marker)) << "reported before the child ended";
      }
      // Its copy is waited for unless the failure came before it was known.
      if (wait && failed == 0) {
        EXPECT_FALSE(seen.back().existsEnd.at(Marker)) << "reported before the copy ended";
      }
    }
    ExpectHandlesClosed(before);
    if (failed == 0) break;
    ++failedLaunches;
    TErrorBoxWatch watch(std::bad_alloc().what(), kTimeout);
    Application->ProcessMessages();
    watch.Join();
    ASSERT_TRUE(watch.Found()) << "no error box for the worker's failure";
    EXPECT_EQ(watch.BoxThread(), GetCurrentThreadId());
    EXPECT_TRUE(watch.HasText()) << "the box does not show the failure";
  }
  // The worker allocates at least its command line's copy.
  EXPECT_GE(failedLaunches, 1);
}

const TStarvedCase kStarvedCases[] = {
    {"NoWait", false, 0},
    {"Wait", true, 0},
    {"WaitWithACopy", true, 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProcessWorkerOutOfMemory, ::testing::ValuesIn(kStarvedCases), CaseName());

TEST_F(ProcessTest, ExecuteSettlesDirectoryAndTheLaunchOutlivesTheComponent) {
  SetVar("KR_FAKE_EXIT", "7");
  SetVar("KR_FAKE_WINDOW", "1");  // the child runs until its dialog is answered
  SetVar("KR_FAKE_SLEEP_MS", "60000");
  const std::string dir = MakeDir("work");
  TFinishedLog log;
  auto process = std::make_unique<TProcess>(nullptr);
  process->SetCommand(FakeUninstaller());
  process->SetDirectory(" " + dir + "\\ ");
  process->SetWait(true);
  process->SetOnFinished(log.Event());
  const TObject* const sender = process.get();
  const int before = OwnHandleCount();
  (void)process->Execute();
  // Written back on this thread before Execute returned.
  EXPECT_EQ(process->Directory(), dir);
  process.reset();

  HWND dialog = probe::WaitTop("Fake uninstaller", "#32770", kTimeout, 0, true);
  ASSERT_NE(dialog, nullptr) << "the child did not start";
  EXPECT_EQ(log.Calls(), 0) << "reported before the child ended";
  ASSERT_TRUE(probe::ClickButton(dialog, "OK"));
  ASSERT_TRUE(log.WaitLaunchOver());
  EXPECT_EQ(log.Calls(), 1);
  EXPECT_EQ(log.ExitCode, 7u);
  EXPECT_EQ(log.Sender, sender);
  ExpectHandlesClosed(before);
  const std::vector<FakeRun> seen = WaitChildEnded();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].cwd, dir);
}

TEST(Process, ShowWindowOutsideItsMembersIsRefused) {
  TProcess process(nullptr);
  process.SetShowWindow(swShowNormal);
  for (unsigned value : {12u, 13u, 255u}) {
    EXPECT_THROW(process.SetShowWindow(static_cast<TShowWindow>(value)), ERangeError) << value;
    EXPECT_EQ(process.ShowWindow(), swShowNormal);
  }
}

// Without a handler the child is still started, and with Wait still waited
// for: the worker is freed only after the child has written its last line.
class ProcessNoHandler : public ProcessTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ProcessNoHandler, StillStartsAndWaits) {
  const bool wait = GetParam();
  SetVar("KR_FAKE_SLEEP_MS", wait ? "500" : "4000");
  SetVar("KR_FAKE_CHECK", Marker);
  TObservedProcess process;
  process.SetCommand(FakeUninstaller());
  process.SetWait(wait);
  const int before = OwnHandleCount();
  (void)process.Execute();
  ASSERT_TRUE(process.WaitWorkerGone());
  process.WorkerThread.reset();
  const std::vector<FakeRun> atWorkerEnd = Exists(Record) ? Runs() : std::vector<FakeRun>();
  const bool childEndedFirst = !atWorkerEnd.empty() && atWorkerEnd[0].ended;
  EXPECT_TRUE(testkit::WriteTextFile(Marker, "x")) << Marker;
  ExpectHandlesClosed(before);
  const std::vector<FakeRun> seen = WaitChildEnded();
  ASSERT_EQ(seen.size(), 1u);
  ASSERT_TRUE(seen[0].ended);
  if (wait) {
    EXPECT_TRUE(childEndedFirst) << "the worker ended before the child";
    EXPECT_FALSE(seen[0].existsEnd.at(Marker));
  } else {
    // The marker made after the worker was gone was seen by the child.
    EXPECT_TRUE(seen[0].existsEnd.at(Marker));
  }
}

INSTANTIATE_TEST_SUITE_P(Wait, ProcessNoHandler, ::testing::Bool());

// The working directory rules. {P} is the launching process's current
// directory, {D} a directory under it.
struct TLaunchSeen {
  const char* Stored;  // Directory after the launch
  const char* Cwd;     // the child's current directory
};

struct TDirectoryCase {
  const char* Name;
  const char* Directory;
  std::vector<TLaunchSeen> Launches;
};

class ProcessDirectory : public ProcessTest, public ::testing::WithParamInterface<TDirectoryCase> {
protected:
  // Launches once per expected step; {P}, {D}, {O} and {R} as below, {J}
  // and {K} the double-byte names of JapaneseDirs.
  void CheckLaunches(const TDirectoryCase& c) {
    const std::string dir = Scratch + "\\dir";
    ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    const std::string odd = MakeDir("caf\xE9\xA0");
    const std::string oddRelative = "\xA0x\xE9\xA0";
    (void)MakeDir(oddRelative);
    const auto expand = [&](const char* pattern) {
      std::string s = Replace(pattern, "{D}", dir);
      s = Replace(s, "{O}", odd);
      s = Replace(s, "{R}", oddRelative);
      s = Replace(s, "{J}", kHyo);
      s = Replace(s, "{K}", kSo);
      return Replace(s, "{P}", Scratch);
    };
    TProcess process(nullptr);
    process.SetCommand(FakeUninstaller());
    process.SetDirectory(expand(c.Directory));
    int launch = 0;
    for (const TLaunchSeen& expected : c.Launches) {
      SCOPED_TRACE("launch " + std::to_string(++launch));
      TFinishedLog log;
      const FakeRun run = RunOnce(process, log);
      EXPECT_EQ(process.Directory(), expand(expected.Stored));
      EXPECT_EQ(run.cwd, expand(expected.Cwd));
    }
  }

  // Shift-JIS names whose second byte is 0x5C, the backslash: 表 and ソ.
  const std::string kHyo = "\x95\x5C";
  const std::string kSo = "\x83\x5C";
};

TEST_P(ProcessDirectory, IsNormalizedInPlaceAndPassed) { CheckLaunches(GetParam()); }

const TDirectoryCase kDirectoryCases[] = {
    {"Empty", "", {{"", "{P}"}}},
    {"BlanksTabsLineBreaksOnly", " \t\r\n \x01 ", {{"", "{P}"}, {"", "{P}"}}},
    {"SurroundingBlanks", "  \t{D}\r\n ", {{"{D}", "{D}"}}},
    {"BackslashThenBlank", " {D}\\ ", {{"{D}", "{D}"}}},
    {"DriveRootKeepsItsBackslash", "C:\\", {{"C:\\", "C:\\"}, {"C:\\", "C:\\"}}},
    {"DriveRootWithASlash", "C:/", {{"C:\\", "C:\\"}}},
    {"DriveRootWithSlashThenBackslash", "C:/\\", {{"C:\\", "C:\\"}}},
    {"DriveRootWithBackslashThenSlash", "C:\\/", {{"C:\\", "C:\\"}}},
    // Nothing removed: the current directory on drive C, as given.
    {"BareDrive", "C:", {{"C:", "{P}"}}},
    {"DriveRootAfterTrimming", " \tC:\\\r\n", {{"C:\\", "C:\\"}}},
    {"TrailingBackslash", "{D}\\", {{"{D}", "{D}"}}},
    {"TrailingSlash", "{D}/", {{"{D}", "{D}"}}},
    {"SlashThenBackslash", "{D}/\\", {{"{D}", "{D}"}}},
    // The backslash before the slash is kept for this launch and dropped by
    // the next one.
    {"BackslashThenSlash", "{D}\\/", {{"{D}\\", "{D}"}, {"{D}", "{D}"}}},
    {"TwoBackslashes", "{D}\\\\", {{"{D}\\", "{D}"}, {"{D}", "{D}"}}},
    {"SingleBackslash", "\\", {{"", "{P}"}}},
    {"SingleSlash", "/", {{"", "{P}"}}},
    // One of the two is kept and passed: the root of the current drive.
    {"OnlyTwoBackslashes", "\\\\", {{"\\", "C:\\"}, {"", "{P}"}}},
    {"HighBytesKept", "{O}", {{"{O}", "{O}"}}},
    {"HighBytesAtBothEndsOfARelativeDirectory", "{R}", {{"{R}", "{P}\\{R}"}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProcessDirectory, ::testing::ValuesIn(kDirectoryCases), CaseName());

// The same under code page 932, where 0x5C can be the second byte of a
// character: only a backslash of its own is removed.
class Cp932ProcessDirectory : public ProcessDirectory {
protected:
  void SetUp() override {
    ProcessDirectory::SetUp();
    ASSERT_TRUE(IsCodePage932());
    (void)MakeDir("dir");
    for (const std::string& name : {kHyo, kSo}) (void)MakeDir("dir\\" + name);
    RootDir = "C:\\" + kHyo;
    ASSERT_TRUE(CreateDirectoryA(RootDir.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  }
  void TearDown() override {
    (void)RemoveDirectoryA(RootDir.c_str());
    ProcessDirectory::TearDown();
  }
  std::string RootDir;
};

TEST_P(Cp932ProcessDirectory, KeepsTheSecondByteOfACharacter) { CheckLaunches(GetParam()); }

const TDirectoryCase kCp932DirectoryCases[] = {
    {"EndsInTheCharacter", "{D}\\{J}", {{"{D}\\{J}", "{D}\\{J}"}, {"{D}\\{J}", "{D}\\{J}"}}},
    {"CharacterThenBackslash", "{D}\\{J}\\", {{"{D}\\{J}", "{D}\\{J}"}}},
    {"CharacterThenSlash", "{D}\\{K}/", {{"{D}\\{K}", "{D}\\{K}"}}},
    {"CharacterThenSlashThenBackslash", "{D}\\{K}/\\", {{"{D}\\{K}", "{D}\\{K}"}}},
    {"CharacterThenBlanks", "  {D}\\{J} \t", {{"{D}\\{J}", "{D}\\{J}"}}},
    {"AtTheDriveRoot", "C:\\{J}", {{"C:\\{J}", "C:\\{J}"}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, Cp932ProcessDirectory, ::testing::ValuesIn(kCp932DirectoryCases), CaseName());

// Command is passed as given, never trimmed.
struct TCommandCase {
  const char* Name;
  const char* Command;  // {exe} stands for the fake uninstaller
};

class ProcessCommand : public ProcessTest, public ::testing::WithParamInterface<TCommandCase> {};

TEST_P(ProcessCommand, ReachesTheChildUnchanged) {
  const std::string command = Replace(GetParam().Command, "{exe}", FakeUninstaller());
  TProcess process(nullptr);
  process.SetCommand(command);
  TFinishedLog log;
  const FakeRun run = RunOnce(process, log);
  EXPECT_EQ(run.cmdline, command);
  EXPECT_EQ(process.Command(), command);
}

const TCommandCase kCommandCases[] = {
    {"Bare", "{exe}"},
    {"Quoted", "\"{exe}\""},
    {"WithArguments", "\"{exe}\" /S  \"two words\" \t last"},
    {"TrailingBlanks", "{exe} arg  \t "},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProcessCommand, ::testing::ValuesIn(kCommandCases), CaseName());

TEST_F(ProcessTest, LeadingBlanksOfCommandAreNotRemoved) {
  const std::string command = "  \"" + FakeUninstaller() + "\" arg";
  TProcess process(nullptr);
  process.SetCommand(command);
  process.SetWait(true);
  TFinishedLog log;
  process.SetOnFinished(log.Event());
  (void)process.Execute();
  ASSERT_TRUE(log.WaitLaunchOver());
  EXPECT_EQ(process.Command(), command);
  if (RunningOnWine()) {
    // Wine looks for a program named by everything up to the first blank,
    // which here is nothing, and refuses the start; had the blanks been
    // trimmed, the same command would have started.
    EXPECT_EQ(log.ExitCode, kStartFailed);
    EXPECT_FALSE(Exists(Record));
  } else {
    const std::vector<FakeRun> seen = Runs();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].cmdline, command);
  }
}

// The show command of each TShowWindow reaches the child's startup info,
// with STARTF_USESHOWWINDOW as the only flag.
struct TShowCase {
  TShowWindow Value;
  int Command;
};

class ProcessShowWindow : public ProcessTest, public ::testing::WithParamInterface<TShowCase> {};

TEST_P(ProcessShowWindow, ReachesTheStartupInfo) {
  TProcess process(nullptr);
  process.SetCommand(FakeUninstaller());
  process.SetShowWindow(GetParam().Value);
  TFinishedLog log;
  const FakeRun run = RunOnce(process, log);
  EXPECT_EQ(run.show, GetParam().Command);
  EXPECT_EQ(run.flags, static_cast<unsigned>(STARTF_USESHOWWINDOW));
}

const TShowCase kShowCases[] = {
    {swHide, SW_HIDE},
    {swMaximize, SW_MAXIMIZE},
    {swMinimize, SW_MINIMIZE},
    {swRestore, SW_RESTORE},
    {swShow, SW_SHOW},
    {swShowDefault, SW_SHOWDEFAULT},
    {swShowMaximized, SW_SHOWMAXIMIZED},
    {swShowMinimized, SW_SHOWMINIMIZED},
    {swShowMinNoActive, SW_SHOWMINNOACTIVE},
    {swShowNA, SW_SHOWNA},
    {swShowNoActivate, SW_SHOWNOACTIVATE},
    {swShowNormal, SW_SHOWNORMAL},
};

INSTANTIATE_TEST_SUITE_P(Values, ProcessShowWindow, ::testing::ValuesIn(kShowCases),
                         [](const ::testing::TestParamInfo<TShowCase>& p) {
                           return std::string(kShowWindowMembers[p.param.Value].Name);
                         });

// A form holding a launcher, configured from a description.
class TfrmHost : public TComponent {
public:
  explicit TfrmHost(TFinishedLog& log) : TComponent(nullptr), FLog(log) {}

  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info = TClassInfo::Builder<TfrmHost>("TfrmHost")
                                       .Parent<TComponent>()
                                       .Method("aProcessFinished", &TfrmHost::aProcessFinished)
                                       .Field("aProcess", &TfrmHost::aProcess);
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  void aProcessFinished(TObject* sender, std::uint32_t exitCode) { FLog.Finished(sender, exitCode); }

  TProcess* aProcess = nullptr;

private:
  TFinishedLog& FLog;
};

TEST_F(ProcessTest, FormDescriptionConfiguresAndBindsIt) {
  SetVar("KR_FAKE_EXIT", "42");
  const std::string dir = MakeDir("work");
  TFinishedLog log;
  TfrmHost form(log);
  ReadForm(form, "object frmHost: TfrmHost\n"
                 "  object aProcess: TProcess\n"
                 "    Command = '" + FakeUninstaller() + " /x'\n"
                 "    Directory = '" + dir + "\\'\n"
                 "    ShowWindow = swShow\n"
                 "    Wait = True\n"
                 "    OnFinished = aProcessFinished\n"
                 "  end\n"
                 "end\n");
  ASSERT_NE(form.aProcess, nullptr);
  TProcess& process = *form.aProcess;
  EXPECT_EQ(process.Owner(), &form);
  EXPECT_EQ(process.Name(), "aProcess");
  EXPECT_EQ(process.Command(), FakeUninstaller() + " /x");
  EXPECT_EQ(process.Directory(), dir + "\\");
  EXPECT_EQ(process.ShowWindow(), swShow);
  EXPECT_TRUE(process.Wait());
  ASSERT_TRUE(process.OnFinished());
  EXPECT_EQ(process.OnFinished().Object(), &form);

  (void)process.Execute();
  ASSERT_TRUE(log.WaitLaunchOver());
  EXPECT_EQ(log.Calls(), 1);
  EXPECT_EQ(log.Sender, &process);
  EXPECT_EQ(log.ExitCode, 42u);
  const std::vector<FakeRun> seen = Runs();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].cwd, dir);
  EXPECT_EQ(seen[0].show, SW_SHOW);
}

TEST(ProcessClassInfo, PublishesItsPropertiesAndEventByName) {
  const TClassInfo* info = FindComponentClass("TProcess");
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(info->InheritsFrom(TComponent::StaticClassInfo()));
  ASSERT_NE(info->Create, nullptr);
  TComponent owner(nullptr);
  TComponent* made = info->Create(&owner);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Owner(), &owner);
  ASSERT_STREQ(made->ClassName(), "TProcess");
  TProcess& process = static_cast<TProcess&>(*made);

  const char* const names[] = {"Command", "Directory", "ShowWindow", "Wait", "OnFinished"};
  ASSERT_EQ(info->Bindings.size(), 5u);
  for (size_t i = 0; i < info->Bindings.size(); ++i) EXPECT_STREQ(info->Bindings[i]->Name, names[i]);

  info->FindProp("command")->Write(process, TPropValue::String(" run.exe "));
  info->FindProp("Directory")->Write(process, TPropValue::String("C:\\x\\"));
  info->FindProp("ShowWindow")->Write(process, TPropValue::Ident("swShowMinNoActive"));
  info->FindProp("Wait")->Write(process, TPropValue::Ident("True"));
  EXPECT_EQ(process.Command(), " run.exe ");
  EXPECT_EQ(process.Directory(), "C:\\x\\");
  EXPECT_EQ(process.ShowWindow(), swShowMinNoActive);
  EXPECT_TRUE(process.Wait());
  EXPECT_THROW(info->FindProp("ShowWindow")->Write(process, TPropValue::Ident("swSideways")), EReadError);
  EXPECT_THROW(info->FindProp("Wait")->Write(process, TPropValue::Integer(1)), EReadError);

  // Bound to a form's handler of its own type.
  const TEventInfo* event = info->FindEvent("OnFinished");
  ASSERT_NE(event, nullptr);
  TFinishedLog log;
  TfrmHost form(log);
  const TMethodInfo* handler = form.ClassInfo().FindMethod("aProcessFinished");
  ASSERT_NE(handler, nullptr);
  ASSERT_TRUE(event->Bind(process, *handler, form));
  ASSERT_TRUE(process.OnFinished());
  EXPECT_EQ(process.OnFinished().Object(), &form);
  process.OnFinished()(&process, 9);
  EXPECT_EQ(log.Calls(), 1);
  EXPECT_EQ(log.ExitCode, 9u);
  EXPECT_EQ(info->FindProp("OnFinished"), nullptr);
  EXPECT_EQ(info->FindEvent("Command"), nullptr);
}

TEST_F(ProcessTest, HandlerExceptionThatCannotBePostedIsShownBeforeRunReturns) {
  // An application object that was never initialised has no window to
  // post to; it stands in for the program's during the launch.
  TApplicationStandIn standIn;
  TApplication& windowless = standIn.App;
  TProcess process(nullptr);
  process.SetCommand(FakeUninstaller());
  TFinishedLog log;
  log.Throw = true;
  process.SetOnFinished(log.Event());
  (void)process.Execute();
  const bool over = log.WaitLaunchOver();
  bool shown = false;
  if (over) {
    // The worker is gone; what it could not post is kept until Run.
    TErrorBoxWatch watch(kHandlerFailure, kTimeout);
    windowless.Run();
    watch.Join();
    shown = watch.Found() && watch.HasText() && watch.BoxThread() == GetCurrentThreadId();
  }
  ASSERT_TRUE(over);
  EXPECT_EQ(log.Calls(), 1);
  EXPECT_TRUE(shown) << "the handler's exception was not shown on this thread";
  ASSERT_EQ(WaitChildEnded().size(), 1u);
}

}  // namespace
