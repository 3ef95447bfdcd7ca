#include "Controls.h"

#include <algorithm>

// --- TControl -----------------------------------------------------------

TControl::TControl(TComponent* owner) : TComponent(owner) {
  static const TMethod<TControl, TObject*> fontChange(&TControl::FontChange);
  FFont.OnChange = TNotifyEvent(this, fontChange);
}

TControl::~TControl() {
  // Unhooked first, so that no late font notice calls into a control being destroyed.
  FFont.OnChange = TNotifyEvent();
  // By now a windowed control is only a TControl, so RemoveControl's cast gives null and just the
  // list entry goes; ~TWinControl has already destroyed the window.
  SetParent(nullptr);
}

const TClassInfo& TControl::StaticClassInfo() {
  static const TClassInfo info =
      TClassInfo::Builder<TControl>("TControl")
          .Parent<TComponent>()
          .Property("Left", [](TControl& c, const TPropValue& v) { c.SetLeft(v.AsInteger()); })
          .Property("Top", [](TControl& c, const TPropValue& v) { c.SetTop(v.AsInteger()); })
          .Property("Width", [](TControl& c, const TPropValue& v) { c.SetWidth(v.AsInteger()); })
          .Property("Height", [](TControl& c, const TPropValue& v) { c.SetHeight(v.AsInteger()); })
          .Property("Caption", [](TControl& c, const TPropValue& v) { c.SetCaption(v.AsString()); })
          .Property("Color", [](TControl& c, const TPropValue& v) { c.SetColor(ColorFromValue(v)); })
          .Property("ParentFont", [](TControl& c, const TPropValue& v) { c.SetParentFont(v.AsBoolean()); })
          .Property("Font.Charset",
                    [](TControl& c, const TPropValue& v) { c.Font().SetCharset(CharsetFromValue(v)); })
          .Property("Font.Color", [](TControl& c, const TPropValue& v) { c.Font().SetColor(ColorFromValue(v)); })
          .Property("Font.Height", [](TControl& c, const TPropValue& v) { c.Font().SetHeight(v.AsInteger()); })
          .Property("Font.Name", [](TControl& c, const TPropValue& v) { c.Font().SetName(v.AsString()); })
          .Property("Font.Style",
                    [](TControl& c, const TPropValue& v) { c.Font().SetStyle(ReadSet<TFontStyles>(v)); });
  return info;
}

void TControl::SetBounds(int left, int top, int width, int height) {
  if (left == FLeft && top == FTop && width == FWidth && height == FHeight) return;
  FLeft = left;
  FTop = top;
  FWidth = width;
  FHeight = height;
  BoundsChanged();
}

void TControl::SetCaption(const std::string& caption) {
  if (caption == FCaption) return;
  FCaption = caption;
  CaptionChanged();
}

void TControl::SetColor(TColor color) {
  FColor = color;
  ColorChanged();
}

void TControl::SetParentFont(bool parentFont) {
  // Turning this off keeps the current font; turning it on copies the parent's at once, if there
  // is a parent.
  FParentFont = parentFont;
  if (parentFont) ParentFontChanged();
}

void TControl::ParentFontChanged() {
  if (!FParentFont || !FParent) return;
  // The flag tells FontChange that this change comes from the parent; without it the copy would
  // clear FParentFont and end the following.
  FTakingParentFont = true;
  FFont.Assign(FParent->Font());
  FTakingParentFont = false;
}

void TControl::FontChange(TObject*) {
  // An own font set on the control stops it following its parent's.
  if (!FTakingParentFont) FParentFont = false;
  FontChanged();
}

void TControl::SetParent(TWinControl* parent) {
  if (parent == FParent) return;
  if (FParent) FParent->RemoveControl(this);
  FParent = nullptr;
  if (parent) {
    parent->InsertControl(this);
    FParent = parent;
    ParentFontChanged();
  }
}

void TControl::SetParentComponent(TComponent* parent) {
  if (auto* wc = dynamic_cast<TWinControl*>(parent)) SetParent(wc);
}

// With m = 120 and d = 96, a width of 100 becomes 125 and an own font height of -11 becomes -14. A
// font taken from the parent is left alone, since it changes with the parent's.
void TControl::ChangeScale(int m, int d) {
  SetBounds(MulDiv(FLeft, m, d), MulDiv(FTop, m, d), MulDiv(FWidth, m, d), MulDiv(FHeight, m, d));
  if (!FParentFont) {
    FTakingParentFont = true;  // scaling keeps the font the control's own
    FFont.SetHeight(MulDiv(FFont.Height(), m, d));
    FTakingParentFont = false;
  }
}

// --- TWinControl --------------------------------------------------------

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

// Children are detached, not deleted. Each SetParent(nullptr) takes its child out of FControls,
// which is what ends the loop.
TWinControl::~TWinControl() {
  while (!FControls.empty()) FControls.back()->SetParent(nullptr);
  DestroyHandle();
}

const TClassInfo& TWinControl::StaticClassInfo() {
  static const TClassInfo info = TClassInfo::Builder<TWinControl>("TWinControl").Parent<TControl>();
  return info;
}

// CreateHandle must record its window through SetHandle, as FHandle is the only sign of success.
// Windows for the children follow only after that check.
HWND TWinControl::Handle() {
  if (!FHandle) {
    CreateHandle();
    if (!FHandle) throw Exception("Cannot create a window for " + Name());
    CreateChildHandles();
  }
  return FHandle;
}

void TWinControl::SetHandle(HWND wnd) {
  FHandle = wnd;
  if (wnd) SetWindowLongPtrA(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

void TWinControl::DestroyHandle() {
  if (!FHandle) return;
  HWND wnd = FHandle;
  // Both links are cut before DestroyWindow, so messages sent during the destruction find no
  // control through FromHandle, and a nested call returns at once.
  FHandle = nullptr;
  SetWindowLongPtrA(wnd, GWLP_USERDATA, 0);
  (void)DestroyWindow(wnd);
}

TWinControl* TWinControl::FromHandle(HWND wnd) {
  return wnd ? reinterpret_cast<TWinControl*>(GetWindowLongPtrA(wnd, GWLP_USERDATA)) : nullptr;
}

void TWinControl::CreateChildHandles() {
  for (TControl* child : FControls)
    if (auto* wc = dynamic_cast<TWinControl*>(child)) (void)wc->Handle();
}

void TWinControl::InsertControl(TControl* control) {
  FControls.push_back(control);
  // Without a window here the child waits: CreateChildHandles makes its window when this one is
  // made.
  if (FHandle)
    if (auto* wc = dynamic_cast<TWinControl*>(control)) (void)wc->Handle();
}

void TWinControl::RemoveControl(TControl* control) {
  // The child's window goes, but the child itself stays usable: its next Handle() call makes a new
  // one.
  if (auto* wc = dynamic_cast<TWinControl*>(control)) wc->DestroyHandle();
  FControls.erase(std::remove(FControls.begin(), FControls.end(), control), FControls.end());
}

void TWinControl::ScaleControls(int m, int d) {
  for (TControl* child : FControls) child->ChangeScale(m, d);
}

void TWinControl::CaptionChanged() {
  if (FHandle) (void)SetWindowTextA(FHandle, Caption().c_str());
}

void TWinControl::FontChanged() {
  if (FHandle) SendMessageA(FHandle, WM_SETFONT, reinterpret_cast<WPARAM>(Font().Handle()), TRUE);
  for (TControl* child : FControls) child->ParentFontChanged();
}

void TWinControl::BoundsChanged() {
  if (FHandle)
    (void)SetWindowPos(FHandle, nullptr, Left(), Top(), Width(), Height(),
                       SWP_NOZORDER | SWP_NOACTIVATE);
}
