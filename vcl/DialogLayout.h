// Where the message dialog puts its icon, text and buttons: pure geometry
// from measured sizes, with no window or device context, so that it can be
// checked for any font and resolution.
#pragma once

#include <vector>

struct TLayoutRect {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  int Right() const noexcept { return Left + Width; }
  int Bottom() const noexcept { return Top + Height; }
};

struct TDialogMetrics {
  // Dialog base units of the dialog's font, as the dialog manager
  // computes them: average character width and character height.
  int BaseX = 0, BaseY = 0;
  // The message as drawn, wrapped at the wrap width.
  int TextWidth = 0, TextHeight = 0;
  // The icon's size; 0 without an icon.
  int IconWidth = 0, IconHeight = 0;
  int ButtonCount = 0;
};

struct TDialogGeometry {
  TLayoutRect Icon;
  TLayoutRect Text;
  std::vector<TLayoutRect> Buttons;  // from left to right
  int ClientWidth = 0, ClientHeight = 0;
};

// Margins of 7 dialog units around everything, 10 between icon and text, a
// text shorter than the icon level with its middle, and a centred row of
// buttons 50 x 14 units, 4 apart, 7 below the taller of icon and text.
TDialogGeometry ComputeDialogGeometry(const TDialogMetrics& metrics);

// (screen - size) / 2, at least 0: a window centred on a screen.
int CentredOrigin(int screen, int size);
