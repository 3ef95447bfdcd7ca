// Forms: top-level windows read from a form description resource, and the
// message record their window procedure passes on.
#pragma once

#include <windows.h>

#include <cstdint>
#include <iterator>

#include "Classes.h"
#include "Controls.h"
#include "CustomForm.h"
#include "Handles.h"

struct TMessage {
  UINT Msg;
  WPARAM WParam;
  LPARAM LParam;
  LRESULT Result;
};

// Where a form is first shown. The system-chosen places (poDefault,
// poDefaultPosOnly, poDefaultSizeOnly) are refused by the form reader.
enum TPosition : std::uint8_t { poDesigned, poScreenCenter };
inline constexpr TEnumMember kPositionMembers[] = {{"poDesigned"}, {"poScreenCenter"}};
static_assert(std::size(kPositionMembers) == poScreenCenter + 1);
inline TEnumTable EnumTable(TPosition) { return {"TPosition", kPositionMembers}; }
// Reads a stored Position, refusing the ones we do not place.
TPosition PositionFromValue(const TPropValue& value);

class TForm : public TCustomForm {
public:
  explicit TForm(TComponent* owner);
  ~TForm() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  void Loaded() override;

  void Show() override;
  void Close() override;

  TPosition Position() const noexcept { return FPosition; }
  void SetPosition(TPosition p) noexcept { FPosition = p; }
  int PixelsPerInch() const noexcept { return FPixelsPerInch; }
  void SetPixelsPerInch(int ppi) noexcept { FPixelsPerInch = ppi; }
  int TextHeight() const noexcept { return FTextHeight; }
  void SetTextHeight(int h) noexcept { FTextHeight = h; }
  TNotifyEvent OnShow() const noexcept { return FOnShow; }
  void SetOnShow(TNotifyEvent e) noexcept { FOnShow = e; }

  // Every message sent or posted to the form passes through here.
  virtual void WndProc(TMessage& message);

protected:
  void CreateHandle() override;
  void ColorChanged() override;
  void DefaultHandler(TMessage& message);

private:
  static LRESULT CALLBACK FormWndProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp);
  void ScaleForDisplay();
  void FitControls();
  void PlaceOnScreen();
  HBRUSH Brush();

  TPosition FPosition = poDesigned;
  int FPixelsPerInch = 0;
  int FTextHeight = 0;
  TNotifyEvent FOnShow;
  bool FPlaced = false;
  TGdiObject<HBRUSH> FBrush;
};
