/*
 * Builds the demo installation that a removal test works on, starts the program under test,
 * answers its dialogs and checks what is left on disk and in the registry. SetUp hands the record
 * path and the list of files to check over in environment variables, which a child inherits at its
 * start, so it must come before Start. Start keeps the child in the fixture's process member; the
 * window lookups and WaitExit work on that one, and TearDown ends it if it still runs.
 */
#include "removal_fixture.h"

#include "probe.h"
#include "testkit.h"

namespace e2e {

const char* const kProductKey = "Software\\Dovrane Ltd\\Kestal40";
const char* const kMakerKey = "Software\\Dovrane Ltd";
const char* const kSiblingKey = "Software\\Dovrane Ltd\\Tessaro";

namespace {
// The path must hold a backslash: without one find_last_of gives npos and erase throws
// std::out_of_range.
std::string ParentDir(std::string path) {
  path.erase(path.find_last_of('\\'));
  return path;
}

std::string ModuleDir() { return ParentDir(testkit::ProgramDir()); }

void SetValue(HKEY key, const std::string& name, const std::string& data) {
  // The size of REG_SZ data counts the terminating null, hence the extra one. An empty name sets
  // the key's default value.
  RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                 static_cast<DWORD>(data.size() + 1));
}
}  // namespace

std::string ToolsDir() { return ModuleDir(); }
std::string BuildDir() { return ParentDir(ModuleDir()); }
// A 32-bit process on 64-bit Windows has its System32 accesses redirected, so the path is asked
// for where its files really land.
std::string SystemDir() { return testkit::ReadDir(UnderWow64() ? &GetSystemWow64DirectoryA : &GetSystemDirectoryA); }
// Wine, like Windows, gives a 32-bit program this alias of the real one.
std::string NativeSystemDir() { return WindowsDir() + "\\sysnative"; }

bool UnderWow64() {
  BOOL wow64 = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

std::string NamedArchitecture() { return testkit::Environment("KR_WINEARCH"); }

// A failed ASSERT leaves only this function: the caller goes on unless it checks for a fatal
// failure itself.
void WriteTextFileOrFail(const std::string& path, const std::string& text) {
  ASSERT_TRUE(testkit::WriteTextFile(path, text)) << path;
}

void MakeDirs(const std::string& path) {
  // Starts past the "C:\" of an absolute path and creates each level in turn: "C:\a\b" makes
  // "C:\a" at index 4, then "C:\a\b" at the end. A level that already exists just fails to be
  // created, which is ignored.
  for (size_t i = 3; i <= path.size(); ++i)
    if (i == path.size() || path[i] == '\\') CreateDirectoryA(path.substr(0, i).c_str(), nullptr);
}

void CopyFakeUninstaller(const std::string& to) {
  MakeDirs(ParentDir(to));
  ASSERT_TRUE(CopyFileA((ToolsDir() + "\\fakeuninst.exe").c_str(), to.c_str(), FALSE)) << to;
}

bool ValueExists(HKEY root, const std::string& path, const std::string& name, REGSAM view) {
  const TRegKey key = testkit::OpenKeyPath(root, path, KEY_READ | view);
  return key && RegQueryValueExA(key.get(), name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// Every key gets two values, and each level a deeper branch and a leaf. Depth 2 gives Level2,
// Level2\Level1, Level2\Other1 and Other2; depth 0 gives the key alone.
void CreateKeyTree(HKEY root, const std::string& path, int depth, REGSAM view) {
  {
    TRegKey key;
    ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, key.put(), nullptr),
              ERROR_SUCCESS)
        << path;
    SetValue(key.get(), "Version", "4.0");
    SetValue(key.get(), "", "default value");
  }
  if (depth > 0) {
    CreateKeyTree(root, path + "\\Level" + std::to_string(depth), depth - 1, view);
    CreateKeyTree(root, path + "\\Other" + std::to_string(depth), 0, view);
  }
}

std::vector<std::string> LeftoverFiles() {
  // Callers pick files by position, so the order is part of the contract: Create writes each
  // content by index.
  return {WindowsDir() + "\\Kestal.ini", WindowsDir() + "\\KestalProfiles.dat",
          WindowsDir() + "\\KESTALSETUP.INI", SystemDir() + "\\KestalApplet.cpl"};
}

void DemoInstallation::Create() const {
  const std::vector<std::string> files = LeftoverFiles();
  WriteTextFileOrFail(files[0], "[Kestal]\r\nLanguage=English\r\n");
  if (writeProfile) {
    WriteTextFileOrFail(files[1], "[GeneralRegistry]\r\nConfigLocation=" + configLocation + "\r\n");
  }
  WriteTextFileOrFail(files[2], "[Setup]\r\nInstalled=1\r\n");
  WriteTextFileOrFail(files[3], "not really a control panel applet");
  // The configuration folder, wherever blanks and quotes around the value
  // put it.
  const size_t drive = configLocation.find(":\\");
  if (drive != std::string::npos && drive > 0) {
    // Takes the value from its drive letter on. With a leading quote, "C:\Cfg\a.ini" has its colon
    // at 2, so the copy starts at 1; cutting at the last backslash drops the file name and any
    // closing quote, leaving C:\Cfg.
    std::string dir = configLocation.substr(drive - 1);
    dir.erase(dir.find_last_of('\\'));
    // A file in the drive's root leaves just "C:", which needs no folder.
    if (dir.size() > 2) MakeDirs(dir);
  }
  if (!uninstaller.empty()) CopyFakeUninstaller(uninstaller);
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    if (root == HKEY_CURRENT_USER || underMachine) CreateKeyTree(root, kProductKey, keyDepth);
    // The sibling key shares the maker key with the product; ExpectEverythingRemoved looks for it,
    // and its Level1, to see that the deletion did not spread.
    CreateKeyTree(root, kSiblingKey, 1);
  }
}

void Removal::SetUp() {
  // Cases of one table share a prefix: start each from a clean slate.
  DeleteFileA(recordPath.c_str());
  testkit::ClearFakeSettings();
  MakeDirs(currentDir);
  SetEnvironmentVariableA("KR_FAKE_RECORD", recordPath.c_str());
  std::string check;
  for (const std::string& f : LeftoverFiles()) check += (check.empty() ? "" : ";") + f;
  SetEnvironmentVariableA("KR_FAKE_CHECK", check.c_str());
}

void Removal::TearDown() { End(process); }

void Removal::End(testkit::TChildProcess& child) {
  // A wait of zero only polls: WAIT_TIMEOUT means the child still runs. An ended child keeps its
  // own exit code.
  if (child && WaitForSingleObject(child.Process.get(), 0) == WAIT_TIMEOUT)
    (void)TerminateProcess(child.Process.get(), 99);
  child = testkit::TChildProcess();
}

testkit::TChildProcess Removal::Launch(const std::string& path, const std::string& arguments) const {
  std::string commandLine = "\"" + path + "\"" + (arguments.empty() ? "" : " " + arguments);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION started{};
  // The null environment makes the child inherit this process's variables, and its current folder
  // must already exist, which SetUp sees to.
  if (!CreateProcessA(path.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, currentDir.c_str(), &si,
                      &started)) {
    ADD_FAILURE() << "cannot start " << commandLine << " (error " << GetLastError() << ")";
    return testkit::TChildProcess();
  }
  return testkit::TChildProcess(started);
}

void Removal::Start(const std::string& arguments, const std::string& exe) {
  process = Launch(BuildDir() + "\\" + exe, arguments);
  ASSERT_TRUE(process);
}

HWND Removal::WaitMainWindow() {
  HWND wnd = probe::WaitTop("Uninstall...", "TfrmRemoveMain95", 20000, process.Id);
  EXPECT_NE(wnd, nullptr) << "main window did not appear";
  return wnd;
}

HWND Removal::AppWindow() const {
  return probe::FindTop("KestalRemove", "TApplication", process.Id);
}

HWND Removal::WaitDialog(const std::string& caption) {
  HWND wnd = probe::WaitTop(caption, "#32770", 20000, process.Id, true);
  EXPECT_NE(wnd, nullptr) << "dialog " << caption << " did not appear";
  // Keys go to the focus: wait until the dialog has taken it.
  if (wnd != nullptr) {
    EXPECT_TRUE(probe::WaitFocus(wnd, nullptr, testkit::kWaitMs)) << "the dialog did not take the focus";
  }
  return wnd;
}

DWORD Removal::WaitExit(DWORD timeoutMs) {
  // After a timeout the child is left running for TearDown, and the returned 0xFFFFFFFF makes a
  // caller's comparison with 0 fail too.
  if (WaitForSingleObject(process.Process.get(), timeoutMs) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "KestalRemove.exe did not end";
    return 0xFFFFFFFF;
  }
  DWORD code = 0xFFFFFFFF;
  GetExitCodeProcess(process.Process.get(), &code);
  return code;
}

void Removal::Answer(const std::string& button) {
  HWND dialog = WaitDialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(probe::ClickButton(dialog, button));
}

void Removal::AcceptRemoval(const std::string& arguments) {
  Start(arguments);
  Answer("&Yes");
  EXPECT_EQ(WaitExit(), 0u);
}

void Removal::WaitUninstallerStarted() const {
  // The record is read anew at each poll; its first entry counts as the start.
  EXPECT_TRUE(WaitFor([this] { return !Runs().empty(); })) << "the uninstaller did not start";
}

std::vector<FakeRun> Removal::Runs() const { return ReadFakeRecord(recordPath); }

void Removal::ExpectEverythingRemoved() const {
  for (const std::string& f : LeftoverFiles()) EXPECT_FALSE(FileExists(f)) << f;
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    EXPECT_FALSE(KeyExists(root, kProductKey));
    EXPECT_TRUE(KeyExists(root, kMakerKey));
    EXPECT_TRUE(ValueExists(root, kSiblingKey, "Version"));
    EXPECT_TRUE(KeyExists(root, std::string(kSiblingKey) + "\\Level1"));
  }
}

void Removal::ExpectNothingTouched() const {
  for (const std::string& f : LeftoverFiles()) EXPECT_TRUE(FileExists(f)) << f;
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    EXPECT_TRUE(ValueExists(root, kProductKey, "Version"));
    // This path exists only when the product tree was created with depth 3.
    EXPECT_TRUE(KeyExists(root, std::string(kProductKey) + "\\Level3\\Level2\\Level1"));
  }
  EXPECT_TRUE(Runs().empty()) << "the uninstaller ran";
}

}  // namespace e2e
