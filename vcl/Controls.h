// Visual controls: position, caption, colour, font, parent; windowed
// controls own a system window and hand font changes on to their children.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "Classes.h"
#include "Graphics.h"

class TWinControl;

class TControl : public TComponent {
public:
  explicit TControl(TComponent* owner);
  ~TControl() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  int Left() const noexcept { return FLeft; }
  int Top() const noexcept { return FTop; }
  int Width() const noexcept { return FWidth; }
  int Height() const noexcept { return FHeight; }
  void SetLeft(int v) { SetBounds(v, FTop, FWidth, FHeight); }
  void SetTop(int v) { SetBounds(FLeft, v, FWidth, FHeight); }
  void SetWidth(int v) { SetBounds(FLeft, FTop, v, FHeight); }
  void SetHeight(int v) { SetBounds(FLeft, FTop, FWidth, v); }
  virtual void SetBounds(int left, int top, int width, int height);

  const std::string& Caption() const noexcept { return FCaption; }
  void SetCaption(const std::string& caption);
  TColor Color() const noexcept { return FColor; }
  void SetColor(TColor color);
  TFont& Font() noexcept { return FFont; }
  bool ParentFont() const noexcept { return FParentFont; }
  void SetParentFont(bool parentFont);

  TWinControl* Parent() const noexcept { return FParent; }
  virtual void SetParent(TWinControl* parent);
  void SetParentComponent(TComponent* parent) override;

  // Scales position, size and an own font by m/d.
  virtual void ChangeScale(int m, int d);

protected:
  virtual void CaptionChanged() {}
  // The control's font changed; a windowed control passes it on to the
  // children that follow it.
  virtual void FontChanged() {}
  virtual void ColorChanged() {}
  virtual void BoundsChanged() {}
  // The parent's font changed; a control that follows it takes it over.
  void ParentFontChanged();

private:
  void FontChange(TObject* sender);

  int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  std::string FCaption;
  TColor FColor = clWindow;
  TFont FFont;
  bool FParentFont = true;
  bool FTakingParentFont = false;
  TWinControl* FParent = nullptr;

  friend class TWinControl;  // passes font changes on to its children
};

class TWinControl : public TControl {
public:
  explicit TWinControl(TComponent* owner);
  ~TWinControl() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // The system window, created on first request.
  HWND Handle();
  bool HandleAllocated() const noexcept { return FHandle != nullptr; }
  // The system window if there is one; never creates it.
  HWND WindowHandle() const noexcept { return FHandle; }

  int ControlCount() const noexcept { return static_cast<int>(FControls.size()); }
  TControl* Controls(int index) const { return FControls.at(static_cast<size_t>(index)); }
  // Scales the child controls by m/d; the control's own size stays.
  void ScaleControls(int m, int d);

  // The control behind a window of ours, or null.
  static TWinControl* FromHandle(HWND wnd);

protected:
  // Creates the system window and records it with SetHandle; each kind of
  // windowed control makes its own. Handle() throws when none was made.
  virtual void CreateHandle() = 0;
  void SetHandle(HWND wnd);
  void DestroyHandle();
  // The system destroyed the window on its own.
  void ForgetHandle(HWND wnd) noexcept {
    if (FHandle == wnd) FHandle = nullptr;
  }
  void CaptionChanged() override;
  void FontChanged() override;
  void BoundsChanged() override;
  void CreateChildHandles();

private:
  void InsertControl(TControl* control);
  void RemoveControl(TControl* control);

  HWND FHandle = nullptr;
  std::vector<TControl*> FControls;

  friend class TControl;
};
