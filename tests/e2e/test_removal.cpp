// The removal from start to end, with the real program in its own prefix.
#include <gtest/gtest.h>

#include "probe.h"
#include "removal_fixture.h"

namespace e2e {
namespace {


TEST_F(Removal, AcceptedRunsTheUninstallerOnceThenDeletesEverything) {
  install.Create();
  AcceptRemoval(kDemoArgs);

  const std::vector<FakeRun> runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].cmdline, "\"C:\\Program Files\\Kestal\\Uninst.exe\" /remove");
  EXPECT_EQ(runs[0].cwd, "C:\\Kestal Demo\\Config");
  EXPECT_EQ(runs[0].show, SW_SHOW);
  EXPECT_TRUE(runs[0].ended);
  // Waited for: nothing was deleted before the uninstaller had ended.
  for (const std::string& f : LeftoverFiles()) {
    EXPECT_TRUE(runs[0].existsStart.at(f)) << f;
    EXPECT_TRUE(runs[0].existsEnd.at(f)) << f;
  }
  ExpectEverythingRemoved();
}

// Every way of ending the question but Yes: on the dialog itself, and the
// close requests that reach the program's other windows while it is open
// (Task Manager's "End task" sends WM_CLOSE to the main window, the
// taskbar's "Close window" SC_CLOSE to the application window). The main
// window is disabled behind the question, so its close box and Alt+F4 do
// nothing: the question stays, and No then ends the program.
enum class Decline {
  NoButton,
  Escape,
  CloseBox,
  CloseMessage,
  MainWindowCloseMessage,
  MainWindowCloseBox,
  MainWindowAltF4,
  TaskbarClose,
};

struct DeclineCase {
  const char* name;
  Decline how;
};

class Declining : public Removal, public ::testing::WithParamInterface<DeclineCase> {};

TEST_P(Declining, ReadsRunsAndDeletesNothing) {
  install.Create();
  Start(kDemoArgs);
  HWND main = WaitMainWindow();
  HWND dialog = WaitDialog();
  ASSERT_NE(main, nullptr);
  ASSERT_NE(dialog, nullptr);
  switch (GetParam().how) {
    case Decline::NoButton: ASSERT_TRUE(probe::ClickButton(dialog, "&No")); break;
    case Decline::Escape: ASSERT_TRUE(probe::PressKey(dialog, VK_ESCAPE)); break;
    case Decline::CloseBox: ASSERT_TRUE(probe::SysClose(dialog)); break;
    case Decline::CloseMessage: ASSERT_TRUE(probe::PostClose(dialog)); break;
    case Decline::MainWindowCloseMessage: ASSERT_TRUE(probe::PostClose(main)); break;
    case Decline::MainWindowCloseBox: ASSERT_TRUE(probe::SysClose(main)); break;
    case Decline::MainWindowAltF4: ASSERT_TRUE(probe::PressAltKey(main, VK_F4)); break;
    case Decline::TaskbarClose: ASSERT_TRUE(probe::SysClose(AppWindow())); break;
  }
  if (GetParam().how == Decline::MainWindowCloseBox || GetParam().how == Decline::MainWindowAltF4) {
    HWND no = probe::FindChild(dialog, "Button", "&No");
    ASSERT_TRUE(probe::DrainPosted(no, 10000));
    EXPECT_TRUE(IsWindowVisible(dialog)) << "a disabled window's close ended the question";
    ASSERT_TRUE(probe::ClickButton(dialog, "&No"));
  }
  EXPECT_EQ(WaitExit(kPromptExitMs), 0u);
  ExpectNothingTouched();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Declining,
    ::testing::Values(DeclineCase{"NoButton", Decline::NoButton}, DeclineCase{"Escape", Decline::Escape},
                      DeclineCase{"CloseBox", Decline::CloseBox},
                      DeclineCase{"CloseMessage", Decline::CloseMessage},
                      DeclineCase{"MainWindowCloseMessage", Decline::MainWindowCloseMessage},
                      DeclineCase{"MainWindowCloseBox", Decline::MainWindowCloseBox},
                      DeclineCase{"MainWindowAltF4", Decline::MainWindowAltF4},
                      DeclineCase{"TaskbarClose", Decline::TaskbarClose}),
    [](const ::testing::TestParamInfo<DeclineCase>& info) { return std::string(info.param.name); });

TEST_F(Removal, EnterAcceptsTheDefaultButton) {
  install.Create();
  Start(kDemoArgs);
  HWND dialog = WaitDialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(probe::PressKey(dialog, VK_RETURN));
  EXPECT_EQ(WaitExit(), 0u);
  EXPECT_EQ(Runs().size(), 1u);
  ExpectEverythingRemoved();
}

struct ArgCase {
  const char* name;
  std::string arguments;   // as the setup writes them after the program
  std::string uninstaller; // where the fake is placed
  std::string expected;    // the command line the uninstaller gets
};

class Arguments : public Removal, public ::testing::WithParamInterface<ArgCase> {};

TEST_P(Arguments, BuildTheUninstallerCommandLine) {
  install.uninstaller = GetParam().uninstaller;
  install.Create();
  AcceptRemoval(GetParam().arguments);
  const std::vector<FakeRun> runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].cmdline, GetParam().expected);
  ExpectEverythingRemoved();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Arguments,
    ::testing::Values(
        ArgCase{"Plain", "C:\\Kestal\\uninst.exe /remove", "C:\\Kestal\\uninst.exe", "C:\\Kestal\\uninst.exe /remove"},
        // A path with a blank is quoted again, so "C:\Program.exe" could never run.
        ArgCase{"QuotedPathWithBlank", "\"C:\\Program Files\\Kestal\\Uninst.exe\" /remove",
                "C:\\Program Files\\Kestal\\Uninst.exe", "\"C:\\Program Files\\Kestal\\Uninst.exe\" /remove"},
        ArgCase{"QuotedPathWithoutBlank", "\"C:\\Kestal\\uninst.exe\" /remove", "C:\\Kestal\\uninst.exe",
                "C:\\Kestal\\uninst.exe /remove"},
        ArgCase{"QuotedSecondLosesQuotes", "C:\\Kestal\\uninst.exe \"/log=C:\\My Logs\\u.log\"",
                "C:\\Kestal\\uninst.exe", "C:\\Kestal\\uninst.exe /log=C:\\My Logs\\u.log"},
        ArgCase{"EmptyPairSkipped", "\"\" C:\\Kestal\\uninst.exe /remove", "C:\\Kestal\\uninst.exe",
                "C:\\Kestal\\uninst.exe /remove"},
        ArgCase{"OneArgument", "C:\\Kestal\\uninst.exe", "C:\\Kestal\\uninst.exe", "C:\\Kestal\\uninst.exe "},
        ArgCase{"ThirdIgnored", "C:\\Kestal\\uninst.exe /remove /quiet", "C:\\Kestal\\uninst.exe",
                "C:\\Kestal\\uninst.exe /remove"},
        ArgCase{"TabsAndControlCharacters", "\tC:\\Kestal\\uninst.exe\t\x01/remove", "C:\\Kestal\\uninst.exe",
                "C:\\Kestal\\uninst.exe /remove"},
        ArgCase{"BytesAbove127", "C:\\K\xe9stal\\uninst.exe /d\xe9j\xe0", "C:\\K\xe9stal\\uninst.exe",
                "C:\\K\xe9stal\\uninst.exe /d\xe9j\xe0"}),
    [](const ::testing::TestParamInfo<ArgCase>& info) { return std::string(info.param.name); });

struct DirCase {
  const char* name;
  std::string configLocation;
  std::string expectedCwd;
};

class ConfigDirectory : public Removal, public ::testing::WithParamInterface<DirCase> {};

TEST_P(ConfigDirectory, IsWhereTheUninstallerStarts) {
  install.configLocation = GetParam().configLocation;
  install.Create();
  AcceptRemoval(kDemoArgs);
  const std::vector<FakeRun> runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].cwd, GetParam().expectedCwd);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigDirectory,
    ::testing::Values(DirCase{"EndsInBackslash", "C:\\Kestal Demo\\Config\\", "C:\\Kestal Demo\\Config"},
                      DirCase{"NamesAFile", "C:\\Kestal Demo\\Config\\kestal.cfg", "C:\\Kestal Demo\\Config"},
                      DirCase{"NoTrailingBackslash", "C:\\Kestal Demo\\Config", "C:\\Kestal Demo"},
                      DirCase{"DriveRoot", "C:\\kestal.cfg", "C:\\"},
                      // Quoted, so that the profile reader keeps the blanks.
                      DirCase{"SurroundingBlanks", "\"  C:\\Kestal Demo\\Config\\  \"", "C:\\Kestal Demo\\Config"},
                      // No separator: the uninstaller starts where the removal was started.
                      DirCase{"NoSeparator", "Config", "C:\\KrStart"},
                      // "C:" alone is the current directory on drive C.
                      DirCase{"ForwardSlashes", "C:/Kestal Demo/Config", "C:\\KrStart"}),
    [](const ::testing::TestParamInfo<DirCase>& info) { return std::string(info.param.name); });

// Whatever became of the uninstaller, or when there was none to run, the
// leftovers still go and the program ends with 0.
struct OutcomeCase {
  const char* name;
  std::string arguments;
  bool writeProfile;
  const char* setting;  // fake uninstaller setting, or null
  const char* value;
  size_t runs;          // uninstaller runs recorded
};

class UninstallerOutcome : public Removal, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(UninstallerOutcome, DeletionsStillHappen) {
  const OutcomeCase& c = GetParam();
  install.writeProfile = c.writeProfile;
  install.Create();
  if (c.setting && std::string(c.setting) == "KR_FAKE_CRASH") {
    ASSERT_TRUE(testkit::AvoidCrashDialog());
  }
  if (c.setting) SetEnvironmentVariableA(c.setting, c.value);
  AcceptRemoval(c.arguments);
  const std::vector<FakeRun> runs = Runs();
  ASSERT_EQ(runs.size(), c.runs);
  // A crashed uninstaller never writes the end of its record.
  if (c.runs) {
    EXPECT_EQ(runs[0].ended, c.setting == nullptr || std::string(c.setting) != "KR_FAKE_CRASH");
  }
  ExpectEverythingRemoved();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UninstallerOutcome,
    ::testing::Values(OutcomeCase{"NoArguments", "", true, nullptr, nullptr, 0},
                      OutcomeCase{"NoProfile", kDemoArgs, false, nullptr, nullptr, 0},
                      OutcomeCase{"CannotStart", "C:\\Kestal\\missing.exe /remove", true, nullptr, nullptr, 0},
                      OutcomeCase{"Crashes", kDemoArgs, true, "KR_FAKE_CRASH", "1", 1},
                      OutcomeCase{"Fails", kDemoArgs, true, "KR_FAKE_EXIT", "255", 1}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

TEST_F(Removal, WindowStaysResponsiveWhileWaitingAndCloseDoesNotInterrupt) {
  install.Create();
  // The uninstaller runs until its own window is answered.
  SetEnvironmentVariableA("KR_FAKE_WINDOW", "1");
  SetEnvironmentVariableA("KR_FAKE_SLEEP_MS", "60000");
  Start(kDemoArgs);
  HWND main = WaitMainWindow();
  ASSERT_NE(main, nullptr);
  Answer("&Yes");
  HWND uninstaller = probe::WaitTop("Fake uninstaller", "#32770", 20000, 0, true);
  ASSERT_NE(uninstaller, nullptr);

  for (int i = 0; i < 10; ++i) EXPECT_NE(probe::Ping(main, 2000), -1) << "the window did not answer";
  // Sent, so that each has been handled when the call returns.
  ASSERT_TRUE(probe::SendAndWait(main, WM_SYSCOMMAND, SC_CLOSE, 5000));
  ASSERT_TRUE(probe::SendAndWait(main, WM_CLOSE, 0, 5000));
  for (int i = 0; i < 3; ++i) EXPECT_NE(probe::Ping(main, 2000), -1) << "the wait ended";
  EXPECT_TRUE(IsWindowVisible(main)) << "closing hid the window during the wait";
  EXPECT_EQ(WaitForSingleObject(process.Process.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  for (const std::string& f : LeftoverFiles()) EXPECT_TRUE(FileExists(f)) << "deleted during the wait: " << f;

  ASSERT_TRUE(probe::ClickButton(uninstaller, "OK"));
  EXPECT_EQ(WaitExit(), 0u);
  const std::vector<FakeRun> runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(runs[0].ended);
  // Nothing went before the uninstaller had ended.
  for (const std::string& f : LeftoverFiles()) EXPECT_TRUE(runs[0].existsEnd.at(f)) << f;
  ExpectEverythingRemoved();
}

TEST_F(Removal, ReadOnlyFileStaysAndTheRestGoes) {
  install.Create();
  const std::vector<std::string> files = LeftoverFiles();
  ASSERT_TRUE(SetFileAttributesA(files[0].c_str(), FILE_ATTRIBUTE_READONLY));
  AcceptRemoval(kDemoArgs);
  EXPECT_TRUE(FileExists(files[0]));
  for (size_t i = 1; i < files.size(); ++i) EXPECT_FALSE(FileExists(files[i])) << files[i];
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kProductKey));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kProductKey));
}

TEST_F(Removal, DeepKeyTreeGoesWholeAndItsParentStays) {
  install.keyDepth = 12;
  install.Create();
  ASSERT_TRUE(KeyExists(HKEY_CURRENT_USER, std::string(kProductKey) + "\\Level12\\Level11\\Level10\\Level9"));
  AcceptRemoval(kDemoArgs);
  ExpectEverythingRemoved();
}

TEST_F(Removal, NothingInstalledStillEndsNormally) {
  install.uninstaller.clear();
  install.writeProfile = false;
  AcceptRemoval("");
}

TEST_F(Removal, KeyMissingUnderOneRootStillRemovedUnderTheOther) {
  // Wine keeps no registry ACLs, so a key that cannot be opened is played by
  // one that does not exist.
  install.underMachine = false;
  install.Create();
  ASSERT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kProductKey));
  AcceptRemoval(kDemoArgs);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kProductKey));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kMakerKey));
}

}  // namespace
}  // namespace e2e
