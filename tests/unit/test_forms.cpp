// The application object and forms: the main loop, the first showing, the
// quit message taken by a nested loop, and a window procedure entered again
// while it runs, recorded as a sequence of messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Forms.h"
#include "StdCtrls.h"

namespace {

constexpr UINT WM_WORK = WM_USER + 1;
constexpr UINT WM_INNER = WM_USER + 2;

struct TSeen {
  UINT msg;
  int depth;  // 1 for the outer entry of WndProc, 2 when entered again
};

class TTestForm : public TForm {
public:
  explicit TTestForm(TComponent* owner) : TForm(owner) {}
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TLabel* Label1 = nullptr;

  void FormShow(TObject*) {
    ++shows;
    visibleAtShow = IsWindowVisible(Handle()) != FALSE;
    (void)PostMessageA(Handle(), WM_WORK, 0, 0);
  }

  void WndProc(TMessage& m) override {
    ++depth;
    if (m.Msg == WM_WORK || m.Msg == WM_INNER || m.Msg == WM_CLOSE) seen.push_back({m.Msg, depth});
    if (m.Msg == WM_WORK) {
      Work();
      Close();
    } else {
      TForm::WndProc(m);
    }
    --depth;
  }

  // Runs a nested loop, as the removal's wait does, during which the form
  // gets more work and a close request.
  void Work() {
    (void)PostMessageA(Handle(), WM_INNER, 0, 0);
    (void)PostMessageA(Handle(), WM_CLOSE, 0, 0);
    for (int i = 0; i < 50; ++i) {
      Sleep(2);
      Application->ProcessMessages();
    }
    terminatedInside = Application->Terminated();
    visibleAfterClose = IsWindowVisible(Handle()) != FALSE;
  }

  int shows = 0;
  int depth = 0;
  bool visibleAtShow = true;
  bool terminatedInside = false;
  bool visibleAfterClose = false;
  std::vector<TSeen> seen;
};

const TClassInfo& TTestForm::StaticClassInfo() {
  using F = TTestForm;
  static const TClassInfo info = TClassInfo::Builder("TTestForm")
                                     .Parent<TForm>()
                                     .Method<&F::FormShow>("FormShow")
                                     .Field<&F::Label1>("Label1");
  return info;
}

TTestForm* frmTest = nullptr;

// One program run: the application creates the form from its resource and
// runs until the form closes. Everything below looks at what happened.
class ApplicationRun : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Application->Initialize();
    Application->CreateForm(frmTest);
    ASSERT_NE(frmTest, nullptr);
    hiddenBeforeRun = !IsWindowVisible(frmTest->Handle());
    Application->Run();
  }
  static bool hiddenBeforeRun;
};
bool ApplicationRun::hiddenBeforeRun = false;

TEST_F(ApplicationRun, FirstFormIsTheMainFormWithItsWindowHiddenUntilRun) {
  EXPECT_EQ(Application->MainForm(), frmTest);
  EXPECT_TRUE(hiddenBeforeRun);
  EXPECT_EQ(frmTest->Owner(), Application);
  EXPECT_EQ(GetWindow(frmTest->Handle(), GW_OWNER), Application->Handle());
  // Shown with the main form: it carries the taskbar button.
  EXPECT_TRUE(IsWindowVisible(Application->Handle()));
}

TEST_F(ApplicationRun, OnShowComesOnceBeforeTheWindowIsVisible) {
  EXPECT_EQ(frmTest->shows, 1);
  EXPECT_FALSE(frmTest->visibleAtShow);
}

TEST_F(ApplicationRun, CentredOnTheScreenAtTheFirstShowing) {
  RECT r;
  ASSERT_TRUE(GetWindowRect(frmTest->Handle(), &r));
  EXPECT_EQ(r.right - r.left, 300);
  EXPECT_EQ(r.bottom - r.top, 120);
  EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - 300) / 2);
  EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - 120) / 2);
}

TEST_F(ApplicationRun, WndProcIsEnteredAgainFromTheNestedLoop) {
  const std::vector<std::pair<UINT, int>> expected = {{WM_WORK, 1}, {WM_INNER, 2}, {WM_CLOSE, 2}};
  ASSERT_EQ(frmTest->seen.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(frmTest->seen[i].msg, expected[i].first) << "message " << i;
    EXPECT_EQ(frmTest->seen[i].depth, expected[i].second) << "message " << i;
  }
}

TEST_F(ApplicationRun, QuitTakenByTheNestedLoopEndsTheMainLoopAfterwards) {
  // The close request inside the work posted the quit message, which the
  // nested loop took: the work went on, and Run returned once it was done.
  EXPECT_TRUE(frmTest->terminatedInside);
  EXPECT_TRUE(Application->Terminated());
  // Closing the main form does not hide it.
  EXPECT_TRUE(frmTest->visibleAfterClose);
}

TEST_F(ApplicationRun, LabelIsAChildWindowSizedToItsText) {
  ASSERT_NE(frmTest->Label1, nullptr);
  HWND label = frmTest->Label1->Handle();
  EXPECT_EQ(GetParent(label), frmTest->Handle());
  char text[64] = {};
  GetWindowTextA(label, text, sizeof text);
  EXPECT_STREQ(text, "Label text");
  RECT r;
  GetWindowRect(label, &r);
  EXPECT_EQ(r.right - r.left, frmTest->Label1->Width());
  EXPECT_GT(frmTest->Label1->Width(), 20);
}

TEST(ApplicationTitle, IsTheProgramFileNameWithoutExtension) {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string name(path);
  name = name.substr(name.find_last_of('\\') + 1);
  name = name.substr(0, name.rfind('.'));
  EXPECT_EQ(Application->Title(), name);
  char caption[MAX_PATH] = {};
  GetWindowTextA(Application->Handle(), caption, MAX_PATH);
  EXPECT_EQ(caption, name);
}

}  // namespace
