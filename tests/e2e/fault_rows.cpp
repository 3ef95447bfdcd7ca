#include "fault_rows.h"

#include <set>
#include <string>
#include <vector>

#include "FaultChoice.h"

namespace e2e {
namespace {

#include "fault_calls.h"

// The registry walk's functions, named once: the rows follow the program's
// imports.
const char kOpenKey[] = "RegOpenKeyExW";
const char kEnumKey[] = "RegEnumKeyExW";
const char kDeleteKey[] = "NtDeleteKey";

std::string Call(const std::string& function, unsigned index) { return fault::CallName(function, index); }

FaultCase Known(const std::string& fault, Question question, size_t runs, unsigned stays) {
  FaultCase c;
  c.fault = fault;
  c.question = question;
  c.knowsLeftovers = true;
  c.runs = runs;
  c.stays = stays;
  return c;
}

// The row of the n-th call, judged as its chosen row when it has one.
// The C++ runtime's exception state lives in the emulated thread-local
// storage, whose first use in WinMain aborts when it cannot be had: exit
// code 3 before anything is asked or changed.
FaultCase RuntimeAborts(const std::string& fault) {
  FaultCase c = Known(fault, Question::CannotAsk, 0, kEverything);
  c.exitCode = 3;
  return c;
}

FaultCase Swept(const FunctionCalls& f, unsigned n) {
  const std::string fault = Call(f.function, n);
  for (const FaultCase& c : ChosenRows())
    if (c.fault == fault) return c;
  FaultCase c;
  c.fault = fault;
  return c;
}

const unsigned kMachine = kMachineKey | kMachineSubkey;
const unsigned kUser = kUserKey | kUserSubkey;

// Rows that failed once, on a program that did not cope with the fault;
// the suite keeps them beside the first calls.
struct Row {
  const char* function;
  unsigned index;
};
const Row kOnceFailed[] = {
    // The question's dialog: its items' texts and places, the text's
    // measure, its frame and caption.
    {"SetWindowTextA", 1},
    {"SetWindowTextA", 2},
    {"SetWindowTextA", 3},
    {"GetDC", 3},
    {"DrawTextA", 2},
    {"SetWindowPos", 2},
    {"SetWindowPos", 3},
    {"SetWindowPos", 4},
    {"SetWindowPos", 5},
    {"SetWindowTextA", 4},
    // The launch after Yes: its worker's allocations.
    {"malloc", 180},
    {"malloc", 181},
    {fault::kOperatorNew, 179},
    {fault::kOperatorNew, 180},
};

}  // namespace

const std::vector<FunctionCalls>& RemovalCalls() {
  static const std::vector<FunctionCalls> calls(std::begin(kTracedCalls), std::end(kTracedCalls));
  return calls;
}

// Every call the removal makes to the first functions the table had, in
// its order, and what a program that copes with its failure leaves.
const std::vector<FaultCase>& ChosenRows() {
  static const std::vector<FaultCase> rows = {
      // Start-up, before the question.
      RuntimeAborts("TlsAlloc#1"),
      RuntimeAborts("malloc#1"),
      RuntimeAborts("calloc#1"),
      RuntimeAborts("calloc#2"),
      Known("new#1", Question::CannotAsk, 0, kEverything),
      Known("new#2", Question::CannotAsk, 0, kEverything),
      Known("new#3", Question::CannotAsk, 0, kEverything),
      // The application window only carries the taskbar button.
      Known("CreateWindowExA#1", Question::Asks, 1, kNothing),
      Known("CreateWindowExA#2", Question::CannotAsk, 0, kEverything),
      Known("CreateWindowExA#3", Question::MayAsk, 1, kNothing),
      Known("PostMessageA#1", Question::MayAsk, 1, kNothing),
      // The answer's wake-up of the question's loop: the click it answers
      // was handled in that loop, which looks at the answer next.
      Known("PostMessageA#2", Question::Asks, 1, kNothing),
      Known("CreateDialogIndirectParamA#1", Question::CannotAsk, 0, kEverything),
      // The answer Yes: the profile, the uninstaller.
      Known("GetPrivateProfileStringA#1", Question::Asks, 0, kNothing),
      Known("CreateProcessA#1", Question::Asks, 0, kNothing),
      // The files: one that cannot be deleted stays.
      Known("DeleteFileA#1", Question::Asks, 1, kIni),
      Known("DeleteFileA#2", Question::Asks, 1, kProfile),
      Known("DeleteFileA#3", Question::Asks, 1, kSetupIni),
      Known("DeleteFileA#4", Question::Asks, 1, kApplet),
      // The keys, HKEY_LOCAL_MACHINE first. A key whose subkey stays
      // cannot be deleted; a subkey that cannot be opened has none to
      // lose and is still deleted. The first two opens under each root
      // are the keys above the product's, "Software" and "Dovrane Ltd",
      // walked one at a time.
      Known(Call(kOpenKey, 1), Question::Asks, 1, kMachine),
      Known(Call(kOpenKey, 2), Question::Asks, 1, kMachine),
      Known(Call(kOpenKey, 3), Question::Asks, 1, kMachine),
      Known(Call(kEnumKey, 1), Question::Asks, 1, kMachine),
      Known(Call(kOpenKey, 4), Question::Asks, 1, kNothing),
      Known(Call(kDeleteKey, 1), Question::Asks, 1, kMachine),
      Known(Call(kDeleteKey, 2), Question::Asks, 1, kMachineKey),
      Known(Call(kOpenKey, 5), Question::Asks, 1, kUser),
      Known(Call(kOpenKey, 6), Question::Asks, 1, kUser),
      Known(Call(kOpenKey, 7), Question::Asks, 1, kUser),
      Known(Call(kEnumKey, 2), Question::Asks, 1, kUser),
      Known(Call(kOpenKey, 8), Question::Asks, 1, kNothing),
      Known(Call(kDeleteKey, 3), Question::Asks, 1, kUser),
      Known(Call(kDeleteKey, 4), Question::Asks, 1, kUserKey),
  };
  return rows;
}

std::vector<FaultCase> SweepRows() {
  std::vector<FaultCase> rows;
  for (const FunctionCalls& f : RemovalCalls())
    for (unsigned n = 1; n <= f.fewest; ++n) rows.push_back(Swept(f, n));
  return rows;
}

std::vector<FaultCase> SuiteRows() {
  std::vector<FaultCase> rows = ChosenRows();
  std::set<std::string> taken;
  for (const FaultCase& c : rows) taken.insert(c.fault);
  auto add = [&](const FunctionCalls& f, unsigned n) {
    if (n <= f.fewest && taken.insert(Call(f.function, n)).second) rows.push_back(Swept(f, n));
  };
  for (const FunctionCalls& f : RemovalCalls()) add(f, 1);
  // A row the table no longer has (its function is not called, or less
  // often) is left out, as the sweep leaves it out.
  for (const Row& row : kOnceFailed)
    for (const FunctionCalls& f : RemovalCalls())
      if (row.function == std::string(f.function)) add(f, row.index);
  return rows;
}

}  // namespace e2e
