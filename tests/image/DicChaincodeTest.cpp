// Chain codes, runs of line segments and the rendering of pages.
#include <gtest/gtest.h>

#include "DicTestSupport.h"
#include "image/dic/Chaincode.h"
#include "image/dic/DicException.h"
#include "image/dic/DicPage.h"
#include "image/dic/LineSegmentList.h"

namespace {

// Follows a shape through the stages that draw it. An outline is traced from a small text picture
// into moves, expanded into rows of column pairs, and written to a value list from which it is cut
// out again. The rows are then painted into lists of runs, one list per page row, and the last
// test renders a whole page built from symbols and placements. Damaged moves, rows off the page
// and unknown symbol IDs must raise DicException.
constexpr int16_t H = Chaincode::FLIPH;
constexpr int16_t V = Chaincode::FLIPV;

// FLIPH changes the side of the shape, FLIPV the vertical direction, and the number after FLIPV is
// the distance across. For the block with a hole, 0, 0 goes down two rows, H, V, 4 crosses to
// column 4, 0, 0 climbs back and H, V, 4 returns to the start. The hole is not part of the
// outline, so its row still reads 0 to 4.
TEST(DicChaincode, TracedShapes) {
  struct Case {
    std::vector<std::string> picture;
    int x, y;
    std::vector<int16_t> moves;
    // Pairs of first and last column, both inclusive, counted from the shape's leftmost pixel. The
    // top row of the U is {0, 0, 4, 4}: two arms, each one pixel wide.
    std::vector<std::vector<int32_t>> rows;
  } cases[] = {
      {{"...", ".#.", "..."}, 1, 1, {H, V, 0}, {{0, 0}}},
      {{"#####"}, 0, 0, {H, V, 4, H, V, 4}, {{0, 4}}},
      {{"#", "#", "#"}, 0, 0, {0, 0, H, V, 0, 0, 0}, {{0, 0}, {0, 0}, {0, 0}}},
      {{"#...#", "#...#", "#####"}, 0, 0, {0, 0, H, V, 4, 0, 0, H, V, 0, 0, V, 4, 0}, {{0, 0, 4, 4}, {0, 0, 4, 4}, {0, 4}}},
      {{"#####", "#.###", "#####"}, 0, 0, {0, 0, H, V, 4, 0, 0, H, V, 4}, {{0, 4}, {0, 4}, {0, 4}}},
      {{".##", "##."}, 1, 0, {1, H, V, 1, 1, H, V, 1}, {{1, 2}, {0, 1}}},
  };
  for (const Case& c : cases) {
    PclRaster r = dictest::raster(c.picture);
    Chaincode code;
    code.trace(r, c.x, c.y, r.rows[c.y][c.x]);
    EXPECT_EQ(code.moves, c.moves) << c.picture[0];
    if (!c.rows.empty()) {
      EXPECT_EQ(code.getRows(), c.rows) << c.picture[0];
    }
    ValueList values;
    code.toValues(values);
    // 2 is itself a valid move value, so the cut must notice that the outline has closed.
    values.push_back(2);  // the next chain code's value must stay unread
    Chaincode cut;
    size_t pos = 0;
    ASSERT_TRUE(cut.getSubChaincode(values, pos));
    EXPECT_EQ(pos, values.size() - 1);
    EXPECT_EQ(cut.moves, code.moves);
  }
  // The single pixel: stream values 0, 1, 2; the rule needs all three.
  ValueList two = {0, 1};
  Chaincode cut;
  size_t pos = 0;
  // A list that ends before the outline closes gives false; the value out of range below throws
  // instead.
  EXPECT_FALSE(cut.getSubChaincode(two, pos));
  ValueList big = {0, 1, 40000};
  pos = 0;
  EXPECT_THROW(cut.getSubChaincode(big, pos), DicException);
}

TEST(DicChaincode, DiagonalNeighboursAreSeparate) {
  PclRaster r = dictest::raster({"#.", ".#"});
  Chaincode code;
  code.trace(r, 0, 0, 0);
  EXPECT_EQ(code.moves, (std::vector<int16_t>{H, V, 0}));
  EXPECT_EQ(code.getWidth(), 1);
  EXPECT_EQ(code.getHeight(), 1);
}

// Outside the raster counts as white, so a white area at the border may
// have no end: the walk stops with an error instead of running on.
TEST(DicChaincode, WhiteAreaAtTheBorderEnds) {
  int thrown = 0;
  for (const std::vector<std::string>& picture :
       {std::vector<std::string>{"...", ".#.", "..."}, {"#..", "...", "..#"}, {".#", "#."}, {"##.", "#..", "..."}}) {
    for (int y = 0; y < static_cast<int>(picture.size()); ++y)
      for (int x = 0; x < static_cast<int>(picture[0].size()); ++x) {
        PclRaster r = dictest::raster(picture);
        if (r.rows[y][x] != 0xFFFFFF) continue;
        Chaincode code;
        try {
          code.trace(r, x, y, 0xFFFFFF);
        } catch (const DicException&) {
          ++thrown;
        }
      }
  }
  // Some starts may close normally, so the error is required only once over all pictures.
  EXPECT_GT(thrown, 0);
}

TEST(DicChaincode, HostileMovesAreRefused) {
  Chaincode up;
  // The first 0 goes to row 1, V turns upward with 0 columns across, the next 0 returns to row 0
  // and the last would reach row -1.
  up.moves = {0, V, 0, 0, 0};  // climbs above its first row
  EXPECT_THROW(up.buildRows(), DicException);
  Chaincode far;
  // Each move fits int16_t, but together they add up to 3,000,000 columns.
  far.moves.assign(100, 30000);
  EXPECT_THROW(far.buildRows(), DicException);
}

TEST(DicChaincode, FillAndPaint) {
  PclRaster r = dictest::raster({"#...#", "#...#", "#####"});
  Chaincode code;
  code.trace(r, 0, 0, 0);
  code.fillRaster(r, 0, 0, 0xFFFFFF);
  EXPECT_TRUE(dictest::allWhite(r));
  std::vector<LineSegmentList> rows(3);
  code.paintRows(10, 0, rows);
  ASSERT_EQ(rows[0].segments.size(), 2u);
  EXPECT_EQ(rows[0].segments[1].xStart, 14);
  code.eraseRows(10, 0, rows);
  for (const auto& row : rows) EXPECT_TRUE(row.segments.empty());
  // The shape is three rows high, so from row 1 it would need row 3 of a list that ends at row 2.
  EXPECT_THROW(code.paintRows(0, 1, rows), DicException);
}

std::vector<std::tuple<int, int, int>> runs(const LineSegmentList& l) {
  std::vector<std::tuple<int, int, int>> out;
  for (const LineSegment& s : l.segments) out.emplace_back(s.xStart, s.xEnd, s.ink);
  return out;
}

// Both ends of a run are inclusive, so cutting 10 to 20 out of 0 to 30 leaves 0 to 9 and 21 to 30.
// Ink 0 separates paint from insert: painted over a run it cuts a gap, inserted it stays as a run
// of its own. Painted into an empty list it is stored too.
TEST(DicLineSegments, PaintInsertErase) {
  using R = std::vector<std::tuple<int, int, int>>;
  struct Case {
    R before;
    LineSegment s;
    int op;  // 0 paint, 1 insert, 2 erase
    R after;
  } cases[] = {
      {{{0, 30, 7}}, {10, 20, 5}, 0, {{0, 9, 7}, {10, 20, 5}, {21, 30, 7}}},
      {{{0, 30, 7}}, {10, 20, 0}, 0, {{0, 9, 7}, {21, 30, 7}}},
      {{{0, 30, 7}}, {10, 20, 0}, 1, {{0, 9, 7}, {10, 20, 0}, {21, 30, 7}}},
      {{}, {10, 20, 0}, 0, {{10, 20, 0}}},
      {{{0, 30, 7}}, {0, 5, 5}, 0, {{0, 5, 5}, {6, 30, 7}}},
      {{{0, 30, 7}}, {40, 50, 0}, 2, {{0, 30, 7}}},
      {{{0, 30, 7}}, {10, 20, 0}, 2, {{0, 9, 7}, {21, 30, 7}}},
      {{{10, 20, 7}}, {0, 5, 1}, 0, {{0, 5, 1}, {10, 20, 7}}},
      {{{10, 20, 7}, {40, 50, 7}}, {25, 30, 1}, 0, {{10, 20, 7}, {25, 30, 1}, {40, 50, 7}}},
      // Left of every run and over several: a plain overwrite.
      {{{10, 20, 7}, {30, 40, 8}}, {5, 35, 1}, 0, {{5, 35, 1}, {36, 40, 8}}},
      {{{10, 20, 7}, {30, 40, 8}}, {5, 35, 0}, 2, {{36, 40, 8}}},
  };
  for (const Case& c : cases) {
    LineSegmentList l;
    for (auto [a, b, k] : c.before) l.segments.push_back({static_cast<uint16_t>(a), static_cast<uint16_t>(b), k});
    if (c.op == 0) l.paint(c.s);
    if (c.op == 1) l.insert(c.s);
    if (c.op == 2) l.erase(c.s);
    EXPECT_EQ(runs(l), c.after) << c.s.xStart << "-" << c.s.xEnd << " op " << c.op;
  }
}

TEST(DicRender, DitherAndRowOrder) {
  DicImage image;
  // One chain code: a run of 16 pixels, two symbols: black and mid grey.
  PclRaster r = dictest::raster({"################"});
  Chaincode code;
  code.trace(r, 0, 0, 0);
  image.chaincodes.push_back(code);
  image.colorTable = {0x000000, 0x808080, 0xFFFFFF};
  // The symbols share one chain code and differ only in colour, so symbol ID and colour ID are the
  // same number.
  for (int color = 0; color < 3; ++color) {
    Symbol s;
    s.addChaincode(0, 0, 0);
    s.colorID = color;
    image.symbols.push_back(s);
  }
  DicPageRecord page;
  page.width = 16;
  page.height = 8;
  page.resolution = 200;
  for (int row = 0; row < 8; ++row)
    page.placements.push_back({row < 2 ? 0 : row < 7 ? 1 : 2, 0, static_cast<int16_t>(row)});
  image.pages.push_back(page);
  DicPage dp(image, 0);
  BitMatrix m;
  dp.render(m);
  ASSERT_EQ(m.height(), 8);
  ASSERT_EQ(m.width(), 16);
  // Page row 0 is the last matrix row: black.
  for (int x = 0; x < 16; ++x) {
    EXPECT_TRUE(m.get(x, 7));
    EXPECT_FALSE(m.get(x, 0));  // page row 7 is white ink
  }
  // Grey ink 0x7F7F7F sums to 381 and sets exactly the pixels below it.
  const int table[8][8] = {{58, 82, 153, 247, 529, 717, 694, 600}, {294, 176, 270, 341, 388, 553, 576, 459},
                           {447, 494, 659, 423, 329, 117, 211, 376}, {517, 753, 682, 635, 23, 47, 141, 235},
                           {541, 729, 706, 612, 70, 94, 164, 258}, {400, 564, 588, 470, 306, 188, 282, 353},
                           {317, 105, 200, 364, 435, 482, 647, 411}, {11, 35, 129, 223, 506, 741, 670, 623}};
  // Matrix rows 1 to 5 are page rows 6 to 2, the grey ones. Ink is the complement of the colour,
  // 255 - 128 = 127 in each of three channels. At x 0 the threshold 82 in row 1 sets the pixel and
  // 529 in row 4 does not. Black sums to 765, above the largest threshold 753, and white to 0,
  // below the smallest, 11.
  for (int mrow = 1; mrow <= 5; ++mrow)
    for (int x = 0; x < 16; ++x) EXPECT_EQ(m.get(x, mrow), 381 > table[x % 8][mrow % 8]) << x << "," << mrow;
  const Image::PhysicalDimension d = dp.getPhysicalDimension();
  EXPECT_EQ(d.unit, Image::PhysicalDimension::kInch);
  EXPECT_EQ(d.xNumerator, 2000);
  EXPECT_EQ(d.xDenominator, 10);

  // A symbol reaching below the page is an error of the page.
  image.pages[0].placements.push_back({0, 0, 8});
  EXPECT_THROW(DicPage(image, 0), DicException);
  // Overwrites the placement that was too low, so only the unknown symbol ID can cause this error.
  image.pages[0].placements.back() = {7, 0, 0};
  EXPECT_THROW(DicPage(image, 0), DicException);
  // A page number past the end gives an empty page, not an error.
  DicPage none(image, 5);
  EXPECT_EQ(none.width, 0);
  EXPECT_TRUE(none.rows.empty());
}

}  // namespace
