// The rows of the fault table: every call that the normal removal makes
// into a function the fault build can fail, by its index, and the rows
// whose outcome is known in full.
#pragma once

#include <string>
#include <vector>

#include "fault_run.h"

namespace e2e {

// How often the normal removal calls one function, as traced: the fewest
// and the most calls seen in the traced runs. Only the first `fewest` are
// sure to come in every run, and each is a row.
struct FunctionCalls {
  const char* function;
  unsigned fewest, most;
};

// The table generated from the traced removals (fault_calls.h).
const std::vector<FunctionCalls>& RemovalCalls();

// Every call of every function in RemovalCalls, then the allocations:
// a row each, judged as its chosen row when it has one.
std::vector<FaultCase> SweepRows();
// The suite's share of them: the chosen rows, the first call of each
// function, and every row that once failed.
std::vector<FaultCase> SuiteRows();

// The rows with a known outcome, in the removal's order.
const std::vector<FaultCase>& ChosenRows();

}  // namespace e2e
