#include "StdCtrls.h"

#include "Handles.h"

TLabel::TLabel(TComponent* owner) : TWinControl(owner) {
  SetBounds(0, 0, 65, 17);
}

const TClassInfo& TLabel::StaticClassInfo() {
  static const TClassInfo info =
      TClassInfo::Builder<TLabel>("TLabel")
          .Parent<TWinControl>()
          .Factory()
          .Property("AutoSize", [](TLabel& l, const TPropValue& v) { l.SetAutoSize(v.AsBoolean()); });
  return info;
}

void TLabel::SetAutoSize(bool autoSize) {
  FAutoSize = autoSize;
  AdjustBounds();
}

void TLabel::Loaded() {
  TWinControl::Loaded();
  AdjustBounds();
}

void TLabel::ChangeScale(int m, int d) {
  TWinControl::ChangeScale(m, d);
  AdjustBounds();
}

void TLabel::CreateHandle() {
  HWND parent = Parent() ? Parent()->Handle() : nullptr;
  if (!parent) throw Exception("Control '" + Name() + "' has no parent window");
  if (HandleAllocated()) return;  // the parent created it along with its own
  SetHandle(CreateWindowExA(0, "STATIC", Caption().c_str(),
                            WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, Left(), Top(), Width(),
                            Height(), parent, nullptr, GetModuleHandleA(nullptr), nullptr));
  // A new window starts with the system font, so it is given the label's own.
  if (HandleAllocated())
    SendMessageA(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(Font().Handle()), FALSE);
}

void TLabel::CaptionChanged() {
  TWinControl::CaptionChanged();
  AdjustBounds();
}

void TLabel::FontChanged() {
  TWinControl::FontChanged();
  AdjustBounds();
}

void TLabel::AdjustBounds() {
  // While loading, caption and font may not be final yet; Loaded measures once they are.
  if (!FAutoSize || Loading()) return;
  RECT r{0, 0, 0, 0};
  {
    // The block ends before SetBounds: the old font is selected back first, then the screen
    // context is released.
    TWindowDC dc(nullptr);
    if (!dc) return;
    TSelectObject selected(dc.get(), Font().Handle());
    // An empty caption is measured as one space, which keeps the label one line high.
    const std::string text = Caption().empty() ? std::string(" ") : Caption();
    (void)DrawTextA(dc.get(), text.c_str(), static_cast<int>(text.size()), &r,
                    DT_CALCRECT | DT_NOPREFIX | DT_SINGLELINE);
  }
  SetBounds(Left(), Top(), r.right - r.left, r.bottom - r.top);
}
