// The fault build of the program (tests/fault) run on the demo
// installation and played to its end as the user who answers Yes, and the
// judgement of a row of the fault table: shared by the suite's share of the
// rows and the whole sweep.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "FaultChoice.h"
#include "Handles.h"
#include "probe.h"
#include "removal_fixture.h"
#include "testkit.h"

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
  // A call of a function whose calls vary in number from run to run (the
  // message loop's, a window procedure's), beyond the first: a run in which
  // it does not come is skipped, not passed.
  bool mayNotCome = false;
  // The exit code: always 0 but where the toolchain's runtime aborts (see
  // tests/fault/README.md).
  DWORD exitCode = 0;
};

void PrintTo(const FaultCase& c, std::ostream* os);
// The case's name: "DeleteFileA#2" is DeleteFileA_call2, "new#3"
// OperatorNew_call3.
std::string RowName(const std::string& fault);

// The fault build, run on the demo installation, played to its end.
class FaultRun : public Removal {
protected:
  void SetUp() override {
    Removal::SetUp();
    install.keyDepth = 0;
    install.Create();
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
      CreateKeyTree(root, std::string(kProductKey) + "\\" + kSubkey, 0);
    // Where a file name that lost its directory would be deleted.
    for (const std::string& f : LeftoverFiles()) {
      const std::string name = f.substr(f.find_last_of('\\'));
      WriteTextFileOrFail("C:" + name, "not the product's");
      WriteTextFileOrFail(currentDir + name, "not the product's");
    }
    ASSERT_EQ(Leftovers(), kEverything);
    // The uninstaller runs until its window is answered.
    SetEnvironmentVariableA("KR_FAKE_WINDOW", "1");
    SetEnvironmentVariableA("KR_FAKE_SLEEP_MS", "60000");
    SetEnvironmentVariableA(fault::kRecordVariable, kFaultRecord);
    DeleteFileA(kFaultRecord);
    FBefore = Listing();
  }

  // What the user did and saw.
  struct Outcome {
    bool ended = false, asked = false;
    DWORD exitCode = 0xFFFFFFFF;
    std::vector<std::string> errorBoxes;
  };

  // Runs the fault build with `fault` and answers what it shows: Yes to the
  // question, OK to the uninstaller and to an error box, after which the
  // idle window is closed. Checks on the way that nothing goes before the
  // answer or while the uninstaller runs, and that each step comes within
  // its guard time.
  Outcome Play(const std::string& fault) {
    Outcome outcome;
    SetEnvironmentVariableA(fault::kFaultVariable, fault.c_str());
    Start(kDemoArgs, kFaultProgram);
    if (!process.Process.get()) return outcome;
    std::set<HWND> handled;
    std::string last = "the start";
    for (int step = 0; step < 8; ++step) {
      const Seen seen = WaitNext(handled, kPromptExitMs);
      handled.insert(seen.wnd);
      switch (seen.state) {
        case State::Hung:
          ADD_FAILURE() << "hangs: nothing happened within the guard time after " << last;
          return outcome;
        case State::Ended:
          outcome.ended = true;
          GetExitCodeProcess(process.Process.get(), &outcome.exitCode);
          if (const THandle uninstaller = RunningUninstaller()) {
            ADD_FAILURE() << "KestalRemove ended while the uninstaller ran";
            EndUninstaller(uninstaller);
          }
          return outcome;
        case State::Question: {
          ExpectAllThere("before the answer");
          // Read before the answer takes it away; a box gone meanwhile was
          // never there to be read.
          const std::string missing = MissingFromQuestion(seen.wnd);
          if (!missing.empty() && IsWindowVisible(seen.wnd)) ADD_FAILURE() << "the question shows " << missing;
          // A box whose loop cannot run is gone again at once: one seen in
          // that moment has no button left to click, and asked nothing.
          if (!probe::ClickButton(seen.wnd, "&Yes")) {
            EXPECT_FALSE(IsWindowVisible(seen.wnd)) << "the question's \"&Yes\" cannot be clicked";
            last = "a question gone before its answer";
            break;
          }
          outcome.asked = true;
          last = "the answer Yes";
          break;
        }
        case State::Uninstaller: {
          // Once the program's thread has answered, it is back in its
          // wait, or past the deletions.
          HWND main = MainWindow();
          EXPECT_TRUE(main != nullptr && probe::Ping(main, 5000) != -1)
              << "KestalRemove ended while the uninstaller ran";
          ExpectAllThere("while the uninstaller ran");
          EXPECT_TRUE(probe::ClickButton(seen.wnd, "OK"));
          last = "the uninstaller's end";
          break;
        }
        case State::ErrorBox: {
          std::string text;
          for (const probe::WindowInfo& c : probe::Children(seen.wnd))
            if (c.className == "Static" && !c.text.empty()) text += c.text;
          outcome.errorBoxes.push_back(text);
          EXPECT_TRUE(probe::ClickButton(seen.wnd, "OK"));
          EXPECT_TRUE(probe::WaitGone(seen.wnd, kPromptExitMs)) << "the error box stayed";
          // The window stays open and idle after an error; the user closes
          // it. A removal that went on past the error may end meanwhile.
          if (HWND main = MainWindow()) {
            const bool answers = probe::Ping(main, 5000) != -1;
            if (IsWindow(main)) {
              EXPECT_TRUE(answers) << "the window does not answer after the error box";
              EXPECT_TRUE(probe::SysClose(main) || !IsWindow(main));
            }
          }
          last = "the error box was closed";
          break;
        }
      }
    }
    ADD_FAILURE() << "the program shows window after window";
    return outcome;
  }

  // What happened, for the log: the answers, the uninstaller's runs, the
  // exit and what is left.
  std::string Summary(const Outcome& outcome) const {
    std::string text = outcome.asked ? "asked, Yes" : "not asked";
    for (const std::string& box : outcome.errorBoxes) text += "; error box \"" + box + "\"";
    text += "; uninstaller runs " + std::to_string(Runs().size());
    text += outcome.ended ? "; exit code " + std::to_string(outcome.exitCode) : "; did not end";
    if (Leftovers() == kEverything) return text + "; left: everything";
    std::string left;
    for (const ItemPlace& p : ProductItems())
      if (p.exists) left += (left.empty() ? "" : ", ") + p.name;
    return text + "; left: " + (left.empty() ? "nothing" : left);
  }

  // Which of the product's items are there.
  unsigned Leftovers() const {
    unsigned there = kNothing;
    for (const ItemPlace& p : ProductItems())
      if (p.exists) there |= p.item;
    return there;
  }

  void ExpectStays(unsigned expected) const {
    for (const ItemPlace& p : ProductItems())
      EXPECT_EQ(p.exists, (expected & p.item) != 0) << p.name << (p.exists ? " stayed" : " was removed");
  }

  void ExpectNothingElseChanged() const {
    const std::set<std::string> after = Listing();
    for (const std::string& entry : FBefore)
      if (!after.count(entry) && !IsProductEntry(entry)) ADD_FAILURE() << "removed outside the product: " << entry;
  }

  // The lines of the fault build's record.
  std::vector<std::string> FaultRecord() const {
    std::vector<std::string> lines;
    std::ifstream in(kFaultRecord, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }

  bool RecordHas(const std::string& line) const {
    for (const std::string& l : FaultRecord())
      if (l == line) return true;
    return false;
  }

private:
  enum class State { Hung, Ended, Question, Uninstaller, ErrorBox };
  struct Seen {
    State state = State::Hung;
    HWND wnd = nullptr;
  };

  // The next thing the program does: ends, or shows a window not handled yet.
  Seen WaitNext(const std::set<HWND>& handled, DWORD timeoutMs) const {
    Seen seen;
    WaitFor(
        [&] {
          if (WaitForSingleObject(process.Process.get(), 0) == WAIT_OBJECT_0) {
            seen.state = State::Ended;
            return true;
          }
          // Any other box of the program's is an error box, whatever its
          // caption: an error before the title was set has none.
          for (HWND wnd : VisibleDialogs()) {
            if (handled.count(wnd) != 0) continue;
            const probe::WindowInfo w = probe::Describe(wnd);
            if (w.pid == process.Id)
              seen = {w.text == "Warning" ? State::Question : State::ErrorBox, wnd};
            else if (w.text == "Fake uninstaller")
              seen = {State::Uninstaller, wnd};
            if (seen.wnd != nullptr) return true;
          }
          return false;
        },
        timeoutMs);
    return seen;
  }

  // The uninstaller's process while it runs, or an empty handle.
  THandle RunningUninstaller() const {
    const std::string exe = install.uninstaller.substr(install.uninstaller.find_last_of('\\') + 1);
    std::vector<DWORD> ids;
    if (!testkit::ProcessesNamed(exe, ids)) return THandle();
    for (DWORD id : ids)
      if (THandle found{OpenProcess(SYNCHRONIZE, FALSE, id)}) return found;
    return THandle();
  }

  // As the user would: its window answered, so that its record tells what
  // it saw at its end.
  void EndUninstaller(const THandle& uninstaller) const {
    HWND wnd = probe::WaitTop("Fake uninstaller", "#32770", kPromptExitMs, 0, true);
    EXPECT_TRUE(wnd != nullptr && probe::ClickButton(wnd, "OK")) << "the uninstaller's window";
    EXPECT_EQ(WaitForSingleObject(uninstaller.get(), kPromptExitMs), static_cast<DWORD>(WAIT_OBJECT_0))
        << "the uninstaller did not end";
  }

  // What a user would miss on the question: its text, and its two buttons
  // shown whole inside it; empty when nothing is missing.
  static std::string MissingFromQuestion(HWND question) {
    const probe::WindowInfo box = probe::Describe(question);
    std::string missing;
    bool text = false;
    for (const char* name : {"&Yes", "&No"}) {
      HWND button = probe::FindChild(question, "Button", name);
      const probe::WindowInfo b = probe::Describe(button);
      RECT inside{};
      if (!button || !b.visible || IsRectEmpty(&b.rect) || !IntersectRect(&inside, &b.rect, &box.rect) ||
          !EqualRect(&inside, &b.rect))
        missing += std::string(missing.empty() ? "" : ", ") + "no whole button " + name;
    }
    for (const probe::WindowInfo& c : probe::Children(question))
      if (c.className == "Static" && c.visible && !IsRectEmpty(&c.rect) && c.text == testkit::kConfirmationText)
        text = true;
    if (!text) missing += std::string(missing.empty() ? "" : ", ") + "not its text";
    return missing;
  }

  HWND MainWindow() const { return probe::FindTop("Uninstall...", "TfrmRemoveMain95", process.Id); }

  void ExpectAllThere(const char* when) const {
    for (const ItemPlace& p : ProductItems()) EXPECT_TRUE(p.exists) << "deleted " << when << ": " << p.name;
  }

  std::set<std::string> Listing() const {
    std::set<std::string> entries;
    const std::string config = install.configLocation.substr(0, install.configLocation.find_last_of('\\'));
    const std::string program = install.uninstaller.substr(0, install.uninstaller.find_last_of('\\'));
    for (const std::string& dir : {WindowsDir(), SystemDir(), std::string("C:"), currentDir, config, program})
      ListFolder(dir, entries);
    for (const auto& root :
         {std::make_pair(HKEY_LOCAL_MACHINE, "HKLM\\"), std::make_pair(HKEY_CURRENT_USER, "HKCU\\")}) {
      testkit::ListKey(root.first, root.second, "Software", 0, false, entries);
      testkit::ListKey(root.first, root.second, kMakerKey, 0, true, entries);
    }
    return entries;
  }

  std::set<std::string> FBefore;
};

// A row of the fault table: the run, and what a program that copes with
// the fault has done by its end.
class FailedCall : public FaultRun, public ::testing::WithParamInterface<FaultCase> {
protected:
  void PlayAndJudge();
};

}  // namespace e2e
