#include "fault_run.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "FaultChoice.h"
#include "probe.h"
#include "testkit.h"

namespace e2e {

std::vector<ItemPlace> ProductItems() {
  const std::vector<std::string> files = LeftoverFiles();
  const std::string key = kProductKey, subkey = key + "\\" + kSubkey;
  return {{kIni, files[0], FileExists(files[0])},
          {kProfile, files[1], FileExists(files[1])},
          {kSetupIni, files[2], FileExists(files[2])},
          {kApplet, files[3], FileExists(files[3])},
          {kMachineKey, "HKLM\\" + key, KeyExists(HKEY_LOCAL_MACHINE, key)},
          {kMachineSubkey, "HKLM\\" + subkey, KeyExists(HKEY_LOCAL_MACHINE, subkey)},
          {kUserKey, "HKCU\\" + key, KeyExists(HKEY_CURRENT_USER, key)},
          {kUserSubkey, "HKCU\\" + subkey, KeyExists(HKEY_CURRENT_USER, subkey)}};
}

// What a wrong deletion could reach besides the product: the folders the
// removal deletes in, the root of the drive and the current folder (where
// a file name without its directory lands), the product's other folders,
// and the keys around the product key. Lines "file <path>", "key <path>",
// "value <key>\<name>".
void ListFolder(const std::string& dir, std::set<std::string>& into) {
  WIN32_FIND_DATAA found;
  const TFindHandle find(FindFirstFileA((dir + "\\*").c_str(), &found));
  if (!find) return;
  do {
    const std::string name = found.cFileName;
    if (name != "." && name != "..") into.insert("file " + dir + "\\" + name);
  } while (FindNextFileA(find.get(), &found));
}

BOOL CALLBACK CollectDialog(HWND wnd, LPARAM into) {
  char cls[16] = {};
  if (IsWindowVisible(wnd) && GetClassNameA(wnd, cls, sizeof cls) > 0 && std::strcmp(cls, "#32770") == 0)
    reinterpret_cast<std::vector<HWND>*>(into)->push_back(wnd);
  return TRUE;
}

std::vector<HWND> VisibleDialogs() {
  std::vector<HWND> found;
  EnumWindows(&CollectDialog, reinterpret_cast<LPARAM>(&found));
  return found;
}

bool IsProductEntry(const std::string& entry) {
  for (const std::string& f : LeftoverFiles())
    if (entry == "file " + f) return true;
  for (const char* root : {"HKLM\\", "HKCU\\"}) {
    const std::string key = std::string(root) + kProductKey;
    for (const char* kind : {"key ", "value "}) {
      const std::string prefix = kind + key;
      if (entry.compare(0, prefix.size(), prefix) == 0 &&
          (entry.size() == prefix.size() || entry[prefix.size()] == '\\'))
        return true;
    }
  }
  return false;
}

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.fault; }

std::string RowName(const std::string& fault) {
  std::string name = fault;
  const std::string allocation = std::string(fault::kOperatorNew) + "#";
  if (name.compare(0, allocation.size(), allocation) == 0) name.replace(0, allocation.size() - 1, "OperatorNew");
  const size_t hash = name.find('#');
  if (hash != std::string::npos) name.replace(hash, 1, "_call");
  return name;
}

void ChooseFault(const std::string& fault) {
  (void)DeleteFileA(kFaultRecord);
  (void)SetEnvironmentVariableA(fault::kRecordVariable, kFaultRecord);
  (void)SetEnvironmentVariableA(fault::kFaultVariable, fault.c_str());
}

void ClearFaultChoice() {
  (void)SetEnvironmentVariableA(fault::kFaultVariable, nullptr);
  (void)SetEnvironmentVariableA(fault::kRecordVariable, nullptr);
}

std::vector<std::string> FaultRecord() { return testkit::ReadLines(kFaultRecord); }

bool FaultRecordHas(const std::string& line) {
  for (const std::string& l : FaultRecord())
    if (l == line) return true;
  return false;
}

// Step 1: the prefix.
void FaultRun::SetUp() {
  Removal::SetUp();
  ASSERT_NO_FATAL_FAILURE(PreparePrefix());
  ASSERT_EQ(Leftovers(), kEverything);
  // No record of an earlier run in the listing.
  DeleteFileA(kFaultRecord);
  FBefore = Listing();
}

void FaultRun::PreparePrefix() {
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
  // The uninstaller runs until its window is answered.
  SetEnvironmentVariableA("KR_FAKE_WINDOW", "1");
  SetEnvironmentVariableA("KR_FAKE_SLEEP_MS", "60000");
}

// Steps 2 to 5: the fault chosen, the program started, its windows answered
// in the order they come, its end.
FaultRun::Outcome FaultRun::Play(const std::string& fault) {
  Outcome outcome;
  ChooseFault(fault);
  Start(kDemoArgs, kFaultProgram);
  if (!process) return outcome;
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
        TakeEnd(outcome);
        return outcome;
      case State::Question:
        last = AnswerQuestion(seen.wnd, outcome);
        break;
      case State::Uninstaller:
        last = AnswerUninstaller(seen.wnd);
        break;
      case State::ErrorBox:
        last = CloseErrorBox(seen.wnd, outcome);
        break;
    }
  }
  ADD_FAILURE() << "the program shows window after window";
  return outcome;
}

FaultRun::Seen FaultRun::WaitNext(const std::set<HWND>& handled, DWORD timeoutMs) const {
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

namespace {
// What a user would miss on the question: its text, and its two buttons
// shown whole inside it; empty when nothing is missing.
std::string MissingFromQuestion(HWND question) {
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
}  // namespace

std::string FaultRun::AnswerQuestion(HWND question, Outcome& outcome) const {
  ExpectAllThere("before the answer");
  // Read before the answer takes it away; a box gone meanwhile was never
  // there to be read.
  const std::string missing = MissingFromQuestion(question);
  if (!missing.empty() && IsWindowVisible(question)) ADD_FAILURE() << "the question shows " << missing;
  // A box whose loop cannot run is gone again at once: one seen in that
  // moment has no button left to click, and asked nothing.
  if (!probe::ClickButton(question, "&Yes")) {
    EXPECT_FALSE(IsWindowVisible(question)) << "the question's \"&Yes\" cannot be clicked";
    return "a question gone before its answer";
  }
  outcome.asked = true;
  return "the answer Yes";
}

std::string FaultRun::AnswerUninstaller(HWND uninstaller) const {
  // Once the program's thread has answered, it is back in its wait, or
  // past the deletions.
  HWND main = MainWindow();
  EXPECT_TRUE(main != nullptr && probe::Ping(main, 5000) != -1) << "KestalRemove ended while the uninstaller ran";
  ExpectAllThere("while the uninstaller ran");
  EXPECT_TRUE(probe::ClickButton(uninstaller, "OK"));
  return "the uninstaller's end";
}

std::string FaultRun::CloseErrorBox(HWND box, Outcome& outcome) const {
  std::string text;
  for (const probe::WindowInfo& c : probe::Children(box))
    if (c.className == "Static" && !c.text.empty()) text += c.text;
  outcome.errorBoxes.push_back(text);
  EXPECT_TRUE(probe::ClickButton(box, "OK"));
  EXPECT_TRUE(probe::WaitGone(box, kPromptExitMs)) << "the error box stayed";
  // The window stays open and idle after an error; the user closes it. A
  // removal that went on past the error may end meanwhile.
  if (HWND main = MainWindow()) {
    const bool answers = probe::Ping(main, 5000) != -1;
    if (IsWindow(main)) {
      EXPECT_TRUE(answers) << "the window does not answer after the error box";
      EXPECT_TRUE(probe::SysClose(main) || !IsWindow(main));
    }
  }
  return "the error box was closed";
}

void FaultRun::TakeEnd(Outcome& outcome) const {
  outcome.ended = true;
  GetExitCodeProcess(process.Process.get(), &outcome.exitCode);
  if (const THandle uninstaller = RunningUninstaller()) {
    ADD_FAILURE() << "KestalRemove ended while the uninstaller ran";
    EndUninstaller(uninstaller);
  }
}

THandle FaultRun::RunningUninstaller() const {
  const std::string exe = install.uninstaller.substr(install.uninstaller.find_last_of('\\') + 1);
  std::vector<DWORD> ids;
  if (!testkit::ProcessesNamed(exe, ids)) return THandle();
  for (DWORD id : ids)
    if (THandle found{OpenProcess(SYNCHRONIZE, FALSE, id)}) return found;
  return THandle();
}

void FaultRun::EndUninstaller(const THandle& uninstaller) const {
  HWND wnd = probe::WaitTop("Fake uninstaller", "#32770", kPromptExitMs, 0, true);
  EXPECT_TRUE(wnd != nullptr && probe::ClickButton(wnd, "OK")) << "the uninstaller's window";
  EXPECT_EQ(WaitForSingleObject(uninstaller.get(), kPromptExitMs), static_cast<DWORD>(WAIT_OBJECT_0))
      << "the uninstaller did not end";
}

HWND FaultRun::MainWindow() const { return probe::FindTop("Uninstall...", "TfrmRemoveMain95", process.Id); }

void FaultRun::ExpectAllThere(const char* when) const {
  for (const ItemPlace& p : ProductItems()) EXPECT_TRUE(p.exists) << "deleted " << when << ": " << p.name;
}

// Step 6: what the run left.
std::string FaultRun::Summary(const Outcome& outcome) const {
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

unsigned FaultRun::Leftovers() const {
  unsigned there = kNothing;
  for (const ItemPlace& p : ProductItems())
    if (p.exists) there |= p.item;
  return there;
}

void FaultRun::ExpectStays(unsigned expected) const {
  for (const ItemPlace& p : ProductItems())
    EXPECT_EQ(p.exists, (expected & p.item) != 0) << p.name << (p.exists ? " stayed" : " was removed");
}

void FaultRun::ExpectNothingElseChanged() const {
  const std::set<std::string> after = Listing();
  for (const std::string& entry : FBefore)
    if (!after.count(entry) && !IsProductEntry(entry)) ADD_FAILURE() << "removed outside the product: " << entry;
}

std::set<std::string> FaultRun::Listing() const {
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

// A row: the run played, then judged by what the row knows.
void FailedCall::PlayAndJudge() {
  const FaultCase& c = GetParam();
  const Outcome outcome = Play(c.fault);
  std::printf("%s: %s\n", c.fault.c_str(), Summary(outcome).c_str());
  // A run that did not end has failed in Play already.
  if (!outcome.ended) return;
  EXPECT_EQ(outcome.exitCode, c.exitCode) << "exit code " << outcome.exitCode;
  const bool made = FaultRecordHas("injected " + c.fault);
  EXPECT_TRUE(made) << "the fault was not made: " << c.fault;
  JudgeAnswer(c, outcome);
  ExpectNothingElseChanged();
}

void FailedCall::JudgeAnswer(const FaultCase& c, const Outcome& outcome) const {
  if (c.question == Question::Asks) {
    EXPECT_TRUE(outcome.asked) << "the question was not asked";
  }
  const bool answered = outcome.asked && c.question != Question::CannotAsk;
  const std::vector<FakeRun> seen = Runs();
  if (!answered || c.knowsLeftovers)
    EXPECT_EQ(seen.size(), answered ? c.runs : 0) << "uninstaller runs";
  else
    EXPECT_LE(seen.size(), 1u) << "uninstaller runs";
  for (const FakeRun& run : seen)
    for (const auto& file : run.existsEnd)
      EXPECT_TRUE(file.second) << "deleted while the uninstaller ran: " << file.first;
  if (!answered || c.knowsLeftovers) ExpectStays(answered ? c.stays : kEverything);
}

}  // namespace e2e
