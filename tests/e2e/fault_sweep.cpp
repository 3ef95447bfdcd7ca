// The whole fault table: every call the normal removal makes into a
// function the fault build can fail, each failed in its own run (see
// fault_rows.h). script/faults runs it; the suite runs a share of it in
// test_faults.cpp.
#include <gtest/gtest.h>

#include "fault_rows.h"
#include "fault_run.h"

namespace e2e {
namespace {

TEST_P(FailedCall, RemovalEndsCleanly) { PlayAndJudge(); }

INSTANTIATE_TEST_SUITE_P(Sweep, FailedCall, ::testing::ValuesIn(SweepRows()),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return RowName(info.param.fault); });

}  // namespace
}  // namespace e2e
