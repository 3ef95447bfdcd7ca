// Runs the real KestalRemove.exe on a demo installation of the product in
// this test's own Wine prefix, and reads back what it did.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record.h"
#include "testkit.h"

namespace e2e {

// Folders of the build tree, as Windows paths.
std::string BuildDir();   // holds KestalRemove.exe
std::string ToolsDir();   // holds fakeuninst.exe and probe.exe

using testkit::WindowsDir;
// The System directory of a 32-bit program such as the one under test, as
// it is on disk: syswow64 under WoW64, where its system32 is redirected.
std::string SystemDir();
// The 64-bit System directory under WoW64, seen from this 32-bit program.
std::string NativeSystemDir();

// This test program, 32-bit like the program under test, runs under WoW64
// in a 64-bit prefix.
bool UnderWow64();
// The Wine architecture this run was given (KR_WINEARCH), or empty.
std::string NamedArchitecture();

// testkit::WriteTextFile, failing the case (a fatal failure) when the file
// cannot be written whole.
void WriteTextFileOrFail(const std::string& path, const std::string& text);
using testkit::FileExists;
using testkit::WaitFor;
void MakeDirs(const std::string& path);
void CopyFakeUninstaller(const std::string& to);

// The registry view a 32-bit program sees under WoW64, named so that the
// product's keys do not depend on the view this program gets by default;
// 32-bit Windows ignores it.
constexpr REGSAM kProgramView = KEY_WOW64_32KEY;

inline bool KeyExists(HKEY root, const std::string& path, REGSAM view = kProgramView) {
  return testkit::KeyExists(root, path, view);
}
bool ValueExists(HKEY root, const std::string& path, const std::string& name, REGSAM view = kProgramView);
// A key with a string value, and `depth` levels of subkeys below it, each
// with a value and two children on the first level.
void CreateKeyTree(HKEY root, const std::string& path, int depth, REGSAM view = kProgramView);

extern const char* const kProductKey;      // Software\Dovrane Ltd\Kestal40
extern const char* const kMakerKey;        // Software\Dovrane Ltd
extern const char* const kSiblingKey;      // Software\Dovrane Ltd\Tessaro
// The four files the removal deletes, full paths.
std::vector<std::string> LeftoverFiles();

// The four files, the profile (with ConfigLocation unless empty), both key
// trees and their sibling, and an uninstaller under a path with a blank.
struct DemoInstallation {
  std::string configLocation = "C:\\Kestal Demo\\Config\\";
  std::string uninstaller = "C:\\Program Files\\Kestal\\Uninst.exe";
  bool writeProfile = true;
  int keyDepth = 3;
  bool underMachine = true;  // the product key under HKLM as well as HKCU

  void Create() const;
};

// The command line the product's setup gives: its uninstaller, where the
// demo installation puts it, and one argument.
inline const char kDemoArgs[] = "\"C:\\Program Files\\Kestal\\Uninst.exe\" /remove";

// How long a program whose question was ended may take to exit: only a
// guard against a hang, no timing is tested.
constexpr DWORD kPromptExitMs = 15000;

class Removal : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Starts KestalRemove.exe (or another build of it) with the given text
  // after the program name on its command line, in `currentDir`.
  void Start(const std::string& arguments, const std::string& exe = "KestalRemove.exe");
  // The same for another process, which the caller ends with End (or
  // leaves to its owners, which close its handles but let it run).
  testkit::TChildProcess Launch(const std::string& path, const std::string& arguments) const;
  // Ends the child if it still runs, and closes its handles.
  static void End(testkit::TChildProcess& child);
  HWND WaitMainWindow();
  // The hidden application window that carries the taskbar button.
  HWND AppWindow() const;
  HWND WaitDialog(const std::string& caption = "Warning");
  // Exit code, or a failed assertion if it did not end in time.
  DWORD WaitExit(DWORD timeoutMs = 30000);
  void Answer(const std::string& button);  // clicks a button of the dialog
  // Starts, answers Yes and expects the program to end with 0.
  void AcceptRemoval(const std::string& arguments);
  // Until the fake uninstaller has written its first record.
  void WaitUninstallerStarted() const;

  std::vector<FakeRun> Runs() const;
  void ExpectEverythingRemoved() const;
  void ExpectNothingTouched() const;

  DemoInstallation install;
  std::string recordPath = "C:\\kr-record.txt";
  std::string currentDir = "C:\\KrStart";
  testkit::TChildProcess process;
};

}  // namespace e2e
