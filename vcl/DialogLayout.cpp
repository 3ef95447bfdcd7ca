/*
 * Turns measured font, text and icon sizes into pixel rectangles for a dialog. Dialog units are
 * converted first, then the content is placed, and the client size is taken from the wider of
 * content and button row. The row is centred last because it needs that width.
 */
#include "DialogLayout.h"

#include <algorithm>

namespace {
// MulDiv without Win32: n * m / d rounded to the nearest, as the dialog
// manager converts dialog units.
int Scale(int n, int m, int d) {
  // The product is widened so it cannot overflow int. Adding d / 2 rounds a half up: 7 units at
  // base 6 give (42 + 2) / 4 = 11.
  const long long product = static_cast<long long>(n) * m;
  return static_cast<int>((product + d / 2) / d);
}
}  // namespace

TDialogGeometry ComputeDialogGeometry(const TDialogMetrics& m) {
  const int baseX = std::max(1, m.BaseX);
  const int baseY = std::max(1, m.BaseY);
  auto dluX = [baseX](int n) { return Scale(n, baseX, 4); };
  auto dluY = [baseY](int n) { return Scale(n, baseY, 8); };

  const bool hasIcon = m.IconWidth > 0 && m.IconHeight > 0;
  const int marginX = dluX(7);
  const int marginY = dluY(7);
  const int iconWidth = hasIcon ? m.IconWidth : 0;
  const int iconHeight = hasIcon ? m.IconHeight : 0;
  const int iconGap = hasIcon ? dluX(10) : 0;
  const int buttonWidth = dluX(50);
  const int buttonHeight = dluY(14);
  const int buttonGap = dluX(4);
  const int count = std::max(0, m.ButtonCount);
  // At base 6 three buttons take 3 * 75 + 2 * 6 = 237 pixels; no buttons take none, not a negative
  // gap.
  const int rowWidth = count > 0 ? count * buttonWidth + (count - 1) * buttonGap : 0;

  TDialogGeometry g;
  const int textLeft = marginX + iconWidth + iconGap;
  const int contentHeight = std::max(iconHeight, m.TextHeight);
  // A short text stands level with the middle of the icon.
  g.Text = {textLeft, marginY + (contentHeight - m.TextHeight) / 2, m.TextWidth, m.TextHeight};
  if (hasIcon) g.Icon = {marginX, marginY, iconWidth, iconHeight};
  const int buttonTop = marginY + contentHeight + dluY(7);
  g.ClientWidth = std::max(textLeft + m.TextWidth + marginX, rowWidth + 2 * marginX);
  g.ClientHeight = buttonTop + (count > 0 ? buttonHeight + marginY : 0);

  int x = (g.ClientWidth - rowWidth) / 2;
  for (int i = 0; i < count; ++i) {
    g.Buttons.push_back({x, buttonTop, buttonWidth, buttonHeight});
    x += buttonWidth + buttonGap;
  }
  return g;
}

// A window larger than the screen starts at 0, keeping its top left corner visible.
int CentredOrigin(int screen, int size) { return std::max(0, (screen - size) / 2); }
