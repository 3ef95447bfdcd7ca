#include "Application.h"

#include <string>
#include <utility>

namespace {
const char kAppWindowClass[] = "TApplication";

HINSTANCE Instance() { return GetModuleHandleA(nullptr); }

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

bool OwnedBy(HWND window, HWND owner) {
  for (HWND w = window; w != nullptr; w = GetWindow(w, GW_OWNER))
    if (w == owner) return true;
  return false;
}

struct TOwnerSearch {
  HWND Base;
  HWND Found;
};

// Top-level windows come in z-order, and an owned window stands above its
// owner: the first one that takes input is the topmost box of the family.
BOOL CALLBACK FindTopmostEnabled(HWND window, LPARAM param) {
  auto& search = *reinterpret_cast<TOwnerSearch*>(param);
  if (!IsWindowVisible(window) || !IsWindowEnabled(window) || !OwnedBy(window, search.Base)) return TRUE;
  search.Found = window;
  return FALSE;
}
}  // namespace

TApplication* Application = &gApplication;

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
  // The class keeps it while the process lives: the forms' classes share
  // it rather than have the icon scaled down once more for each.
  WNDCLASSEXA registered{};
  registered.cbSize = sizeof registered;
  if (GetClassInfoExA(Instance(), kAppWindowClass, &registered) && registered.hIcon == FIcon)
    FSmallIcon = registered.hIconSm;

  // A zero-size window that only carries the taskbar button and owns the
  // forms, so they share one button with the application's title.
  FHandle = CreateWindowExA(0, kAppWindowClass, FTitle.c_str(),
                            WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                            GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0,
                            0, nullptr, nullptr, Instance(), nullptr);
  if (FHandle) SetWindowLongPtrA(FHandle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

TApplication::~TApplication() {
  // The forms first: destroying the owner window would take theirs with it.
  DestroyComponents();
  if (!FHandle) return;
  SetWindowLongPtrA(FHandle, GWLP_USERDATA, 0);
  (void)DestroyWindow(FHandle);
}

const TClassInfo& TApplication::StaticClassInfo() {
  static const TClassInfo info = TClassInfo::Builder<TApplication>("TApplication").Parent<TComponent>();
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
          app->ShowHeldException(TExceptionHandOff::Received(lp));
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

bool TApplication::LoadForm(TCustomForm* form) {
  try {
    form->LoadFromResource();
  } catch (...) {
    delete form;
    HandleException();
    return false;
  }
  if (!FMainForm) FMainForm = form;
  return true;
}

void TApplication::Run() {
  if (FMainForm) {
    FMainForm->Show();
    MSG msg;
    while (!FTerminated) {
      if (!ProcessMessage(msg)) (void)WaitMessage();
    }
  }
  ShowLeftExceptions();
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

HWND TApplication::ModalOwner() const {
  HWND base = FHandle;
  TCustomForm* main = FMainForm;
  if (main != nullptr && main->HandleAllocated() && IsWindowVisible(main->WindowHandle()))
    base = main->WindowHandle();
  if (base == nullptr) return nullptr;
  TOwnerSearch search{base, nullptr};
  (void)EnumThreadWindows(GetCurrentThreadId(), FindTopmostEnabled, reinterpret_cast<LPARAM>(&search));
  return search.Found != nullptr ? search.Found : base;
}

void TApplication::Terminate() {
  PostQuitMessage(0);
}

void TApplication::ShowException(const std::exception* e) {
  ShowErrorBox(ModalOwner(), FTitle, e);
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
  return FExceptions.Post(FHandle, std::move(exception));
}

void TApplication::ShowHeldException(const std::exception_ptr& exception) {
  try {
    std::rethrow_exception(exception);
  } catch (...) {
    HandleException();
  }
}

// Each box runs a loop of its own, in which more may come, so they are
// taken one at a time until none is left; a quit met on the way waits
// until then.
void TApplication::ShowLeftExceptions() {
  bool quit = false;
  WPARAM quitCode = 0;
  while (const std::exception_ptr left = FExceptions.TakeLeft(FHandle, quit, quitCode))
    ShowHeldException(left);
  if (quit) PostQuitMessage(static_cast<int>(quitCode));
}
