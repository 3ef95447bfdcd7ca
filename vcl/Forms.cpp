#include "Forms.h"

#include <commctrl.h>

#include <algorithm>
#include <memory>

#include "FormReader.h"
#include "Handles.h"
#include "SysUtils.h"

const char* const kPositionNames[2] = {"poDesigned", "poScreenCenter"};

TPosition PositionFromValue(const TPropValue& value) {
  for (const char* unplaced : {"poDefault", "poDefaultPosOnly", "poDefaultSizeOnly"})
    if (SameText(value.AsIdent(), unplaced))
      throw EReadError(std::string(unplaced) + " is not supported; use poDesigned or poScreenCenter");
  return TPropRead<TPosition>::Read(value);
}

namespace {
const char kAppWindowClass[] = "TApplication";
// Posted to the application window with a heap-held std::exception_ptr.
constexpr UINT WM_POSTEDEXCEPTION = WM_USER + 0x100;

HINSTANCE Instance() { return GetModuleHandleA(nullptr); }

// A sizeable frame with system menu, minimise and maximise boxes.
constexpr DWORD kFormStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;

// The program's file name without directory and extension.
std::string TitleFromModule() {
  char path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string name(path, n);
  size_t slash = name.find_last_of("\\/:");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

TApplication gApplication(nullptr);
}  // namespace

TApplication* Application = &gApplication;

// Not imported: comctl32's start-up registers its classes and loads the
// theme library, a cost the start would pay before the first window.
void InitThemedControls() {
  static const bool initialised = [] {
    HMODULE comctl = LoadLibraryA("comctl32.dll");
    if (!comctl) return false;
    using TInitCommonControlsEx = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    // GetProcAddress gives a generic FARPROC; the export has this signature.
    auto init = reinterpret_cast<TInitCommonControlsEx>(
        reinterpret_cast<void*>(GetProcAddress(comctl, "InitCommonControlsEx")));
    if (!init) return false;
    INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
    return init(&icc) != FALSE;
  }();
  (void)initialised;  // a failure leaves the plain controls, which still work
}

// --- TApplication -------------------------------------------------------

TApplication::TApplication(TComponent* owner) : TComponent(owner) {}

void TApplication::Initialize() {
  if (FHandle) return;
  FTitle = TitleFromModule();
  FIcon = LoadIconA(Instance(), "MAINICON");
  if (!FIcon) FIcon = LoadIconA(nullptr, IDI_APPLICATION);

  WNDCLASSA wc{};
  wc.lpfnWndProc = &TApplication::AppWndProc;
  wc.hInstance = Instance();
  wc.hIcon = FIcon;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = kAppWindowClass;
  (void)RegisterClassA(&wc);  // fails harmlessly if already registered

  // A zero-size window that only carries the taskbar button and owns the
  // forms, so they share one button with the application's title.
  FHandle = CreateWindowExA(0, kAppWindowClass, FTitle.c_str(),
                            WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                            GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0,
                            0, nullptr, nullptr, Instance(), nullptr);
  if (FHandle) {
    SendMessageA(FHandle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(FIcon));
    SetWindowLongPtrA(FHandle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
}

TApplication::~TApplication() {
  // The forms first: destroying the owner window would take theirs with it.
  DestroyComponents();
  // The one application object goes as the process ends, and the system
  // takes its window with it: destroying it here would cost the exit a
  // hide and a destroy on the X server for nothing anyone sees.
  if (FHandle) SetWindowLongPtrA(FHandle, GWLP_USERDATA, 0);
}

const TClassInfo& TApplication::StaticClassInfo() {
  static const TClassInfo info{"TApplication", &TComponent::StaticClassInfo(), nullptr, {}, {}, {}, {}};
  return info;
}

LRESULT CALLBACK TApplication::AppWndProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* app = reinterpret_cast<TApplication*>(GetWindowLongPtrA(wnd, GWLP_USERDATA));
  try {
    if (app) {
      switch (msg) {
        case WM_ACTIVATE:
          // Activation through the taskbar button goes on to the form or
          // the dialog that was last active.
          if (LOWORD(wp) != WA_INACTIVE) {
            if (HWND popup = app->ActivePopup()) (void)SetActiveWindow(popup);
          }
          return 0;
        case WM_SYSCOMMAND:
          // Done here: under Wine the default handling leaves this
          // zero-size window as it is. Restoring it works by default.
          if ((wp & 0xFFF0) == SC_MINIMIZE) {
            app->Minimize();
            return 0;
          }
          break;
        case WM_SIZE:
          // However the window was minimised or restored.
          if (wp == SIZE_MINIMIZED) app->FormsMinimized(true);
          else if (wp == SIZE_RESTORED) app->FormsMinimized(false);
          break;
        case WM_CLOSE:
          if (app->FMainForm) app->FMainForm->Close();
          return 0;
        case WM_POSTEDEXCEPTION:
          app->ShowPostedException(lp);
          return 0;
        default:
          break;
      }
    }
    return DefWindowProcA(wnd, msg, wp, lp);
  } catch (...) {
    if (app) app->HandleException();
    return 0;
  }
}

void TApplication::Run() {
  if (!FMainForm) return;
  FMainForm->Show();
  MSG msg;
  while (!FTerminated) {
    if (!ProcessMessage(msg)) (void)WaitMessage();
  }
}

bool TApplication::ProcessMessage(MSG& msg) {
  if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
  if (msg.message == WM_QUIT) {
    FTerminated = true;
    return true;
  }
  (void)TranslateMessage(&msg);
  (void)DispatchMessageA(&msg);
  return true;
}

void TApplication::ProcessMessages() {
  MSG msg;
  while (ProcessMessage(msg)) {
  }
}

HWND TApplication::ActivePopup() const {
  if (!FMainForm || !FMainForm->HandleAllocated()) return nullptr;
  HWND main = FMainForm->WindowHandle();
  HWND popup = IsWindowEnabled(main) ? main : GetLastActivePopup(main);
  if (popup == nullptr || !IsWindowVisible(popup) || !IsWindowEnabled(popup)) return nullptr;
  return popup;
}

void TApplication::Minimize() {
  if (FHandle && !IsIconic(FHandle)) (void)ShowWindow(FHandle, SW_MINIMIZE);
}

// Windows hides the owned windows of a minimised owner and shows them again
// on restore; Wine leaves them on screen, so it is done here for both.
void TApplication::FormsMinimized(bool minimized) {
  if (!FMainForm || !FMainForm->HandleAllocated()) return;
  HWND main = FMainForm->WindowHandle();
  if (minimized && !FFormsHidden && IsWindowVisible(main)) {
    FFormsHidden = true;
    (void)ShowOwnedPopups(main, FALSE);
    (void)ShowWindow(main, SW_HIDE);
  } else if (!minimized && FFormsHidden) {
    FFormsHidden = false;
    (void)ShowWindow(main, SW_SHOWNA);
    (void)ShowOwnedPopups(main, TRUE);
    if (HWND popup = ActivePopup()) (void)SetActiveWindow(popup);
  }
}

void TApplication::Terminate() {
  PostQuitMessage(0);
}

void TApplication::ShowException(const std::exception* e) {
  const char* text = e ? e->what() : "An unexpected error occurred.";
  HWND owner = (FMainForm && FMainForm->HandleAllocated()) ? FMainForm->Handle() : FHandle;
  InitThemedControls();
  (void)MessageBoxA(owner, text, FTitle.c_str(), MB_OK | MB_ICONERROR);
}

void TApplication::HandleException() {
  try {
    throw;
  } catch (const std::exception& e) {
    ShowException(&e);
  } catch (...) {
    ShowException(nullptr);
  }
}

bool TApplication::PostException(std::exception_ptr exception) {
  if (!FHandle || !exception) return false;
  auto held = std::make_unique<std::exception_ptr>(std::move(exception));
  if (!PostMessageA(FHandle, WM_POSTEDEXCEPTION, 0, reinterpret_cast<LPARAM>(held.get())))
    return false;
  // The message owns it now; one still queued when the window goes is lost
  // with the queue.
  (void)held.release();
  return true;
}

void TApplication::ShowPostedException(LPARAM held) {
  const std::unique_ptr<std::exception_ptr> exception(reinterpret_cast<std::exception_ptr*>(held));
  try {
    std::rethrow_exception(*exception);
  } catch (...) {
    HandleException();
  }
}

// --- TForm --------------------------------------------------------------

TForm::TForm(TComponent* owner) : TWinControl(owner) {
  SetColor(clBtnFace);
  SetBounds(0, 0, 320, 240);
}

TForm::~TForm() {
  DestroyComponents();
  DestroyHandle();
}

const TClassInfo& TForm::StaticClassInfo() {
  using P = TPropInfo;
  static const TClassInfo info{
      "TForm",
      &TWinControl::StaticClassInfo(),
      nullptr,
      {
          P::Make<&PositionFromValue, &TForm::SetPosition>("Position"),
          P::Make<&TForm::SetPixelsPerInch>("PixelsPerInch"),
          P::Make<&TForm::SetTextHeight>("TextHeight"),
      },
      {TEventInfo::Make<TForm, TNotifyEvent, &TForm::SetOnShow>("OnShow")},
      {},
      {}};
  return info;
}

void TForm::LoadFromResource() {
  const std::string name = UpperCase(ClassName());
  HRSRC res = FindResourceA(Instance(), name.c_str(), MAKEINTRESOURCEA(10));  // RT_RCDATA
  HGLOBAL data = res ? LoadResource(Instance(), res) : nullptr;
  const void* bytes = data ? LockResource(data) : nullptr;
  if (!bytes) throw EReadError("Resource " + name + " not found");
  ReadForm(*this, std::string(static_cast<const char*>(bytes), SizeofResource(Instance(), res)));
  (void)Handle();
}

void TForm::Loaded() {
  TWinControl::Loaded();
  ScaleForDisplay();
}

// The layout was made at PixelsPerInch with TextHeight the height of "0" in
// the form's font; on another display the fonts follow the resolution and
// the controls follow the text.
void TForm::ScaleForDisplay() {
  TWindowDC dc(nullptr);
  if (!dc) return;
  const int ppi = GetDeviceCaps(dc.get(), LOGPIXELSY);
  if (FPixelsPerInch <= 0 || FTextHeight <= 0 || ppi == FPixelsPerInch) return;
  Font().SetHeight(MulDiv(Font().Height(), ppi, FPixelsPerInch));
  SIZE size{0, 0};
  {
    TSelectObject selected(dc.get(), Font().Handle());
    (void)GetTextExtentPoint32A(dc.get(), "0", 1, &size);
  }
  if (size.cy > 0 && size.cy != FTextHeight) ScaleControls(size.cy, FTextHeight);
  FPixelsPerInch = ppi;
  if (size.cy > 0) FTextHeight = size.cy;
  FitControls();
}

// The window keeps its designed size while its scaled controls fit; one
// that a finer display would cut grows just enough to hold it, with its
// left or top margin on the far side too.
void TForm::FitControls() {
  RECT frame{0, 0, 0, 0};
  (void)AdjustWindowRectEx(&frame, kFormStyle, FALSE, 0);
  const int frameWidth = frame.right - frame.left;
  const int frameHeight = frame.bottom - frame.top;
  int clientWidth = Width() - frameWidth;
  int clientHeight = Height() - frameHeight;
  const int designedWidth = clientWidth, designedHeight = clientHeight;
  for (int i = 0; i < ControlCount(); ++i) {
    const TControl* c = Controls(i);
    if (c->Left() + c->Width() > designedWidth)
      clientWidth = std::max(clientWidth, 2 * c->Left() + c->Width());
    if (c->Top() + c->Height() > designedHeight)
      clientHeight = std::max(clientHeight, 2 * c->Top() + c->Height());
  }
  SetBounds(Left(), Top(), clientWidth + frameWidth, clientHeight + frameHeight);
}

void TForm::CreateHandle() {
  const char* cls = ClassName();
  WNDCLASSA wc{};
  if (!GetClassInfoA(Instance(), cls, &wc)) {
    wc = WNDCLASSA{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &TForm::FormWndProc;
    wc.hInstance = Instance();
    wc.hIcon = Application->Icon();
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = cls;
    if (!RegisterClassA(&wc)) throw Exception(std::string("Cannot register window class ") + cls);
  }
  HWND owner = (Owner() == Application || !Owner()) ? Application->Handle() : nullptr;
  HWND wnd = CreateWindowExA(0, cls, Caption().c_str(), kFormStyle,
                             Left(), Top(), Width(), Height(), owner, nullptr, Instance(), this);
  if (!wnd) throw Exception("Cannot create the window of " + Name());
  SetHandle(wnd);
}

LRESULT CALLBACK TForm::FormWndProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* created = static_cast<TForm*>(reinterpret_cast<CREATESTRUCTA*>(lp)->lpCreateParams);
    created->SetHandle(wnd);
  }
  auto* form = static_cast<TForm*>(FromHandle(wnd));
  if (!form) return DefWindowProcA(wnd, msg, wp, lp);
  if (msg == WM_NCDESTROY) {
    // Late messages fall to DefWindowProc rather than to a form being destroyed.
    LRESULT r = DefWindowProcA(wnd, msg, wp, lp);
    SetWindowLongPtrA(wnd, GWLP_USERDATA, 0);
    form->ForgetHandle(wnd);
    return r;
  }
  TMessage m{msg, wp, lp, 0};
  try {
    form->WndProc(m);
  } catch (...) {
    Application->HandleException();
  }
  return m.Result;
}

void TForm::WndProc(TMessage& m) {
  switch (m.Msg) {
    case WM_ERASEBKGND: {
      RECT r;
      (void)GetClientRect(WindowHandle(), &r);
      (void)FillRect(reinterpret_cast<HDC>(m.WParam), &r, Brush());
      m.Result = 1;
      return;
    }
    case WM_CTLCOLORSTATIC: {
      auto* control = FromHandle(reinterpret_cast<HWND>(m.LParam));
      auto dc = reinterpret_cast<HDC>(m.WParam);
      (void)SetTextColor(dc, ColorToRGB(control ? control->Font().Color() : clWindowText));
      (void)SetBkColor(dc, ColorToRGB(Color()));
      m.Result = reinterpret_cast<LRESULT>(Brush());
      return;
    }
    case WM_CLOSE:
      Close();
      return;
    case WM_SYSCOMMAND:
      // The main form minimises with the application window, which owns
      // the taskbar button.
      if ((m.WParam & 0xFFF0) == SC_MINIMIZE && this == Application->MainForm()) {
        Application->Minimize();
        return;
      }
      break;
    default:
      break;
  }
  DefaultHandler(m);
}

void TForm::DefaultHandler(TMessage& m) {
  m.Result = DefWindowProcA(WindowHandle(), m.Msg, m.WParam, m.LParam);
}

void TForm::Show() {
  HWND wnd = Handle();
  if (IsWindowVisible(wnd)) return;
  if (FOnShow) FOnShow(this);
  if (!FPlaced && FPosition == poScreenCenter) {
    const int left = (GetSystemMetrics(SM_CXSCREEN) - Width()) / 2;
    const int top = (GetSystemMetrics(SM_CYSCREEN) - Height()) / 2;
    SetBounds(left < 0 ? 0 : left, top < 0 ? 0 : top, Width(), Height());
  }
  FPlaced = true;
  // The main form's taskbar button is the application window's: an owned
  // window gets none of its own.
  if (this == Application->MainForm() && !IsWindowVisible(Application->Handle()))
    (void)ShowWindow(Application->Handle(), SW_SHOWNA);
  (void)ShowWindow(wnd, SW_SHOWNORMAL);
}

void TForm::Close() {
  if (this == Application->MainForm()) {
    Application->Terminate();
  } else if (HandleAllocated()) {
    (void)ShowWindow(Handle(), SW_HIDE);
  }
}

void TForm::ColorChanged() {
  FBrush.reset();
  if (HandleAllocated()) (void)InvalidateRect(Handle(), nullptr, TRUE);
}

HBRUSH TForm::Brush() {
  if (!FBrush) FBrush.reset(CreateSolidBrush(ColorToRGB(Color())));
  return FBrush.get();
}
