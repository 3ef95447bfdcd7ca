#include "Graphics.h"

#include <utility>

#include "Exceptions.h"
#include "SysUtils.h"

COLORREF ColorToRGB(TColor color) {
  const auto bits = static_cast<std::uint32_t>(color);
  // The low byte is the system colour index: 0x8000000F asks GetSysColor for index 15.
  if (bits & 0x80000000u) return GetSysColor(static_cast<int>(bits & 0xFFu));
  return bits & 0xFFFFFFu;
}

TColor ColorFromValue(const TPropValue& value) {
  if (value.Kind == TPropValue::TKind::Integer) return value.AsInteger();
  static const struct {
    const char* name;
    TColor color;
  } kColors[] = {{"clBtnFace", clBtnFace}, {"clWindowText", clWindowText}, {"clWindow", clWindow},
                 {"clBlack", clBlack},     {"clWhite", clWhite}};
  const std::string& ident = value.AsIdent();
  for (const auto& c : kColors)
    if (SameText(ident, c.name)) return c.color;
  throw EReadError("invalid colour " + ident);
}

BYTE CharsetFromValue(const TPropValue& value) {
  if (value.Kind == TPropValue::TKind::Integer) return static_cast<BYTE>(value.AsInteger());
  static const struct {
    const char* name;
    BYTE charset;
  } kCharsets[] = {{"ANSI_CHARSET", ANSI_CHARSET},     {"DEFAULT_CHARSET", DEFAULT_CHARSET},
                   {"SYMBOL_CHARSET", SYMBOL_CHARSET}, {"OEM_CHARSET", OEM_CHARSET},
                   {"EASTEUROPE_CHARSET", EASTEUROPE_CHARSET}, {"RUSSIAN_CHARSET", RUSSIAN_CHARSET}};
  const std::string& ident = value.AsIdent();
  for (const auto& c : kCharsets)
    if (SameText(ident, c.name)) return c.charset;
  throw EReadError("invalid character set " + ident);
}

TFont::TFont() = default;

void TFont::SetName(const std::string& name) {
  FName = name;
  Changed();
}

void TFont::SetHeight(int height) {
  FHeight = height;
  Changed();
}

void TFont::SetStyle(TFontStyles style) {
  FStyle = style;
  Changed();
}

void TFont::SetCharset(BYTE charset) {
  FCharset = charset;
  Changed();
}

void TFont::SetColor(TColor color) {
  FColor = color;
  Changed();
}

void TFont::Assign(const TFont& source) {
  // Assigning a font to itself keeps its handle and notifies nobody.
  if (&source == this) return;
  FName = source.FName;
  FHeight = source.FHeight;
  FStyle = source.FStyle;
  FCharset = source.FCharset;
  FColor = source.FColor;
  // Called once after all the fields are copied, so the listener never sees a half-copied font.
  Changed();
}

HFONT TFont::Handle() {
  if (!FHandle) {
    // If creation fails, FHandle stays empty and the next call tries again.
    FHandle.reset(CreateFontA(FHeight, 0, 0, 0, FStyle.Contains(fsBold) ? FW_BOLD : FW_NORMAL,
                          FStyle.Contains(fsItalic), FStyle.Contains(fsUnderline),
                          FStyle.Contains(fsStrikeOut), FCharset, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                          FName.c_str()));
  }
  return FHandle.get();
}

void TFont::Changed() {
  // The old font may still be selected into a control: the control is told
  // about the new one through OnChange before the old one goes.
  TGdiObject<HFONT> old(std::move(FHandle));
  // FHandle is already empty here, so a listener that calls Handle gets a font with the new
  // attributes.
  if (OnChange) OnChange(this);
}
