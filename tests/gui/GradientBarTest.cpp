// The running bar's picture as the window shows it: the gradient, its
// rotation by the offset, and the sunken frame with its corners.
#include <gtest/gtest.h>

#include <vector>

#include "gui/GuiTestSupport.h"
#include "gui/MfcGuiWindow.h"

namespace {

using Columns = std::vector<uint32_t>;

constexpr uint32_t kShadow = 0x808080;
constexpr uint32_t kHighlight = 0xFFFFFF;
constexpr uint32_t kFace = 0xD4D0C8;

// A bar of exactly width x height client pixels.
RefPtr<GradientBar> makeBar(TestParent& parent, bool border, RgbColour c1, RgbColour c2, int width, int height) {
  RefPtr<GradientBar> bar(new GradientBar(border, c1, c2, 1.0, 1.0));
  bar->create(parent);
  ui::moveWindow(bar->windowHandle(), ui::Rect{0, 0, width, height}, false);
  return bar;
}

uint32_t pixel(const GradientBar& bar, int x, int y) {
  const ui::Window* w = ui::find(bar.windowHandle());
  EXPECT_TRUE(x >= 0 && y >= 0 && x < w->pixelWidth && y < w->pixelHeight) << x << "," << y;
  return w->pixels[static_cast<size_t>(y) * static_cast<size_t>(w->pixelWidth) + static_cast<size_t>(x)];
}

// Every row of [x0, x0 + columns) x [y0, y1) shows the columns.
void expectColumns(const GradientBar& bar, int x0, int y0, int y1, const Columns& columns) {
  for (int y = y0; y < y1; ++y)
    for (size_t i = 0; i < columns.size(); ++i)
      EXPECT_EQ(pixel(bar, x0 + static_cast<int>(i), y), columns[i]) << "x " << x0 + static_cast<int>(i) << " y " << y;
}

const RgbColour kFrom{40, 200, 0}, kTo{240, 0, 100};
// 8 columns: colour 1 at the left, colour 2 at column 4, back toward colour 1.
const Columns kEight = {0x28C800, 0x5A9619, 0x8C6432, 0xBE324B, 0xF00064, 0xBE324B, 0x8C6432, 0x5A9619};

TEST(GradientBar, WithoutBorderTheGradientCoversTheClientArea) {
  TestParent parent;
  struct Case {
    RgbColour c1, c2;
    int width;
    Columns columns;
  } cases[] = {
      {kFrom, kTo, 8, kEight},
      // Thirds are truncated, not rounded; an odd width ends one step short of colour 1.
      {{0, 0, 0}, {100, 100, 100}, 7, {0x000000, 0x212121, 0x424242, 0x646464, 0x424242, 0x212121, 0x000000}},
      {{0, 0, 0}, {100, 100, 100}, 6, {0x000000, 0x212121, 0x424242, 0x646464, 0x424242, 0x212121}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    RefPtr<GradientBar> bar = makeBar(parent, false, c.c1, c.c2, c.width, 3);
    bar->repaintItem();
    const ui::Window* w = ui::find(bar->windowHandle());
    ASSERT_EQ(w->pixelWidth, c.width);
    ASSERT_EQ(w->pixelHeight, 3);
    expectColumns(*bar, 0, 0, 3, c.columns);
    EXPECT_EQ(bar->gradientWidth(), c.width);
  }
}

TEST(GradientBar, BorderInsetsTheGradientAndDrawsASunkenFrame) {
  TestParent parent;
  RefPtr<GradientBar> bar = makeBar(parent, true, kFrom, kTo, 10, 5);
  bar->repaintItem();
  EXPECT_EQ(bar->gradientWidth(), 8);
  expectColumns(*bar, 1, 1, 4, kEight);
  // Corners: the shadow runs up the left edge and along the top, stopping
  // before the top-right corner; the highlight runs down from there and
  // back along the bottom, stopping before the bottom-left corner.
  EXPECT_EQ(pixel(*bar, 0, 0), kShadow);
  EXPECT_EQ(pixel(*bar, 0, 4), kShadow);
  EXPECT_EQ(pixel(*bar, 9, 0), kHighlight);
  EXPECT_EQ(pixel(*bar, 9, 4), kHighlight);
  for (int y = 1; y < 4; ++y) {
    EXPECT_EQ(pixel(*bar, 0, y), kShadow) << y;
    EXPECT_EQ(pixel(*bar, 9, y), kHighlight) << y;
  }
  for (int x = 1; x < 9; ++x) {
    EXPECT_EQ(pixel(*bar, x, 0), kShadow) << x;
    EXPECT_EQ(pixel(*bar, x, 4), kHighlight) << x;
  }
}

TEST(GradientBar, TooSmallForAGradientLeavesTheFrameOnly) {
  TestParent parent;
  struct Case {
    bool border;
    int width, height;
    std::vector<Columns> rows;
  } cases[] = {
      // A gradient one pixel wide draws nothing, not even its white fill.
      {false, 1, 2, {{kFace}, {kFace}}},
      {true, 3, 3, {{kShadow, kShadow, kHighlight}, {kShadow, kFace, kHighlight}, {kShadow, kHighlight, kHighlight}}},
      {true, 2, 2, {{kShadow, kHighlight}, {kShadow, kHighlight}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    RefPtr<GradientBar> bar = makeBar(parent, c.border, kFrom, kTo, c.width, c.height);
    bar->repaintItem();
    EXPECT_EQ(bar->bitmap().surface, nullptr);
    for (int y = 0; y < c.height; ++y) expectColumns(*bar, 0, y, y + 1, c.rows[static_cast<size_t>(y)]);
  }
}

TEST(GradientBar, AdvanceRotatesThePictureToTheRightAndWraps) {
  TestParent parent;
  RefPtr<GradientBar> bar = makeBar(parent, true, kFrom, kTo, 10, 4);
  bar->setStep(3);
  bar->repaintItem();
  Columns rotated(8);
  for (int offset : {3, 6, 0}) {
    SCOPED_TRACE(offset);
    bar->advance();
    EXPECT_EQ(bar->offset(), offset);
    for (int x = 0; x < 8; ++x) rotated[static_cast<size_t>((x + offset) % 8)] = kEight[static_cast<size_t>(x)];
    expectColumns(*bar, 1, 1, 3, rotated);
    EXPECT_EQ(pixel(*bar, 0, 1), kShadow);
    EXPECT_EQ(pixel(*bar, 9, 1), kHighlight);
  }
  // An offset at or past a narrower bar's width draws it unrotated.
  bar->advance();
  bar->advance();
  ASSERT_EQ(bar->offset(), 6);
  ui::moveWindow(bar->windowHandle(), ui::Rect{0, 0, 6, 3}, false);
  bar->repaintItem();
  expectColumns(*bar, 1, 1, 2, {0x28C800, 0x8C6432, 0xF00064, 0x8C6432});
}

TEST(GradientBar, DrawGradientNeedsAContextAndAnArea) {
  GradientBar bar(false, kFrom, kTo, 1.0, 1.0);
  ui::DrawSurface dc(4, 2, kFace);
  bar.drawGradient(nullptr, 0, 0, 4, 2);
  bar.drawGradient(&dc, 0, 0, 0, 2);
  bar.drawGradient(&dc, 0, 0, 4, -1);
  EXPECT_EQ(bar.bitmap().surface, nullptr);
  EXPECT_EQ(bar.gradientWidth(), 0);
  // Placed at (1, 1) and clipped by the context.
  bar.drawGradient(&dc, 1, 1, 4, 2);
  EXPECT_EQ(dc.at(0, 0), kFace);
  EXPECT_EQ(dc.at(0, 1), kFace);
  EXPECT_EQ(dc.at(1, 0), kFace);
  EXPECT_EQ(dc.at(1, 1), 0x28C800u);
  EXPECT_EQ(dc.at(3, 1), 0xF00064u);
}

TEST(GradientBar, DefaultColoursAreTheCaptionColours) {
  // Far enough apart already: the contrast step leaves them.
  GradientBar bar;
  EXPECT_EQ(bar.colour1(), (RgbColour{10, 36, 106}));
  EXPECT_EQ(bar.colour2(), (RgbColour{166, 202, 240}));
}

}  // namespace
