// A second start while a removal runs: it asks nothing, changes nothing,
// ends with 0 and brings the running removal to the front.
#include <gtest/gtest.h>

#include "probe.h"
#include "removal_fixture.h"

namespace e2e {
namespace {

// What the running removal is doing when the second one starts.
enum class First {
  Asking,              // its question is open
  Waiting,             // it waits for a slow uninstaller
  MinimisedWhileWaiting,
};

struct InstanceCase {
  const char* name;
  First first;
};

class SecondInstance : public Removal, public ::testing::WithParamInterface<InstanceCase> {
protected:
  void TearDown() override {
    End(second);
    End(other);
    Removal::TearDown();
  }

  // Another program's window in front of the removal, as a window the
  // user went to meanwhile: a fake uninstaller of its own, which records
  // nothing.
  HWND StartOtherProgram() {
    SetEnvironmentVariableA("KR_FAKE_RECORD", nullptr);
    SetEnvironmentVariableA("KR_FAKE_WINDOW", "1");
    SetEnvironmentVariableA("KR_FAKE_SLEEP_MS", "60000");
    other = Launch(ToolsDir() + "\\fakeuninst.exe", "");
    SetEnvironmentVariableA("KR_FAKE_RECORD", recordPath.c_str());
    SetEnvironmentVariableA("KR_FAKE_WINDOW", nullptr);
    SetEnvironmentVariableA("KR_FAKE_SLEEP_MS", nullptr);
    return other.hProcess ? probe::WaitTop("Fake uninstaller", "#32770", 20000, other.dwProcessId, true) : nullptr;
  }

  // Until the second instance has ended; false if it showed a window
  // meanwhile or did not end in time.
  bool SecondEndsWithoutAWindow(DWORD& code) {
    bool shown = false;
    const bool ended = WaitFor(
        [&] {
          if (probe::FindTop("", "", second.dwProcessId, true) != nullptr) shown = true;
          return WaitForSingleObject(second.hProcess, 0) == WAIT_OBJECT_0;
        },
        kPromptExitMs);
    EXPECT_TRUE(ended) << "the second instance did not end";
    EXPECT_FALSE(shown) << "the second instance showed a window";
    code = 0xFFFFFFFF;
    (void)GetExitCodeProcess(second.hProcess, &code);
    return ended && !shown;
  }

  PROCESS_INFORMATION second{}, other{};
};

// The window is in front and its thread has caught up with what the X
// server told it (under Wine a focus event handled late takes the
// foreground back).
void ExpectSettledInFront(HWND wnd, const char* what) {
  ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == wnd; })) << what << " not in front; " << probe::DescribeForeground();
  for (int i = 0; i < 3; ++i) ASSERT_NE(probe::Ping(wnd, 5000), -1) << what;
}

TEST_P(SecondInstance, AsksNothingChangesNothingAndBringsTheFirstToTheFront) {
  const First state = GetParam().first;
  install.Create();
  if (state != First::Asking) {
    SetEnvironmentVariableA("KR_FAKE_WINDOW", "1");
    SetEnvironmentVariableA("KR_FAKE_SLEEP_MS", "60000");
  }
  Start(kDemoArgs);
  HWND main = WaitMainWindow();
  HWND dialog = WaitDialog();
  ASSERT_NE(main, nullptr);
  ASSERT_NE(dialog, nullptr);
  ExpectSettledInFront(dialog, "the question");

  HWND front = dialog;  // what the second start must bring forward
  HWND away = nullptr;  // what is in front until then
  if (state == First::Asking) {
    away = StartOtherProgram();
    ASSERT_NE(away, nullptr) << "the other program's window did not appear";
  } else {
    ASSERT_TRUE(probe::ClickButton(dialog, "&Yes"));
    WaitUninstallerStarted();
    away = probe::WaitTop("Fake uninstaller", "#32770", 20000, 0, true);
    ASSERT_NE(away, nullptr);
    front = main;
  }
  ExpectSettledInFront(away, "the other window");
  HWND app = AppWindow();
  ASSERT_NE(app, nullptr);
  if (state == First::MinimisedWhileWaiting) {
    ASSERT_TRUE(probe::SysCommand(app, SC_MINIMIZE));
    ASSERT_TRUE(WaitFor([&] { return IsIconic(app) && !IsWindowVisible(main); })) << "not minimised";
  }

  second = Launch(BuildDir() + "\\KestalRemove.exe", kDemoArgs);
  ASSERT_NE(second.hProcess, nullptr);
  DWORD code = 0;
  ASSERT_TRUE(SecondEndsWithoutAWindow(code));
  EXPECT_EQ(code, 0u);

  EXPECT_TRUE(WaitFor([&] { return GetForegroundWindow() == front; }))
      << "the first removal did not come to the front; " << probe::DescribeForeground();
  EXPECT_FALSE(IsIconic(app));
  EXPECT_TRUE(IsWindowVisible(main));
  // One question, the first's, and no uninstaller run of the second.
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the first ended";
  EXPECT_EQ(Runs().size(), state == First::Asking ? 0u : 1u);
  for (const std::string& f : LeftoverFiles()) EXPECT_TRUE(FileExists(f)) << "deleted: " << f;
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kProductKey));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kProductKey));

  // The first goes on as if alone.
  if (state == First::Asking) {
    ASSERT_TRUE(probe::ClickButton(dialog, "&No"));
    EXPECT_EQ(WaitExit(kPromptExitMs), 0u);
    ExpectNothingTouched();
  } else {
    ASSERT_TRUE(probe::ClickButton(away, "OK"));
    EXPECT_EQ(WaitExit(), 0u);
    EXPECT_EQ(Runs().size(), 1u);
    ExpectEverythingRemoved();
  }
}

INSTANTIATE_TEST_SUITE_P(
    While, SecondInstance,
    ::testing::Values(InstanceCase{"Asking", First::Asking}, InstanceCase{"Waiting", First::Waiting},
                      InstanceCase{"MinimisedWhileWaiting", First::MinimisedWhileWaiting}),
    [](const ::testing::TestParamInfo<InstanceCase>& info) { return std::string(info.param.name); });

// Once the first has ended, a new start is a removal of its own.
TEST_F(Removal, AStartAfterTheFirstEndedAsksAgain) {
  install.Create();
  Start("");
  ASSERT_TRUE(probe::ClickButton(WaitDialog(), "&No"));
  ASSERT_EQ(WaitExit(kPromptExitMs), 0u);
  End(process);
  AcceptRemoval(kDemoArgs);
  EXPECT_EQ(Runs().size(), 1u);
  ExpectEverythingRemoved();
}

}  // namespace
}  // namespace e2e
