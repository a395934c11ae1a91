// Page segmentation: areas, holes, shared symbols, colours, progress.
#include <gtest/gtest.h>

#include "DicTestSupport.h"
#include "core/Exceptions.h"
#include "image/dic/DicException.h"
#include "image/dic/DicImageModifier.h"
#include "image/dic/DicPage.h"

namespace {

// Turns small pictures drawn as text into rasters, has DicImageModifier segment them, and checks
// the placements, symbols, chaincodes and colours that result. A placement names a symbol by ID
// and a symbol names its chaincodes the same way; both tables live in the DicImage, so equal
// shapes can share entries, even across pages. The helper segment adds a page and expects the
// raster wiped to white; drawn renders the last page for comparison with the picture.
struct Result {
  DicImage image;
  size_t placements() const { return image.pages.back().placements.size(); }
};

void segment(DicImage& image, const std::vector<std::string>& picture) {
  PclRaster r = dictest::raster(picture);
  DicImageModifier(image).addPage(r);
  EXPECT_TRUE(dictest::allWhite(r));
}

// The page drawn back, as the picture's '#' and '.' (any ink is '#').
std::vector<std::string> drawn(DicImage& image) {
  DicPage page(image, image.getNrOfPages() - 1);
  BitMatrix m;
  page.render(m);
  std::vector<std::string> out;
  // Matrix row 0 is the picture's last line, so rows are read from the highest index down.
  for (int32_t row = m.height() - 1; row >= 0; --row) {
    std::string line;
    for (int32_t x = 0; x < m.width(); ++x) line += m.get(x, row) ? '#' : '.';
    out.push_back(line);
  }
  return out;
}

TEST(DicSegmentation, WhitePageHasNoPlacements) {
  DicImage image;
  PclRaster r = dictest::blank(50, 20);
  DicImageModifier(image).addPage(r);
  ASSERT_EQ(image.getNrOfPages(), 1);
  EXPECT_TRUE(image.pages[0].placements.empty());
  EXPECT_EQ(image.pages[0].width, 50);
  EXPECT_EQ(image.pages[0].resolution, 300);
}

TEST(DicSegmentation, FrameWithHoleIsOneSymbol) {
  DicImage image;
  const std::vector<std::string> frame = {".......", ".#####.", ".##.##.", ".#####.", "......."};
  segment(image, frame);
  ASSERT_EQ(image.pages[0].placements.size(), 1u);
  ASSERT_EQ(image.getNrOfSymbols(), 1);
  const Symbol& s = image.symbols[0];
  ASSERT_EQ(s.chaincodeIDs.size(), 2u);
  // Entry 0 is the outline and entry 1 the hole, offset from the symbol's corner: the hole is at
  // column 3, the frame begins at column 1, so x is 2.
  EXPECT_EQ(s.xOffsets[1], 2);
  EXPECT_EQ(s.yOffsets[1], 1);
  EXPECT_EQ(drawn(image), frame);
}

TEST(DicSegmentation, DiagonalRingFallsApart) {
  DicImage image;
  segment(image, {".#.", "#.#", ".#."});
  // Pixels that touch only at corners are not joined, so the ring gives four areas, all the same
  // one-pixel symbol.
  EXPECT_EQ(image.pages[0].placements.size(), 4u);
  EXPECT_EQ(image.getNrOfSymbols(), 1);
}

TEST(DicSegmentation, EqualGlyphsShareOneSymbol) {
  DicImage image;
  const std::vector<std::string> picture = {"###...###", "#.#...#.#", "###...###"};
  segment(image, picture);
  ASSERT_EQ(image.pages[0].placements.size(), 2u);
  EXPECT_EQ(image.getNrOfSymbols(), 1);
  EXPECT_EQ(image.getNrOfChaincodes(), 2);
  EXPECT_EQ(image.pages[0].placements[1].x, 6);
  EXPECT_EQ(drawn(image), picture);
}

TEST(DicSegmentation, ColouredDotStaysItsOwnSymbol) {
  DicImage image;
  segment(image, {"#####", "#...#", "#.r.#", "#...#", "#####"});
  ASSERT_EQ(image.pages[0].placements.size(), 2u);
  EXPECT_EQ(image.getNrOfColors(), 2);
  const SymbolPlacement& dot = image.pages[0].placements[1];
  EXPECT_EQ(dot.x, 2);
  EXPECT_EQ(dot.y, 2);
  EXPECT_EQ(image.colorTable[static_cast<size_t>(image.symbols[static_cast<size_t>(dot.symbolID)].colorID)], 0x0000FFu);
  // The ring keeps its white inside as a hole.
  EXPECT_EQ(image.symbols[static_cast<size_t>(image.pages[0].placements[0].symbolID)].chaincodeIDs.size(), 2u);
}

TEST(DicSegmentation, ThirtyOneHolesMergeThirtyTwoDoNot) {
  for (int holes : {31, 32}) {
    // Holes sit at the odd columns, so 31 of them need a bar 63 wide. Together with the outline
    // they make 32 chaincodes, the most that one symbol takes here.
    std::vector<std::string> bar(3, std::string(static_cast<size_t>(2 * holes + 1), '#'));
    for (int k = 0; k < holes; ++k) bar[1][static_cast<size_t>(2 * k + 1)] = '.';
    DicImage image;
    segment(image, bar);
    const auto& placements = image.pages[0].placements;
    const Symbol& first = image.symbols[static_cast<size_t>(placements[0].symbolID)];
    if (holes == 31) {
      EXPECT_EQ(placements.size(), 1u);
      EXPECT_EQ(first.chaincodeIDs.size(), 32u);
    } else {
      // The bar and its 32 holes are placed one by one, and all holes share one symbol. Since the
      // picture still has to draw back, the holes must be painted after the bar, over it.
      EXPECT_EQ(placements.size(), 33u);
      EXPECT_EQ(first.chaincodeIDs.size(), 1u);
      EXPECT_EQ(image.getNrOfSymbols(), 2);
    }
    EXPECT_EQ(drawn(image), bar) << holes;
  }
}

TEST(DicSegmentation, NestedRingsDrawBack) {
  // Rings inside rings, each a level deeper.
  const int n = 41;
  std::vector<std::string> picture(n, std::string(n, '.'));
  // k runs from 0 to 18, which gives ten rings one pixel thick with a white gap of one pixel
  // between them.
  for (int k = 0; k < n / 2; k += 2)
    for (int i = k; i < n - k; ++i) {
      picture[k][i] = picture[n - 1 - k][i] = '#';
      picture[i][k] = picture[i][n - 1 - k] = '#';
    }
  DicImage image;
  segment(image, picture);
  EXPECT_EQ(drawn(image), picture);
}

TEST(DicSegmentation, ChaincodesAlreadyInTheImageAreShared) {
  DicImage image;
  segment(image, {"##.", "..."});
  segment(image, {"...", ".##"});
  EXPECT_EQ(image.getNrOfChaincodes(), 1);
  EXPECT_EQ(image.getNrOfSymbols(), 1);
  EXPECT_EQ(image.getNrOfPages(), 2);
}

TEST(DicSegmentation, ResolutionOfTheRaster) {
  DicImage image;
  PclRaster r = dictest::blank(4, 4);
  r.physicalDimension.unit = Image::PhysicalDimension::kInch;
  r.physicalDimension.xNumerator = 2000;
  r.physicalDimension.xDenominator = 10;
  DicImageModifier(image).addPage(r);
  EXPECT_EQ(image.pages[0].resolution, 200);
  // This raster has no rows at all, so its size must be refused before a pixel is read.
  PclRaster big;
  big.width = 40000;
  big.height = 1;
  EXPECT_THROW(DicImageModifier(image).addPage(big), DicException);
}

class Cancel : public ProgressHandler {
 public:
  // The first two calls let the work go on; the third cancels it.
  bool shouldEscape() override { return ++calls > 2; }
  void set(double f) override { last = f; }
  int calls = 0;
  double last = -1;
};

TEST(DicSegmentation, ProgressCancels) {
  DicImage image;
  PclRaster r = dictest::raster({"#.#.#.#", ".......", "#.#.#.#", ".......", "#.#.#.#"});
  Cancel handler;
  ProgressInfo progress(nullptr, &handler);
  EXPECT_THROW(DicImageModifier(image).addPage(r, &progress), EscapeException);
  // Cancelling leaves the page in the image with the two areas placed so far, out of twelve.
  ASSERT_EQ(image.getNrOfPages(), 1);
  EXPECT_EQ(image.pages[0].placements.size(), 2u);
  double value = 0;
  // No handler here, only a value to write to: progress must work without one.
  ProgressInfo plain(&value, nullptr, 0.0, 1.0);
  DicImage other;
  PclRaster s = dictest::raster({"#..", "...", "..#"});
  DicImageModifier(other).addPage(s, &plain);
  EXPECT_EQ(other.pages[0].placements.size(), 2u);
}

}  // namespace
