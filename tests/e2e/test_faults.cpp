// Each call into Windows that the removal makes, failed in turn in the
// fault build of the program (tests/fault), and what is left afterwards:
// the suite's share of the rows (fault_rows.h; script/faults runs them
// all), the trace the rows are made from, and the fault build's refusals.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FaultChoice.h"
#include "fault_rows.h"
#include "fault_run.h"
#include "testkit.h"

namespace e2e {
namespace {

TEST_P(FailedCall, RemovalEndsCleanly) { PlayAndJudge(); }

INSTANTIATE_TEST_SUITE_P(Each, FailedCall, ::testing::ValuesIn(SuiteRows()),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return RowName(info.param.fault); });

// Traced, the fault build makes the removal as the program does and
// records each call into the functions it can fail: every function it
// calls has its rows, as many as the table says the removal makes of it.
// The lines "traced <function> <calls>" are what script/faults makes the
// table from.
TEST_F(FaultRun, EveryCallTheRemovalMakesHasARow) {
  const Outcome outcome = Play(fault::kTrace);
  ASSERT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.exitCode, 0u);
  EXPECT_TRUE(outcome.asked);
  EXPECT_TRUE(outcome.errorBoxes.empty());
  EXPECT_EQ(Runs().size(), 1u);
  ExpectStays(kNothing);
  ExpectNothingElseChanged();

  std::map<std::string, unsigned> traced;
  const std::string call = "call ";
  for (const std::string& line : FaultRecord()) {
    if (line.compare(0, call.size(), call) != 0) continue;
    fault::TFaultChoice choice;
    ASSERT_TRUE(fault::ParseFaultChoice(line.substr(call.size()), choice)) << line;
    unsigned& calls = traced[choice.Function];
    if (choice.Index > calls) calls = static_cast<unsigned>(choice.Index);
  }
  for (const auto& f : traced) std::printf("traced %s %u\n", f.first.c_str(), f.second);
  std::map<std::string, unsigned> tabled;
  for (const FunctionCalls& f : RemovalCalls()) {
    tabled[f.function] = f.fewest;
    // A call the table counts on that did not come would fail its row;
    // of a function whose calls vary in number only the first is sure.
    if (f.fewest == f.most) {
      EXPECT_EQ(traced[f.function], f.fewest) << f.function << " has always had as many calls";
    } else {
      EXPECT_GE(traced[f.function], 1u) << f.function;
    }
  }
  for (const auto& f : traced) EXPECT_EQ(tabled.count(f.first), 1u) << f.first << " has no rows";
}

// A fault the build cannot make must not pass for a run in which it was
// made: the program refuses to start.
TEST_F(FaultRun, AFaultThatCannotBeMadeStopsTheProgram) {
  for (const char* choice : {"NoSuchFunction#1", "GetLastError#1", "DeleteFileA#0", "DeleteFileA", "DeleteFileA#",
                           "#1", "DeleteFileA#1x", "DeleteFileA#1:raise", "new#1:raise"}) {
    SCOPED_TRACE(choice);
    ChooseFault(choice);
    Start(kDemoArgs, kFaultProgram);
    EXPECT_EQ(WaitExit(kPromptExitMs), static_cast<DWORD>(fault::kBadFaultExit));
    EXPECT_TRUE(FaultRecordHas("refused"));
    End(process);
  }
  EXPECT_EQ(Leftovers(), static_cast<unsigned>(kEverything));
  EXPECT_TRUE(Runs().empty());
  ExpectNothingElseChanged();
}

std::string ProgramImage(const std::string& exe) { return testkit::ReadWholeFile(BuildDir() + "\\" + exe); }

// The seam belongs to the fault build alone: the shipped program does not
// even name its variable.
TEST(ShippedProgram, CarriesNoFaultInjection) {
  const std::string shipped = ProgramImage("KestalRemove.exe"), faulty = ProgramImage(kFaultProgram);
  ASSERT_GT(shipped.size(), 4096u);
  EXPECT_NE(faulty.find(fault::kFaultVariable), std::string::npos);
  EXPECT_EQ(shipped.find(fault::kFaultVariable), std::string::npos);
}

}  // namespace
}  // namespace e2e
