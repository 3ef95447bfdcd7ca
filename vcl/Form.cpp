#include "Form.h"

#include <algorithm>
#include <string>

#include "Application.h"
#include "FormReader.h"
#include "Handles.h"
#include "SysUtils.h"

namespace {
HINSTANCE Instance() { return GetModuleHandleA(nullptr); }

// A sizeable frame with system menu, minimise and maximise boxes.
constexpr DWORD kFormStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
}  // namespace

TPosition PositionFromValue(const TPropValue& value) {
  for (const char* unplaced : {"poDefault", "poDefaultPosOnly", "poDefaultSizeOnly"})
    if (SameText(value.AsIdent(), unplaced))
      throw EReadError(std::string(unplaced) + " is not supported; use poDesigned or poScreenCenter");
  return ReadEnum<TPosition>(value);
}

TForm::TForm(TComponent* owner) : TCustomForm(owner) {
  SetColor(clBtnFace);
  SetBounds(0, 0, 320, 240);
}

TForm::~TForm() {
  DestroyComponents();
  DestroyHandle();
}

const TClassInfo& TForm::StaticClassInfo() {
  static const TClassInfo info =
      TClassInfo::Builder<TForm>("TForm")
          .Parent<TWinControl>()
          .Property("Position", [](TForm& f, const TPropValue& v) { f.SetPosition(PositionFromValue(v)); })
          .Property("PixelsPerInch", [](TForm& f, const TPropValue& v) { f.SetPixelsPerInch(v.AsInteger()); })
          .Property("TextHeight", [](TForm& f, const TPropValue& v) { f.SetTextHeight(v.AsInteger()); })
          .Event("OnShow", &TForm::SetOnShow);
  return info;
}

void TForm::LoadFromResource() {
  const std::string name = UpperCase(ClassName());
  // A form class the program has no resource for.
  HRSRC res = FindResourceA(Instance(), name.c_str(), MAKEINTRESOURCEA(10));  // RT_RCDATA
  if (!res) throw EReadError("Resource " + name + " not found");
  // The program's own image, mapped: a resource found is there to read.
  const void* bytes = LockResource(LoadResource(Instance(), res));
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
    WNDCLASSEXA wcx{};
    wcx.cbSize = sizeof wcx;
    wcx.style = CS_DBLCLKS;
    wcx.lpfnWndProc = &TForm::FormWndProc;
    wcx.hInstance = Instance();
    wcx.hIcon = Application->Icon();
    wcx.hIconSm = Application->SmallIcon();
    wcx.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wcx.lpszClassName = cls;
    if (!RegisterClassExA(&wcx)) throw Exception(std::string("Cannot register window class ") + cls);
  }
  // Made where its first showing puts it, the window is not moved then.
  PlaceOnScreen();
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
  // Bound from WM_NCCREATE to WM_NCDESTROY.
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
  PlaceOnScreen();
  FPlaced = true;
  // The main form's taskbar button is the application window's: an owned
  // window gets none of its own.
  if (this == Application->MainForm() && !IsWindowVisible(Application->Handle()))
    (void)ShowWindow(Application->Handle(), SW_SHOWNA);
  (void)ShowWindow(wnd, SW_SHOWNORMAL);
}

// Until the first showing; the same bounds again move nothing.
void TForm::PlaceOnScreen() {
  if (FPlaced || FPosition != poScreenCenter) return;
  const int left = (GetSystemMetrics(SM_CXSCREEN) - Width()) / 2;
  const int top = (GetSystemMetrics(SM_CYSCREEN) - Height()) / 2;
  SetBounds(left < 0 ? 0 : left, top < 0 ? 0 : top, Width(), Height());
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
