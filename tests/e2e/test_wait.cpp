// The wait costs what a small uninstaller's costs, whatever the
// uninstaller's file weighs: the fake uninstaller, extended with zeros to
// hundreds of megabytes (sparse on the Linux side, so it costs no disk),
// is removed with as the plain one is, in the same time after its end and
// in the same memory.
#include <windows.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "case_name.h"
#include "probe.h"
#include "removal_fixture.h"
#include "testkit.h"

namespace e2e {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
// How long the uninstaller stays.
constexpr char kStayMs[] = "3000";
// The program ends within this of the uninstaller's end.
constexpr DWORD kEndAfterUninstallerMs = 1000;

// The fake uninstaller in a scratch folder of the temporary folder,
// extended to `size` bytes (0: as built); removed with its folder.
class TPaddedUninstaller {
public:
  explicit TPaddedUninstaller(std::uint64_t size) : FDir("kr-padded") {
    FPath = FDir.Path() + "\\Uninst.exe";
    if (FDir.Path().empty() || !CopyFileA((ToolsDir() + "\\fakeuninst.exe").c_str(), FPath.c_str(), FALSE)) return;
    if (size == 0) {
      FMade = true;
      return;
    }
    const THandle file(CreateFileA(FPath.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(size);
    FMade = file && SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN) && SetEndOfFile(file.get());
  }

  bool Made() const noexcept { return FMade; }
  const std::string& Path() const noexcept { return FPath; }

private:
  testkit::ScratchDir FDir;
  std::string FPath;
  bool FMade = false;
};

// What one removal took: the program's peak memory, as the system counts
// it, and its end after the uninstaller's.
struct TWaitRun {
  SIZE_T PeakWorkingSet = 0;
  SIZE_T PeakCommit = 0;
  DWORD ExitCode = 0xFFFFFFFF;
  DWORD EndAfterUninstallerMs = 0xFFFFFFFF;
  bool OtherBox = false;
};

class Wait : public Removal {
protected:
  // A whole removal with the uninstaller at `path`, the program watched
  // from the answer to its end. The highest reading is the run's: one taken
  // while the process is ending may give 0 (Wine reads Linux's figures,
  // gone with the process's memory).
  TWaitRun RemoveWith(const std::string& path) {
    TWaitRun run;
    (void)DeleteFileA(recordPath.c_str());
    install.Create();
    Start("\"" + path + "\" /remove");
    HWND question = WaitDialog();
    EXPECT_NE(question, nullptr);
    if (question == nullptr || !probe::ClickButton(question, "&Yes")) return run;
    EXPECT_TRUE(probe::WaitGone(question, testkit::kWaitMs)) << "the question stayed";
    WaitUninstallerStarted();
    const std::vector<FakeRun> started = Runs();
    if (started.empty()) return run;
    const THandle uninstaller(OpenProcess(SYNCHRONIZE, FALSE, started[0].pid));
    EXPECT_TRUE(uninstaller) << "the uninstaller ended before it could be watched";
    DWORD uninstallerEnd = 0;
    const DWORD start = GetTickCount();
    for (;;) {
      PROCESS_MEMORY_COUNTERS memory{};
      memory.cb = sizeof memory;
      if (GetProcessMemoryInfo(process.Process.get(), &memory, sizeof memory)) {
        run.PeakWorkingSet = std::max(run.PeakWorkingSet, memory.PeakWorkingSetSize);
        run.PeakCommit = std::max(run.PeakCommit, memory.PeakPagefileUsage);
      }
      if (probe::FindTop("", "#32770", process.Id, true) != nullptr) run.OtherBox = true;
      if (uninstallerEnd == 0 && uninstaller && WaitForSingleObject(uninstaller.get(), 0) == WAIT_OBJECT_0)
        uninstallerEnd = GetTickCount();
      if (WaitForSingleObject(process.Process.get(), 10) == WAIT_OBJECT_0) break;
      if (GetTickCount() - start > 60000) {
        ADD_FAILURE() << "KestalRemove.exe did not end";
        return run;
      }
    }
    const DWORD end = GetTickCount();
    (void)GetExitCodeProcess(process.Process.get(), &run.ExitCode);
    if (uninstaller && uninstallerEnd == 0 && WaitForSingleObject(uninstaller.get(), 0) == WAIT_OBJECT_0)
      uninstallerEnd = end;
    if (uninstallerEnd != 0) run.EndAfterUninstallerMs = end - uninstallerEnd;
    End(process);
    return run;
  }

  // The run's whole job, as a user sees it.
  void ExpectRemoved(const TWaitRun& run) {
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_FALSE(run.OtherBox) << "a box besides the question";
    EXPECT_LE(run.EndAfterUninstallerMs, kEndAfterUninstallerMs) << "the end came late after the uninstaller's";
    const std::vector<FakeRun> runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_TRUE(runs[0].ended);
    for (const std::string& f : LeftoverFiles()) {
      ASSERT_EQ(runs[0].existsEnd.count(f), 1u) << f;
      EXPECT_TRUE(runs[0].existsEnd.at(f)) << "deleted while the uninstaller ran: " << f;
    }
    ExpectEverythingRemoved();
  }

  void SetUp() override {
    Removal::SetUp();
    install.uninstaller.clear();
    SetEnvironmentVariableA("KR_FAKE_SLEEP_MS", kStayMs);
  }
};

struct TPadCase {
  const char* Name;
  std::uint64_t Size;  // 0: the uninstaller as built
};

class WaitPadded : public Wait, public ::testing::WithParamInterface<TPadCase> {};

// Beside the plain uninstaller in the same prefix, the padded one.
TEST_P(WaitPadded, CostsWhatTheSmallUninstallerCosts) {
  const TPaddedUninstaller small(0);
  ASSERT_TRUE(small.Made()) << small.Path();
  const TWaitRun plain = RemoveWith(small.Path());
  {
    SCOPED_TRACE("the uninstaller as built");
    ExpectRemoved(plain);
  }
  if (GetParam().Size == 0) return;
  const TPaddedUninstaller padded(GetParam().Size);
  ASSERT_TRUE(padded.Made()) << "cannot extend " << padded.Path() << " (error " << GetLastError() << ")";
  const TWaitRun large = RemoveWith(padded.Path());
  SCOPED_TRACE(std::string("the uninstaller padded: ") + GetParam().Name);
  ExpectRemoved(large);
  ASSERT_GT(plain.PeakWorkingSet, 0u) << "the program's memory could not be read";
  std::printf("peak working set %lu / %lu bytes, peak commit %lu / %lu bytes, end after the uninstaller's %lu / %lu ms\n",
              static_cast<unsigned long>(large.PeakWorkingSet), static_cast<unsigned long>(plain.PeakWorkingSet),
              static_cast<unsigned long>(large.PeakCommit), static_cast<unsigned long>(plain.PeakCommit),
              static_cast<unsigned long>(large.EndAfterUninstallerMs),
              static_cast<unsigned long>(plain.EndAfterUninstallerMs));
  const auto bound = [](SIZE_T small) { return static_cast<SIZE_T>(small * 1.10) + 4 * kMiB; };
  EXPECT_LE(large.PeakWorkingSet, bound(plain.PeakWorkingSet))
      << "peak working set " << large.PeakWorkingSet << " against " << plain.PeakWorkingSet;
  EXPECT_LE(large.PeakCommit, bound(plain.PeakCommit))
      << "peak commit " << large.PeakCommit << " against " << plain.PeakCommit;
}

const TPadCase kPadCases[] = {
    {"Small", 0},
    {"Padded300MB", 300 * kMiB},
    {"Padded1500MB", 1500 * kMiB},
};

INSTANTIATE_TEST_SUITE_P(Uninstaller, WaitPadded, ::testing::ValuesIn(kPadCases), CaseName());

// A large uninstaller's copies of itself are still known by their files,
// and waited for: the last copy stays long after the others have ended, and
// each sees everything in place at its end. In a chain, each copy starts
// the next while the launcher still reads the one before; a process that
// has only just started may not yet tell its image (Wine).
class WaitForCopies : public Wait, public ::testing::WithParamInterface<int> {};

TEST_P(WaitForCopies, OfALargeUninstallerAreWaitedFor) {
  const int copies = GetParam();
  const TPaddedUninstaller padded(300 * kMiB);
  ASSERT_TRUE(padded.Made()) << padded.Path();
  SetEnvironmentVariableA("KR_FAKE_COPIES", std::to_string(copies).c_str());
  SetEnvironmentVariableA("KR_FAKE_SLEEP_MS", "20000");
  const TWaitRun run = RemoveWith(padded.Path());
  const std::vector<FakeRun> runs = Runs();
  // Each copy's folder in the temporary folder is named after the run that
  // made it.
  for (size_t i = 0; i + 1 < runs.size(); ++i)
    testkit::RemoveTree(testkit::TempDir() + "kr-fake-" + std::to_string(runs[i].pid) + ".tmp");
  EXPECT_EQ(run.ExitCode, 0u);
  EXPECT_FALSE(run.OtherBox) << "a box besides the question";
  ASSERT_EQ(runs.size(), static_cast<size_t>(copies) + 1) << "a copy had not started when the removal ended";
  for (const FakeRun& r : runs) {
    SCOPED_TRACE("run of " + r.cmdline);
    EXPECT_TRUE(r.ended) << "the removal ended before this run";
    for (const std::string& f : LeftoverFiles()) {
      ASSERT_EQ(r.existsEnd.count(f), 1u) << f;
      EXPECT_TRUE(r.existsEnd.at(f)) << "deleted while it ran: " << f;
    }
  }
  for (size_t i = 1; i < runs.size(); ++i)
    EXPECT_NE(runs[i].cmdline.find("\\Un.exe"), std::string::npos) << runs[i].cmdline;
  ExpectEverythingRemoved();
}

INSTANTIATE_TEST_SUITE_P(Chain, WaitForCopies, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& p) { return std::to_string(p.param) + "Copies"; });

}  // namespace
}  // namespace e2e
