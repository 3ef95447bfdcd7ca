// The fault build of the program (tests/fault) run on the demo
// installation and played to its end as the user who answers Yes, and the
// judgement of a row of the fault table: shared by the suite's share of the
// rows and the whole sweep.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "Handles.h"
#include "removal_fixture.h"

namespace e2e {

inline const char kFaultProgram[] = "KestalRemoveFault.exe";
inline const char kFaultRecord[] = "C:\\kr-fault.txt";
// A subkey of the product key under each root: enough for every kind of
// registry call of the removal to be made, few enough for a row per call.
inline const char kSubkey[] = "Settings";

// The product's leftovers, as bits of what a case expects to stay.
enum Item : unsigned {
  kIni = 1u << 0,
  kProfile = 1u << 1,
  kSetupIni = 1u << 2,
  kApplet = 1u << 3,
  kMachineKey = 1u << 4,
  kMachineSubkey = 1u << 5,
  kUserKey = 1u << 6,
  kUserSubkey = 1u << 7,
  kNothing = 0,
  kEverything = (1u << 8) - 1,
};

struct ItemPlace {
  Item item;
  std::string name;
  bool exists;
};

std::vector<ItemPlace> ProductItems();
// Whether an entry of a listing (see FaultRun::Listing) belongs to the
// product, which may go.
bool IsProductEntry(const std::string& entry);
void ListFolder(const std::string& dir, std::set<std::string>& into);
// The dialogs and message boxes on screen.
std::vector<HWND> VisibleDialogs();

// How the question may go in a row.
enum class Question {
  Asks,       // asked, and Yes is taken
  MayAsk,     // a program that copes with the fault may still ask; if it
              // does not, nothing may go
  CannotAsk,  // no answer can be taken: nothing may go
};

struct FaultCase {
  std::string fault;  // KR_FAULT
  Question question = Question::MayAsk;
  // Whether the row knows what a program that copes leaves after Yes;
  // without it only the product may have gone.
  bool knowsLeftovers = false;
  size_t runs = 0;     // uninstaller runs after Yes
  unsigned stays = 0;  // product items left after Yes
  // The exit code: always 0 but where the toolchain's runtime aborts (see
  // tests/fault/README.md).
  DWORD exitCode = 0;
};

void PrintTo(const FaultCase& c, std::ostream* os);
// The case's name: "DeleteFileA#2" is DeleteFileA_call2, "new#3"
// OperatorNew_call3.
std::string RowName(const std::string& fault);

// Chooses the fault (KR_FAULT) that the fault build this process starts
// next arms, to record at kFaultRecord, where nothing is recorded yet;
// ClearFaultChoice leaves the next start without either.
void ChooseFault(const std::string& fault);
void ClearFaultChoice();
// The lines of the fault build's record.
std::vector<std::string> FaultRecord();
bool FaultRecordHas(const std::string& line);

// The fault build, run on the demo installation and played to its end, in
// steps: the prefix prepared (SetUp), the fault chosen, the program started,
// each window it shows answered as the user would, its end waited for;
// then the judgement of what it left.
class FaultRun : public Removal {
protected:
  // What the user did and saw.
  struct Outcome {
    bool ended = false, asked = false;
    DWORD exitCode = 0xFFFFFFFF;
    std::vector<std::string> errorBoxes;
  };

  // Prepares the prefix and lists what a wrong deletion could reach.
  void SetUp() override;

  // Runs the fault build with `fault` and answers what it shows: Yes to the
  // question, OK to the uninstaller and to an error box, after which the
  // idle window is closed. Checks on the way that nothing goes before the
  // answer or while the uninstaller runs, and that each step comes within
  // its guard time.
  Outcome Play(const std::string& fault);

  // What happened, for the log: the answers, the uninstaller's runs, the
  // exit and what is left.
  std::string Summary(const Outcome& outcome) const;
  // Which of the product's items are there.
  unsigned Leftovers() const;
  void ExpectStays(unsigned expected) const;
  void ExpectNothingElseChanged() const;

private:
  enum class State { Hung, Ended, Question, Uninstaller, ErrorBox };
  struct Seen {
    State state = State::Hung;
    HWND wnd = nullptr;
  };

  // The demo installation with a subkey under each root, decoys where a
  // file name that lost its directory would be deleted, and an uninstaller
  // that runs until its window is answered.
  void PreparePrefix();
  // The next thing the program does: ends, or shows a window not handled yet.
  Seen WaitNext(const std::set<HWND>& handled, DWORD timeoutMs) const;
  // Each step of Play returns what it did, for the message of a hang after
  // it.
  std::string AnswerQuestion(HWND question, Outcome& outcome) const;
  std::string AnswerUninstaller(HWND uninstaller) const;
  std::string CloseErrorBox(HWND box, Outcome& outcome) const;
  // The program has ended: its exit code, and no uninstaller left running.
  void TakeEnd(Outcome& outcome) const;

  // The uninstaller's process while it runs, or an empty handle.
  THandle RunningUninstaller() const;
  // As the user would: its window answered, so that its record tells what
  // it saw at its end.
  void EndUninstaller(const THandle& uninstaller) const;
  HWND MainWindow() const;
  void ExpectAllThere(const char* when) const;
  std::set<std::string> Listing() const;

  std::set<std::string> FBefore;
};

// A row of the fault table: the run, and what a program that copes with
// the fault has done by its end.
class FailedCall : public FaultRun, public ::testing::WithParamInterface<FaultCase> {
protected:
  void PlayAndJudge();

private:
  // The question and the uninstaller's runs, and what they left, as far as
  // the row knows them.
  void JudgeAnswer(const FaultCase& c, const Outcome& outcome) const;
};

}  // namespace e2e
