// The message dialog's geometry for the fonts and resolutions a person may
// have: everything inside the client area with its margins, nothing
// overlapping, the buttons a centred row below the text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "case_name.h"
#include "DialogLayout.h"

namespace {

struct TLayoutCase {
  const char* Name;
  TDialogMetrics Metrics;
};

// Base units and icon sizes as Windows reports them for its message-box
// fonts at 96, 120, 144 and 192 pixels per inch, a large font, a text
// taller than the icon, a text narrower than the row of buttons, and no
// icon at all.
const TLayoutCase kCases[] = {
    {"Tahoma8At96", {6, 13, 262, 39, 32, 32, 2}},
    {"Tahoma8At120", {7, 16, 330, 48, 40, 40, 2}},
    {"Tahoma8At144", {9, 19, 395, 57, 48, 48, 2}},
    {"SegoeUI9At192", {14, 32, 700, 96, 64, 64, 2}},
    {"LargeFont", {10, 24, 512, 480, 32, 32, 2}},
    {"OneShortLine", {6, 13, 60, 13, 32, 32, 2}},
    {"ThreeButtons", {6, 13, 40, 13, 32, 32, 3}},
    {"NoIcon", {6, 13, 262, 39, 0, 0, 1}},
};

bool Inside(const TLayoutRect& r, int width, int height) {
  return r.Left >= 0 && r.Top >= 0 && r.Right() <= width && r.Bottom() <= height;
}

bool Overlap(const TLayoutRect& a, const TLayoutRect& b) {
  return a.Left < b.Right() && b.Left < a.Right() && a.Top < b.Bottom() && b.Top < a.Bottom();
}

class TDialogGeometryTest : public ::testing::TestWithParam<TLayoutCase> {};

TEST_P(TDialogGeometryTest, EverythingInsideNothingOverlapping) {
  const TDialogMetrics& m = GetParam().Metrics;
  const TDialogGeometry g = ComputeDialogGeometry(m);
  const int marginX = (7 * m.BaseX + 2) / 4;
  const int marginY = (7 * m.BaseY + 4) / 8;

  EXPECT_EQ(g.Text.Width, m.TextWidth);
  EXPECT_EQ(g.Text.Height, m.TextHeight);
  EXPECT_TRUE(Inside(g.Text, g.ClientWidth - marginX, g.ClientHeight - marginY)) << "text cut";
  EXPECT_GE(g.Text.Left, marginX);
  EXPECT_GE(g.Text.Top, marginY);
  if (m.IconWidth > 0) {
    EXPECT_EQ(g.Icon.Left, marginX);
    EXPECT_EQ(g.Icon.Top, marginY);
    EXPECT_EQ(g.Icon.Width, m.IconWidth);
    EXPECT_LT(g.Icon.Right(), g.Text.Left) << "icon and text touch";
    if (m.TextHeight < m.IconHeight)
      EXPECT_NEAR(2 * g.Text.Top + g.Text.Height, 2 * g.Icon.Top + g.Icon.Height, 1) << "level with the icon";
    else
      EXPECT_EQ(g.Text.Top, g.Icon.Top);
  } else {
    EXPECT_EQ(g.Text.Left, marginX);
  }

  ASSERT_EQ(static_cast<int>(g.Buttons.size()), m.ButtonCount);
  const int textBottom = std::max(g.Text.Bottom(), g.Icon.Bottom());
  for (size_t i = 0; i < g.Buttons.size(); ++i) {
    const TLayoutRect& b = g.Buttons[i];
    EXPECT_TRUE(Inside(b, g.ClientWidth - marginX, g.ClientHeight - marginY)) << "button " << i << " cut";
    EXPECT_GE(b.Left, marginX);
    EXPECT_GT(b.Top, textBottom) << "button " << i << " on the text";
    EXPECT_EQ(b.Width, (50 * m.BaseX + 2) / 4);
    EXPECT_EQ(b.Height, (14 * m.BaseY + 4) / 8);
    // Button captions such as "Cancel" need about four characters each side.
    EXPECT_GE(b.Width, 8 * m.BaseX);
    if (i > 0) {
      EXPECT_EQ(b.Top, g.Buttons[0].Top);
      EXPECT_GT(b.Left, g.Buttons[i - 1].Right()) << "buttons touch";
      EXPECT_FALSE(Overlap(b, g.Buttons[i - 1]));
    }
  }
  // The row is centred: equal room to its left and right.
  const int room = g.ClientWidth - g.Buttons.back().Right();
  EXPECT_NEAR(g.Buttons.front().Left, room, 1);
}

INSTANTIATE_TEST_SUITE_P(Fonts, TDialogGeometryTest, ::testing::ValuesIn(kCases), CaseName());

TEST(TDialogGeometry, GrowsWithTheFont) {
  const TDialogGeometry small = ComputeDialogGeometry({6, 13, 262, 39, 32, 32, 2});
  const TDialogGeometry large = ComputeDialogGeometry({9, 19, 395, 57, 48, 48, 2});
  EXPECT_GT(large.ClientWidth, small.ClientWidth);
  EXPECT_GT(large.ClientHeight, small.ClientHeight);
  EXPECT_GT(large.Buttons[0].Width, small.Buttons[0].Width);
}

TEST(TDialogGeometry, CentredOriginNeverNegative) {
  EXPECT_EQ(CentredOrigin(1024, 400), 312);
  EXPECT_EQ(CentredOrigin(1024, 401), 311);
  EXPECT_EQ(CentredOrigin(640, 800), 0) << "a dialog wider than the screen starts at its left edge";
}

}  // namespace
