// The application object and forms: the main loop, the first showing, the
// quit message taken by a nested loop, and a window procedure entered again
// while it runs, recorded as a sequence of messages.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Forms.h"
#include "StdCtrls.h"
#include "app_standin.h"
#include "probe.h"
#include "testkit.h"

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
  static const TClassInfo info = TClassInfo::Builder<F>("TTestForm")
                                     .Parent<TForm>()
                                     .Method("FormShow", &F::FormShow)
                                     .Field("Label1", &F::Label1);
  return info;
}

TTestForm* frmTest = nullptr;

// One program run: the application creates the form from its resource and
// runs until the form closes. Everything below looks at what happened. The
// run is a stand-in's, so that its main form and its end are gone again
// after the suite.
class ApplicationRun : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    standIn = new TApplicationStandIn;
    Application->Initialize();
    Application->CreateForm(frmTest);
    ASSERT_NE(frmTest, nullptr);
    hiddenBeforeRun = !IsWindowVisible(frmTest->Handle());
    Application->Run();
  }
  static void TearDownTestSuite() {
    delete standIn;  // and the form with it
    standIn = nullptr;
    frmTest = nullptr;
  }
  static TApplicationStandIn* standIn;
  static bool hiddenBeforeRun;
};
TApplicationStandIn* ApplicationRun::standIn = nullptr;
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

TEST_F(ApplicationRun, FormClassHasTheApplicationIconAndItsSmallOne) {
  const HWND form = frmTest->Handle();
  EXPECT_EQ(reinterpret_cast<HICON>(GetClassLongPtrA(form, GCLP_HICON)), Application->Icon());
  const auto small = reinterpret_cast<HICON>(GetClassLongPtrA(form, GCLP_HICONSM));
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small, reinterpret_cast<HICON>(GetClassLongPtrA(Application->Handle(), GCLP_HICONSM)))
      << "the small icon is made once, for the application's class";
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(small, &info));
  BITMAP bits{};
  (void)GetObjectA(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bits, &bits);
  EXPECT_EQ(bits.bmWidth, GetSystemMetrics(SM_CXSMICON));
  if (info.hbmColor) DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
}

namespace {
// What the shell shows for a window: its own icon, else its class's.
HICON ShownIcon(HWND window, WPARAM type, int classIndex) {
  if (auto own = reinterpret_cast<HICON>(SendMessageA(window, WM_GETICON, type, 0))) return own;
  return reinterpret_cast<HICON>(GetClassLongPtrA(window, classIndex));
}
}  // namespace

TEST_F(ApplicationRun, TaskbarButtonShowsTheApplicationIcon) {
  const HWND app = Application->Handle();
  EXPECT_EQ(ShownIcon(app, ICON_BIG, GCLP_HICON), Application->Icon());
  EXPECT_EQ(ShownIcon(app, ICON_SMALL2, GCLP_HICONSM), Application->SmallIcon());
  EXPECT_NE(Application->SmallIcon(), nullptr);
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

// Runs `opener` here while a thread of its own waits for an error box of
// this process that shows `text` and answers it with OK; true when one was
// shown, on this thread.
bool ErrorBoxShown(const std::string& text, const std::function<void()>& opener) {
  const DWORD self = GetCurrentThreadId();
  std::atomic<bool> shown{false};
  testkit::TestThread watch([&] {
    HWND box = probe::WaitTop("", "#32770", 30000, GetCurrentProcessId(), true);
    if (box && GetWindowThreadProcessId(box, nullptr) == self && probe::FindChild(box, "Static", text))
      shown = true;
    if (box) (void)probe::ClickButton(box, "OK");
  });
  opener();
  watch.Join();
  return shown;
}

TEST(ApplicationException, ThatCannotBePostedIsShownBeforeRunReturns) {
  // Never initialised: no window to post to.
  TApplication app(nullptr);
  bool posted = true;
  testkit::TestThread worker(
      [&] { posted = app.PostException(std::make_exception_ptr(std::runtime_error("kept failure"))); });
  worker.Join();
  EXPECT_FALSE(posted);
  EXPECT_TRUE(ErrorBoxShown("kept failure", [&] { app.Run(); }));
}

// Ends the main loop with an exception still queued: the quit is taken by a
// nested loop, and the exception is posted after it, followed by a second
// quit, which would end the box at once if it were left pending.
class TQuitFirstForm : public TTestForm {
public:
  using TTestForm::TTestForm;
  void WndProc(TMessage& m) override {
    if (m.Msg != WM_WORK) {
      TTestForm::WndProc(m);
      return;
    }
    Close();
    Application->ProcessMessages();
    quitTaken = Application->Terminated();
    posted = Application->PostException(std::make_exception_ptr(std::runtime_error("left in the queue")));
    Close();
  }
  bool quitTaken = false;
  bool posted = false;
};

TEST(ApplicationException, PostedButLeftInTheQueueIsShownBeforeRunReturns) {
  TApplicationStandIn standIn;
  TApplication& app = standIn.App;
  app.Initialize();
  TQuitFirstForm* form = nullptr;
  app.CreateForm(form);
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(ErrorBoxShown("left in the queue", [&] { app.Run(); }));
  EXPECT_TRUE(form->quitTaken);
  EXPECT_TRUE(form->posted);
  // The second quit is still there for whoever comes next.
  MSG msg;
  EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

// A worker's failure posted after the quit (the work's end came first): the
// box waits for its answer, and the quit still ends the loop after it.
TEST(ApplicationException, PostedAfterTheQuitIsShownUntilAnswered) {
  TApplicationStandIn standIn;
  TApplication& app = standIn.App;
  app.Initialize();
  PostQuitMessage(0);
  ASSERT_TRUE(app.PostException(std::make_exception_ptr(std::runtime_error("after the quit"))));
  EXPECT_TRUE(ErrorBoxShown("after the quit", [&] { app.ProcessMessages(); }));
  EXPECT_TRUE(app.Terminated());
}

}  // namespace
