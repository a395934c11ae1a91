// Lines stop before their end point, as a device context draws them;
// drawing and copying outside a surface is clipped.
#include "platform/DrawSurface.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ui::DrawSurface;

// The surface as rows of '#' (pen) and '.' (anything else).
std::string picture(const DrawSurface& s, uint32_t pen) {
  std::string out;
  for (int y = 0; y < s.height(); ++y) {
    for (int x = 0; x < s.width(); ++x) out += s.at(x, y) == pen ? '#' : '.';
    out += '\n';
  }
  return out;
}

TEST(DrawSurface, LineToLeavesOutItsEndPointAndMovesThere) {
  struct Case {
    const char* name;
    int x0, y0, x1, y1;
    const char* expected;
  } cases[] = {
      {"right", 0, 1, 3, 1, "....\n###.\n....\n"},
      {"left", 3, 1, 0, 1, "....\n.###\n....\n"},
      {"down", 2, 0, 2, 3, "..#.\n..#.\n..#.\n"},
      {"diagonal", 0, 0, 3, 3, "#...\n.#..\n..#.\n"},
      {"to itself", 1, 1, 1, 1, "....\n....\n....\n"},
      {"out of the surface", -2, 2, 6, 2, "....\n....\n####\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DrawSurface s(4, 3, 0);
    s.selectPen(0xFF0000);
    s.moveTo(c.x0, c.y0);
    s.lineTo(c.x1, c.y1);
    EXPECT_EQ(picture(s, 0xFF0000), c.expected);
  }
  // A polyline: each segment starts where the last one stopped.
  DrawSurface s(3, 3, 0);
  s.selectPen(1);
  s.moveTo(0, 2);
  s.lineTo(0, 0);
  s.lineTo(2, 0);
  EXPECT_EQ(picture(s, 1), "##.\n#..\n#..\n");
}

TEST(DrawSurface, CopyAndFillAreClipped) {
  DrawSurface source(3, 2, 0);
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 2; ++y) source.setPixel(x, y, static_cast<uint32_t>(10 * y + x + 1));
  DrawSurface target(3, 3, 0);
  target.copyFrom(-1, 1, 3, 2, source, 0, 0);  // the left column falls outside
  EXPECT_EQ(target.at(0, 1), 2u);
  EXPECT_EQ(target.at(1, 1), 3u);
  EXPECT_EQ(target.at(0, 2), 12u);
  EXPECT_EQ(target.at(2, 1), 0u);
  target.copyFrom(2, 0, 5, 5, source, 2, 1);  // only the source's last pixel exists
  EXPECT_EQ(target.at(2, 0), 13u);
  EXPECT_EQ(target.at(2, 1), 0u);
  target.fill(1, -1, 10, 2, 7);
  EXPECT_EQ(target.at(0, 0), 0u);
  EXPECT_EQ(target.at(1, 0), 7u);
  EXPECT_EQ(target.at(2, 0), 7u);
  EXPECT_EQ(target.at(1, 1), 3u);
}

TEST(DrawSurface, SystemColoursHaveTheirDefaults) {
  EXPECT_EQ(ui::sysColor(ui::COLOR_BTNFACE), 0xD4D0C8u);
  EXPECT_EQ(ui::sysColor(ui::COLOR_BTNSHADOW), 0x808080u);
  EXPECT_EQ(ui::sysColor(ui::COLOR_BTNHIGHLIGHT), 0xFFFFFFu);
  EXPECT_EQ(ui::sysColor(ui::COLOR_ACTIVECAPTION), 0x0A246Au);
  EXPECT_EQ(ui::sysColor(ui::COLOR_GRADIENTACTIVECAPTION), 0xA6CAF0u);
  EXPECT_EQ(ui::sysColor(999), 0u);
}

}  // namespace
