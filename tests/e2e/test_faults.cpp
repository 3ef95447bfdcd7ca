// Each call into Windows that the removal makes, failed in turn in the
// fault build of the program (tests/fault), and what is left afterwards.
// Every case plays the user who answers Yes: it answers whatever the
// program shows (the question, the uninstaller, an error box) until the
// program ends, then judges the run and what is left on the machine.
#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "FaultChoice.h"
#include "probe.h"
#include "removal_fixture.h"

namespace e2e {
namespace {

const char kFaultProgram[] = "KestalRemoveFault.exe";
const char kFaultRecord[] = "C:\\kr-fault.txt";
// A subkey of the product key under each root: enough for every kind of
// registry call of the removal to be made, few enough for a row per call.
const char kSubkey[] = "Settings";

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
  HANDLE find = FindFirstFileA((dir + "\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = found.cFileName;
    if (name != "." && name != "..") into.insert("file " + dir + "\\" + name);
  } while (FindNextFileA(find, &found));
  FindClose(find);
}

void ListKey(HKEY root, const std::string& rootName, const std::string& path, bool recurse,
             std::set<std::string>& into) {
  HKEY key;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  into.insert("key " + rootName + "\\" + path);
  char name[512];
  for (DWORD i = 0;; ++i) {
    DWORD length = sizeof name;
    if (RegEnumValueA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    into.insert("value " + rootName + "\\" + path + "\\" + std::string(name, length));
  }
  std::vector<std::string> subkeys;
  for (DWORD i = 0;; ++i) {
    DWORD length = sizeof name;
    if (RegEnumKeyExA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    subkeys.emplace_back(name, length);
  }
  RegCloseKey(key);
  for (const std::string& sub : subkeys) {
    if (recurse)
      ListKey(root, rootName, path + "\\" + sub, true, into);
    else
      into.insert("key " + rootName + "\\" + path + "\\" + sub);
  }
}

BOOL CALLBACK CollectDialog(HWND wnd, LPARAM into) {
  char cls[16] = {};
  if (IsWindowVisible(wnd) && GetClassNameA(wnd, cls, sizeof cls) > 0 && std::strcmp(cls, "#32770") == 0)
    reinterpret_cast<std::vector<HWND>*>(into)->push_back(wnd);
  return TRUE;
}

// The dialogs and message boxes on screen.
std::vector<HWND> VisibleDialogs() {
  std::vector<HWND> found;
  EnumWindows(&CollectDialog, reinterpret_cast<LPARAM>(&found));
  return found;
}

// Whether an entry of the listing belongs to the product, which may go.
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

// How the question may go in a row.
enum class Question {
  Asks,       // asked, and Yes is taken
  MayAsk,     // a program that copes with the fault may still ask; if it
              // does not, nothing may go
  CannotAsk,  // no answer can be taken: nothing may go
};

struct FaultCase {
  const char* fault;  // KR_FAULT
  Question question;
  size_t runs;        // uninstaller runs after Yes
  unsigned stays;     // product items left after Yes
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.fault; }

std::string RowName(const std::string& fault) {
  std::string name = fault;
  if (name.compare(0, std::strlen(fault::kOperatorNew) + 1, std::string(fault::kOperatorNew) + "#") == 0)
    name.replace(0, std::strlen(fault::kOperatorNew), "OperatorNew");
  for (char& c : name)
    if (c == '#') c = '_';
  return name;
}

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
      WriteTextFile("C:" + name, "not the product's");
      WriteTextFile(currentDir + name, "not the product's");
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
    if (!process.hProcess) return outcome;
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
          GetExitCodeProcess(process.hProcess, &outcome.exitCode);
          if (HANDLE uninstaller = RunningUninstaller()) {
            ADD_FAILURE() << "KestalRemove ended while the uninstaller ran";
            EndUninstaller(uninstaller);
          }
          return outcome;
        case State::Question:
          ExpectAllThere("before the answer");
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
          // The window stays open and idle after an error; the user closes it.
          if (HWND main = MainWindow()) {
            EXPECT_NE(probe::Ping(main, 5000), -1) << "the window does not answer after the error box";
            EXPECT_TRUE(probe::SysClose(main));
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
          if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) {
            seen.state = State::Ended;
            return true;
          }
          // Any other box of the program's is an error box, whatever its
          // caption: an error before the title was set has none.
          for (HWND wnd : VisibleDialogs()) {
            if (handled.count(wnd) != 0) continue;
            const probe::WindowInfo w = probe::Describe(wnd);
            if (w.pid == process.dwProcessId)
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

  // The uninstaller's process while it runs (owned by the caller), or null.
  HANDLE RunningUninstaller() const {
    const std::string exe = install.uninstaller.substr(install.uninstaller.find_last_of('\\') + 1);
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return nullptr;
    HANDLE found = nullptr;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more && !found; more = Process32Next(snapshot, &entry))
      if (lstrcmpiA(entry.szExeFile, exe.c_str()) == 0)
        found = OpenProcess(SYNCHRONIZE, FALSE, entry.th32ProcessID);
    CloseHandle(snapshot);
    return found;
  }

  // As the user would: its window answered, so that its record tells what
  // it saw at its end.
  void EndUninstaller(HANDLE uninstaller) const {
    HWND wnd = probe::WaitTop("Fake uninstaller", "#32770", kPromptExitMs, 0, true);
    EXPECT_TRUE(wnd != nullptr && probe::ClickButton(wnd, "OK")) << "the uninstaller's window";
    EXPECT_EQ(WaitForSingleObject(uninstaller, kPromptExitMs), static_cast<DWORD>(WAIT_OBJECT_0))
        << "the uninstaller did not end";
    CloseHandle(uninstaller);
  }

  HWND MainWindow() const { return probe::FindTop("Uninstall...", "TfrmRemoveMain95", process.dwProcessId); }

  void ExpectAllThere(const char* when) const {
    for (const ItemPlace& p : ProductItems()) EXPECT_TRUE(p.exists) << "deleted " << when << ": " << p.name;
  }

  std::set<std::string> Listing() const {
    std::set<std::string> entries;
    const std::string config = install.configLocation.substr(0, install.configLocation.find_last_of('\\'));
    const std::string program = install.uninstaller.substr(0, install.uninstaller.find_last_of('\\'));
    for (const std::string& dir : {WindowsDir(), SystemDir(), std::string("C:"), currentDir, config, program})
      ListFolder(dir, entries);
    for (const auto& root : {std::make_pair(HKEY_LOCAL_MACHINE, "HKLM"), std::make_pair(HKEY_CURRENT_USER, "HKCU")}) {
      ListKey(root.first, root.second, "Software", false, entries);
      ListKey(root.first, root.second, kMakerKey, true, entries);
    }
    return entries;
  }

  std::set<std::string> FBefore;
};

class FailedCall : public FaultRun, public ::testing::WithParamInterface<FaultCase> {
protected:
  void PlayAndJudge() {
    const FaultCase& c = GetParam();
    const Outcome outcome = Play(c.fault);
    std::printf("%s: %s\n", c.fault, Summary(outcome).c_str());
    if (!outcome.ended) return;
    EXPECT_EQ(outcome.exitCode, 0u) << "exit code " << outcome.exitCode;
    std::string injected = c.fault;
    EXPECT_TRUE(RecordHas("injected " + injected)) << "the fault was not made: " << injected;
    if (c.question == Question::Asks) {
      EXPECT_TRUE(outcome.asked) << "the question was not asked";
    }
    const bool answered = outcome.asked && c.question != Question::CannotAsk;
    const size_t runs = answered ? c.runs : 0;
    const std::vector<FakeRun> seen = Runs();
    EXPECT_EQ(seen.size(), runs) << "uninstaller runs";
    for (const FakeRun& run : seen)
      for (const auto& file : run.existsEnd)
        EXPECT_TRUE(file.second) << "deleted while the uninstaller ran: " << file.first;
    ExpectStays(answered ? c.stays : kEverything);
    ExpectNothingElseChanged();
  }
};

TEST_P(FailedCall, RemovalEndsCleanly) { PlayAndJudge(); }

// Every call the removal makes, in its order, and what a program that
// copes with its failure leaves.
const unsigned kMachine = kMachineKey | kMachineSubkey;
const unsigned kUser = kUserKey | kUserSubkey;

const FaultCase kFailedCalls[] = {
        // Start-up, before the question.
        FaultCase{"new#1", Question::CannotAsk, 0, kEverything},
        FaultCase{"new#2", Question::CannotAsk, 0, kEverything},
        FaultCase{"new#3", Question::CannotAsk, 0, kEverything},
        // The application window only carries the taskbar button.
        FaultCase{"CreateWindowExA#1", Question::Asks, 1, kNothing},
        FaultCase{"CreateWindowExA#2", Question::CannotAsk, 0, kEverything},
        FaultCase{"CreateWindowExA#3", Question::MayAsk, 1, kNothing},
        FaultCase{"PostMessageA#1", Question::MayAsk, 1, kNothing},
        // The answer's wake-up of the question's loop: the click it answers
        // was handled in that loop, which looks at the answer next.
        FaultCase{"PostMessageA#2", Question::Asks, 1, kNothing},
        FaultCase{"CreateDialogIndirectParamA#1", Question::CannotAsk, 0, kEverything},
        FaultCase{"GetMessageA#1", Question::CannotAsk, 0, kEverything},
        // The answer Yes: the profile, the uninstaller.
        FaultCase{"GetPrivateProfileStringA#1", Question::Asks, 0, kNothing},
        FaultCase{"ResumeThread#1", Question::Asks, 0, kNothing},
        // The uninstaller, made suspended in its job: refused its start, it
        // is ended before its first instruction and reported as not started.
        FaultCase{"ResumeThread#2", Question::Asks, 0, kNothing},
        FaultCase{"CreateProcessA#1", Question::Asks, 0, kNothing},
        FaultCase{"WaitForSingleObject#1", Question::Asks, 1, kNothing},
        // The files: a directory that cannot be told skips its file.
        FaultCase{"GetWindowsDirectoryA#1", Question::Asks, 1, kIni},
        FaultCase{"DeleteFileA#1", Question::Asks, 1, kIni},
        FaultCase{"GetWindowsDirectoryA#2", Question::Asks, 1, kProfile},
        FaultCase{"DeleteFileA#2", Question::Asks, 1, kProfile},
        FaultCase{"GetWindowsDirectoryA#3", Question::Asks, 1, kSetupIni},
        FaultCase{"DeleteFileA#3", Question::Asks, 1, kSetupIni},
        FaultCase{"GetSystemDirectoryA#1", Question::Asks, 1, kApplet},
        FaultCase{"DeleteFileA#4", Question::Asks, 1, kApplet},
        // The keys, HKEY_LOCAL_MACHINE first. A key whose subkey stays
        // cannot be deleted; a subkey that cannot be opened has none to
        // lose and is still deleted.
        // The first two opens under each root are the keys above the
        // product's, "Software" and "Dovrane Ltd", walked one at a time.
        FaultCase{"RegOpenKeyExW#1", Question::Asks, 1, kMachine},
        FaultCase{"RegOpenKeyExW#2", Question::Asks, 1, kMachine},
        FaultCase{"RegOpenKeyExW#3", Question::Asks, 1, kMachine},
        FaultCase{"RegEnumKeyExW#1", Question::Asks, 1, kMachine},
        FaultCase{"RegOpenKeyExW#4", Question::Asks, 1, kNothing},
        FaultCase{"NtDeleteKey#1", Question::Asks, 1, kMachine},
        FaultCase{"NtDeleteKey#2", Question::Asks, 1, kMachineKey},
        FaultCase{"RegOpenKeyExW#5", Question::Asks, 1, kUser},
        FaultCase{"RegOpenKeyExW#6", Question::Asks, 1, kUser},
        FaultCase{"RegOpenKeyExW#7", Question::Asks, 1, kUser},
        FaultCase{"RegEnumKeyExW#2", Question::Asks, 1, kUser},
        FaultCase{"RegOpenKeyExW#8", Question::Asks, 1, kNothing},
        FaultCase{"NtDeleteKey#3", Question::Asks, 1, kUser},
        FaultCase{"NtDeleteKey#4", Question::Asks, 1, kUserKey},
};

INSTANTIATE_TEST_SUITE_P(Each, FailedCall, ::testing::ValuesIn(kFailedCalls),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return RowName(info.param.fault); });

// Traced, the fault build makes the removal as the program does, and each
// call it makes into the functions it can fail is a row of the table. The
// question's loop takes one message per call, as many as the system sends:
// only its first call is sure to come before any answer.
TEST_F(FaultRun, EveryCallTheRemovalMakesHasARow) {
  const Outcome outcome = Play(fault::kTrace);
  ASSERT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.exitCode, 0u);
  EXPECT_TRUE(outcome.asked);
  EXPECT_TRUE(outcome.errorBoxes.empty());
  EXPECT_EQ(Runs().size(), 1u);
  ExpectStays(kNothing);
  ExpectNothingElseChanged();

  std::set<std::string> calls, rows;
  const std::string call = "call ";
  for (const std::string& line : FaultRecord()) {
    if (line.compare(0, call.size(), call) != 0) continue;
    const std::string name = line.substr(call.size());
    if (name.compare(0, 12, "GetMessageA#") == 0 && name != "GetMessageA#1") continue;
    calls.insert(name);
  }
  for (const FaultCase& c : kFailedCalls) {
    fault::TFaultChoice choice;
    ASSERT_TRUE(fault::ParseFaultChoice(c.fault, choice)) << c.fault;
    if (choice.Function != fault::kOperatorNew) rows.insert(c.fault);
  }
  EXPECT_EQ(calls, rows);
}

// A fault the build cannot make must not pass for a run in which it was
// made: the program refuses to start.
TEST_F(FaultRun, AFaultThatCannotBeMadeStopsTheProgram) {
  for (const char* choice : {"NoSuchFunction#1", "GetProcAddress#1", "DeleteFileA#0", "DeleteFileA", "DeleteFileA#",
                           "#1", "DeleteFileA#1x", "DeleteFileA#1:raise", "new#1:raise"}) {
    SCOPED_TRACE(choice);
    DeleteFileA(kFaultRecord);
    SetEnvironmentVariableA(fault::kFaultVariable, choice);
    Start(kDemoArgs, kFaultProgram);
    EXPECT_EQ(WaitExit(kPromptExitMs), static_cast<DWORD>(fault::kBadFaultExit));
    EXPECT_TRUE(RecordHas("refused"));
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    process = PROCESS_INFORMATION{};
  }
  EXPECT_EQ(Leftovers(), static_cast<unsigned>(kEverything));
  EXPECT_TRUE(Runs().empty());
  ExpectNothingElseChanged();
}

std::string ProgramImage(const std::string& exe) {
  std::ifstream in(BuildDir() + "\\" + exe, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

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
