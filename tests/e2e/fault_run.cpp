#include "fault_run.h"

#include <cstring>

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

void FailedCall::PlayAndJudge() {
  const FaultCase& c = GetParam();
  const Outcome outcome = Play(c.fault);
  std::printf("%s: %s\n", c.fault.c_str(), Summary(outcome).c_str());
  if (!outcome.ended) return;
  EXPECT_EQ(outcome.exitCode, c.exitCode) << "exit code " << outcome.exitCode;
  const bool made = RecordHas("injected " + c.fault);
  EXPECT_TRUE(made || c.mayNotCome) << "the fault was not made: " << c.fault;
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
  ExpectNothingElseChanged();
  if (!made && c.mayNotCome) GTEST_SKIP() << c.fault << " did not come in this run: the program ran as shipped";
}

}  // namespace e2e
