// The main window as its form description builds it.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>

#include "case_name.h"
#include "Handles.h"
#include "iat_patch.h"
#include "probe.h"
#include "testkit.h"
#include "uRemoveMain95.h"

namespace {

// The program's own form description, linked into this test program as the
// same resource the program reads.
class MainForm : public ::testing::Test {
protected:
  void SetUp() override {
    form = new TfrmRemoveMain95(Application);
    form->LoadFromResource();
  }
  void TearDown() override { delete form; }
  TfrmRemoveMain95* form = nullptr;
};

TEST_F(MainForm, WindowValues) {
  EXPECT_EQ(form->Name(), "frmRemoveMain95");
  EXPECT_EQ(form->Caption(), "Uninstall...");
  EXPECT_EQ(form->Width(), 292);
  EXPECT_EQ(form->Height(), 110);
  EXPECT_EQ(form->Color(), clBtnFace);
  EXPECT_EQ(form->Position(), poScreenCenter);
  EXPECT_EQ(form->Font().Name(), "MS Sans Serif");
  EXPECT_EQ(form->Font().Height(), -11);
  EXPECT_EQ(form->Font().Style(), TFontStyles{});
  EXPECT_EQ(form->Font().Charset(), DEFAULT_CHARSET);
  EXPECT_EQ(form->Font().Color(), clWindowText);
  EXPECT_TRUE(form->OnShow());
}

TEST_F(MainForm, ComponentsInTheirOrderOwnedByTheWindow) {
  ASSERT_EQ(form->ComponentCount(), 3);
  EXPECT_EQ(form->Components(0), form->Label1);
  EXPECT_EQ(form->Components(1), form->foRemove);
  EXPECT_EQ(form->Components(2), form->aProcess);
}

TEST_F(MainForm, LabelHasItsOwnBoldFontOnTheWindow) {
  TLabel* label = form->Label1;
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->Caption(), "Removing installed files...");
  EXPECT_EQ(label->Parent(), form);
  EXPECT_FALSE(label->ParentFont());
  EXPECT_EQ(label->Font().Name(), "MS Sans Serif");
  EXPECT_EQ(label->Font().Height(), -16);
  EXPECT_EQ(label->Font().Style(), TFontStyles{fsBold});
  EXPECT_EQ(label->Left(), 16);
  EXPECT_EQ(label->Top(), 16);
  // Sized to its text, not left at the stored 205 x 20.
  SIZE size{};
  {
    const TWindowDC dc(nullptr);
    const TSelectObject font(dc.get(), label->Font().Handle());
    GetTextExtentPoint32A(dc.get(), label->Caption().c_str(), static_cast<int>(label->Caption().size()), &size);
  }
  EXPECT_EQ(label->Width(), size.cx);
  EXPECT_EQ(label->Height(), size.cy);
}

TEST_F(MainForm, LauncherShowsWaitsAndReportsToTheWindow) {
  TProcess* launcher = form->aProcess;
  ASSERT_NE(launcher, nullptr);
  EXPECT_EQ(launcher->ShowWindow(), swShow);
  EXPECT_TRUE(launcher->Wait());
  EXPECT_TRUE(launcher->Command().empty());
  EXPECT_TRUE(launcher->Directory().empty());
  ASSERT_TRUE(launcher->OnFinished());
  ProcessDone.store(false);
  launcher->OnFinished()(launcher, 255);
  EXPECT_TRUE(ProcessDone.load());
}

TEST_F(MainForm, FileOperationIsConfiguredAndIdle) {
  TFileOperation* op = form->foRemove;
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(op->Operation(), foDelete);
  EXPECT_EQ(op->Flags(), (TFileOpFlags{fofAllowUndo, fofNoConfirmation, fofNoConfirmMkDir}));
  EXPECT_FALSE(op->Active());
  EXPECT_FALSE(op->OperationAborted());
  EXPECT_TRUE(op->FilesFrom().empty());
  EXPECT_TRUE(op->FilesTo().empty());
  ASSERT_EQ(op->About()->Count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ((*op->About())[i], kFileOperationAbout[i]);
}

TEST(MainFormScaling, AtTheDesignResolutionNothingMoves) {
  const int ppi = GetDeviceCaps(TWindowDC(nullptr).get(), LOGPIXELSY);
  if (ppi != 96) GTEST_SKIP() << "display is at " << ppi << " pixels per inch";
  TfrmRemoveMain95 form(nullptr);
  form.LoadFromResource();
  EXPECT_EQ(form.PixelsPerInch(), 96);
  EXPECT_EQ(form.TextHeight(), 13);
  EXPECT_EQ(form.Label1->Font().Height(), -16);
  EXPECT_EQ(form.Font().Height(), -11);
}

// The uninstaller's working directory from the profile value, under the
// single-byte code page of the plain run and under code page 932, where
// 0x95 0x5C is one character (a table) and 0x83 0x5C another.
struct TConfigCase {
  const char* Name;
  const char* Value;
  const char* SingleByte;  // in a single-byte code page
  const char* Cp932;
};

const TConfigCase kConfigCases[] = {
    {"Folder", "C:\\Kestal\\Config\\", "C:\\Kestal\\Config\\", "C:\\Kestal\\Config\\"},
    {"FileInAJapaneseFolder", "C:\\\x95\x5C\\kestal.cfg", "C:\\\x95\x5C\\", "C:\\\x95\x5C\\"},
    {"EndsInADoubleByteCharacter", "C:\\\x95\x5C", "C:\\\x95\x5C", "C:\\"},
    {"TwoOfThem", "C:\\Kestal\\\x83\x5C\x95\x5C", "C:\\Kestal\\\x83\x5C\x95\x5C", "C:\\Kestal\\"},
    {"OnlyDoubleByte", "\x95\x5C", "\x95\x5C", ""},
};

class ConfigDirectoryTest : public ::testing::TestWithParam<TConfigCase> {};

TEST_P(ConfigDirectoryTest, InTheSingleByteCodePage) {
  ASSERT_NE(GetACP(), 932u) << "the plain run has a single-byte code page";
  EXPECT_EQ(ConfigDirectory(GetParam().Value), GetParam().SingleByte);
}

class Cp932ConfigDirectory : public ConfigDirectoryTest {};

TEST_P(Cp932ConfigDirectory, KeepsDoubleByteCharactersWhole) {
  ASSERT_EQ(GetACP(), 932u) << "the ANSI code page is " << GetACP()
                            << ", not 932: this case runs under LANG=ja_JP.UTF-8";
  EXPECT_EQ(ConfigDirectory(GetParam().Value), GetParam().Cp932);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfigDirectoryTest, ::testing::ValuesIn(kConfigCases), CaseName());
INSTANTIATE_TEST_SUITE_P(Cases, Cp932ConfigDirectory, ::testing::ValuesIn(kConfigCases), CaseName());

// PostMessageA, as this program calls it, refusing the start of the removal
// as a full queue does; other posts pass.
class TStartPostFault : public TFailingImport<TStartPostFault> {
public:
  explicit TStartPostFault(LONG calls) : TFailingImport(calls, "user32.dll", "PostMessageA", &Post) {}

private:
  static BOOL WINAPI Post(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_STARTREMOVAL && FailThisCall()) {
      SetLastError(ERROR_NOT_ENOUGH_QUOTA);
      return FALSE;
    }
    static const auto real = SystemFunction<decltype(&PostMessageA)>("user32.dll", "PostMessageA");
    return real(wnd, msg, wp, lp);
  }
};

// Answers every confirmation this process asks with "&No", until it is
// destroyed, and counts them.
class TConfirmationWatch {
public:
  TConfirmationWatch() : FThread([this] { Run(); }) {}
  ~TConfirmationWatch() { Stop(); }
  void Stop() {
    FStop = true;
    FThread.Join();
  }
  int Answered() const { return FAnswered; }

private:
  void Run() {
    while (!FStop) {
      HWND dialog = probe::WaitTop("Warning", "#32770", 100, GetCurrentProcessId(), true);
      if (!dialog || !probe::ClickButton(dialog, "&No")) continue;
      ++FAnswered;
      (void)probe::WaitGone(dialog, 30000);
    }
  }

  std::atomic<bool> FStop{false};
  std::atomic<int> FAnswered{0};
  testkit::TestThread FThread;
};

// Dispatches this thread's messages until done() holds; false if it still
// does not after timeoutMs.
bool DispatchUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > timeoutMs) return false;
    Application->ProcessMessages();
    (void)MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  }
  return true;
}

struct TStartCase {
  const char* Name;
  LONG RefusedPosts;
};

class MainFormStart : public ::testing::TestWithParam<TStartCase> {};

// Refused posts of the start are tried again until one is taken; the
// removal then runs, and runs once, however often it is asked for.
TEST_P(MainFormStart, RemovalStartsOnceWhateverThePostsMeet) {
  TfrmRemoveMain95 form(nullptr);
  form.LoadFromResource();
  TConfirmationWatch watch;
  {
    TStartPostFault fault(GetParam().RefusedPosts);
    ASSERT_TRUE(fault.Installed()) << "PostMessageA is not imported by name";
    form.Show();
    // Declined, the removal closes the form, which for a form other than
    // the main one hides it.
    ASSERT_TRUE(DispatchUntil([&] { return !IsWindowVisible(form.Handle()); }, 30000))
        << "the removal did not start";
    EXPECT_EQ(fault.Failed(), GetParam().RefusedPosts);
  }
  // Handled before SendMessageA returns: a second removal would ask here.
  (void)SendMessageA(form.Handle(), WM_STARTREMOVAL, 0, 0);
  watch.Stop();
  EXPECT_EQ(watch.Answered(), 1);
}

const TStartCase kStartCases[] = {
    {"Taken", 0},
    {"RefusedOnce", 1},
    {"RefusedThreeTimes", 3},
};

INSTANTIATE_TEST_SUITE_P(Posts, MainFormStart, ::testing::ValuesIn(kStartCases), CaseName());

}  // namespace
