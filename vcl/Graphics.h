// Colours, and fonts with their style set.
#pragma once

#include <windows.h>

#include <cstdint>
#include <iterator>
#include <string>

#include "ClassInfo.h"
#include "Events.h"
#include "Handles.h"
#include "Sets.h"

// A colour: an RGB value, or a system colour index with the top bit set.
using TColor = std::int32_t;

constexpr TColor SystemColor(int index) {
  return static_cast<TColor>(0x80000000u | static_cast<std::uint32_t>(index));
}
constexpr TColor clBtnFace = SystemColor(COLOR_BTNFACE);
constexpr TColor clWindowText = SystemColor(COLOR_WINDOWTEXT);
constexpr TColor clWindow = SystemColor(COLOR_WINDOW);
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;

COLORREF ColorToRGB(TColor color);
// Reads a stored colour: clBtnFace, clWindowText, clWindow, clBlack,
// clWhite, or an integer.
TColor ColorFromValue(const TPropValue& value);

enum TFontStyle : std::uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle, std::uint8_t>;
inline constexpr TEnumMember kFontStyleMembers[] = {
    {"fsBold"}, {"fsItalic"}, {"fsUnderline"}, {"fsStrikeOut"}};
static_assert(std::size(kFontStyleMembers) == fsStrikeOut + 1);
inline TEnumTable EnumTable(TFontStyle) { return {"TFontStyle", kFontStyleMembers}; }

// Reads a stored character set: DEFAULT_CHARSET, ANSI_CHARSET, ... or an
// integer.
BYTE CharsetFromValue(const TPropValue& value);

class TFont : public TObject {
public:
  TFont();

  const std::string& Name() const noexcept { return FName; }
  void SetName(const std::string& name);
  int Height() const noexcept { return FHeight; }
  void SetHeight(int height);
  TFontStyles Style() const noexcept { return FStyle; }
  void SetStyle(TFontStyles style);
  BYTE Charset() const noexcept { return FCharset; }
  void SetCharset(BYTE charset);
  TColor Color() const noexcept { return FColor; }
  void SetColor(TColor color);

  void Assign(const TFont& source);
  // Created on first use, recreated after a change.
  HFONT Handle();

  // Called after every change.
  TNotifyEvent OnChange;

private:
  void Changed();

  std::string FName = "MS Sans Serif";
  int FHeight = -11;
  TFontStyles FStyle;
  BYTE FCharset = DEFAULT_CHARSET;
  TColor FColor = clWindowText;
  TGdiObject<HFONT> FHandle;
};
