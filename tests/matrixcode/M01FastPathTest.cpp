// The row-wise reads of the locator against their pixel-by-pixel forms:
// the grey-value integral and the quarter turn of the page, on random
// images of 1, 8 and 24 bits and odd sizes (random padding bytes included),
// with tables reaching out of the image under each out-of-range reaction.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/Trace.h"
#include "matrixcode/DMatrixCode.h"
#include "matrixcode/GVEntropieIntegral.h"

namespace {
// Every byte random, the padding at the row ends too.
MatrixImage randomImage(int w, int h, int bpp, uint32_t seed) {
  MatrixImage image;
  EXPECT_TRUE(image.resizeImage(w, h, bpp));
  std::mt19937 rng(seed);
  for (auto& b : image.pixels) b = static_cast<uchar>(rng());
  return image;
}

// A pixel source that is no MatrixImage: the integral reads it pixel by pixel.
class ForwardingSource : public PixelSource {
 public:
  explicit ForwardingSource(PixelSource& to) : target(to) {}
  uint32_t GetPixelRCBL(int32_t row, int32_t column) override { return target.GetPixelRCBL(row, column); }
  int32_t getWidth() override { return target.getWidth(); }
  int32_t getHeight() override { return target.getHeight(); }
  void setOutOfRangeMode(int32_t mode) override { target.setOutOfRangeMode(mode); }

 private:
  PixelSource& target;
};

// The integral as a plain recurrence over single pixel reads.
std::vector<double> referenceIntegral(PixelSource& image, int r0, int c0, int nCols, int nRows) {
  std::vector<double> t(static_cast<size_t>(nCols) * static_cast<size_t>(nRows), 0.0);
  auto at = [&](int i, int j) -> double& { return t[static_cast<size_t>(i) * static_cast<size_t>(nCols) + static_cast<size_t>(j)]; };
  auto g = [&](int i, int j) { return static_cast<int>(image.GetPixelRCBL(r0 + i, c0 + j) & 0xFF); };
  for (int i = 0; i < nRows; ++i)
    for (int j = 0; j < nCols; ++j) {
      const int v = g(i, j);
      if (i == 0 && j == 0)
        at(i, j) = v;
      else if (i == 0)
        at(i, j) = at(i, j - 1) + std::abs(v - g(i, j - 1));
      else if (j == 0)
        at(i, j) = at(i - 1, j) + std::abs(v - g(i - 1, j));
      else
        at(i, j) = std::abs(v - g(i - 1, j)) + std::abs(v - g(i, j - 1)) + at(i, j - 1) + at(i - 1, j) - at(i - 1, j - 1);
    }
  return t;
}

struct ImageCase {
  int w, h, bpp;
};
// 70 x 45 at 8 bits: quarter turns of 16 x 16 blocks across tiles, with
// columns and rows left over.
const ImageCase kImages[] = {{1, 1, 8}, {13, 7, 1}, {17, 9, 1}, {5, 23, 1}, {31, 19, 8}, {3, 29, 8},
                             {11, 13, 24}, {27, 5, 24}, {9, 1, 1},   {1, 9, 24}, {70, 45, 8}};

struct Region {
  int r0, c0, nCols, nRows;
};
// Inside, the whole image, and reaching out on every side.
std::vector<Region> regionsFor(int w, int h) {
  return {{0, 0, w, h}, {h / 3, w / 4, std::max(w / 2, 1), std::max(h / 2, 1)}, {-2, -3, w + 6, h + 5},
          {h - 1, w - 1, 4, 3}, {0, -1, w + 2, 1}, {-4, w + 1, 3, 2}, {h + 2, -1, 2, 2}};
}
}  // namespace

TEST(M01FastPath, IntegralEqualsPixelwiseForm) {
  TRACE_SCOPE("test");
  const int steps[2] = {1, 1};
  const int meshes[2] = {2, 2};
  uint32_t seed = 1;
  for (const ImageCase& ic : kImages)
    for (int mode : {MatrixImage::kWhite, MatrixImage::kBlack})
      for (const Region& rg : regionsFor(ic.w, ic.h)) {
        SCOPED_TRACE(std::to_string(ic.w) + "x" + std::to_string(ic.h) + "x" + std::to_string(ic.bpp) + " mode " +
                     std::to_string(mode) + " region " + std::to_string(rg.r0) + "," + std::to_string(rg.c0) + " " +
                     std::to_string(rg.nCols) + "x" + std::to_string(rg.nRows));
        DMatrixCodeWMM d(randomImage(ic.w, ic.h, ic.bpp, seed++));
        d.setOutOfRangeMode(mode);
        const std::vector<double> expected = referenceIntegral(d, rg.r0, rg.c0, rg.nCols, rg.nRows);
        GVEntropieIntegral fast(rg.r0, rg.c0, rg.nCols, rg.nRows, steps, meshes);
        ASSERT_EQ(fast.integrateEntropie(d), 0);
        EXPECT_EQ(fast.table.values, expected);
        ForwardingSource forwarded(d);
        GVEntropieIntegral general(rg.r0, rg.c0, rg.nCols, rg.nRows, steps, meshes);
        ASSERT_EQ(general.integrateEntropie(forwarded), 0);
        EXPECT_EQ(general.table.values, expected);
      }
}

// A table built in the storage of an earlier, larger one (or of a smaller
// one) starts at zero and integrates to the same cells as a fresh one.
TEST(M01FastPath, IntegralInReusedStorage) {
  TRACE_SCOPE("test");
  const int steps[2] = {1, 1};
  const int meshes[2] = {2, 2};
  DMatrixCodeWMM d(randomImage(19, 15, 8, 55));
  for (size_t earlier : {size_t{21 * 17}, size_t{5}, size_t{0}}) {
    std::vector<double> storage(earlier, 12345.0);
    GVEntropieIntegral reused(2, 3, 9, 7, steps, meshes, std::move(storage));
    EXPECT_EQ(reused.table.values, std::vector<double>(9 * 7, 0.0)) << earlier;
    ASSERT_EQ(reused.integrateEntropie(d), 0);
    EXPECT_EQ(reused.table.values, referenceIntegral(d, 2, 3, 9, 7)) << earlier;
  }
}

// Under the throwing reaction both forms stop at the same first pixel outside.
TEST(M01FastPath, IntegralThrowsAtTheSameOutsidePixel) {
  TRACE_SCOPE("test");
  const int steps[2] = {1, 1};
  const int meshes[2] = {2, 2};
  for (const ImageCase& ic : kImages)
    for (const Region& rg : regionsFor(ic.w, ic.h)) {
      const bool outside = rg.r0 < 0 || rg.c0 < 0 || rg.r0 + rg.nRows > ic.h || rg.c0 + rg.nCols > ic.w;
      DMatrixCodeWMM d(randomImage(ic.w, ic.h, ic.bpp, 7));
      d.setOutOfRangeMode(MatrixImage::kThrow);
      auto run = [&](PixelSource& source, std::string& error) {
        traceClearError();
        GVEntropieIntegral g(rg.r0, rg.c0, rg.nCols, rg.nRows, steps, meshes);
        try {
          g.integrateEntropie(source);
        } catch (const OutOfRangeException&) {
          error = traceGetError();
          return true;
        }
        return false;
      };
      std::string fastError, generalError;
      ForwardingSource forwarded(d);
      EXPECT_EQ(run(d, fastError), outside);
      EXPECT_EQ(run(forwarded, generalError), outside);
      EXPECT_EQ(fastError, generalError);
      if (outside) {
        EXPECT_NE(fastError.find("out-of-range("), std::string::npos) << fastError;
      }
    }
}

// The quarter turn pixel by pixel: the new (r, c) is the old
// (height - 1 - c, r), written into the buffer the resize leaves.
MatrixImage referenceTurn(const MatrixImage& image) {
  MatrixImage before(image);
  MatrixImage expected(before);
  const int W = before.width, H = before.height;
  EXPECT_TRUE(expected.setSizePal(ImageSize{H, W}, before.palette));
  for (int r = 0; r < expected.height; ++r)
    for (int c = 0; c < expected.width; ++c)
      expected.setPixel(c, expected.height - 1 - r, before.GetPixelRCBL(H - 1 - c, r));
  return expected;
}

void expectSameImage(const MatrixImage& actual, const MatrixImage& expected) {
  EXPECT_EQ(actual.width, expected.width);
  EXPECT_EQ(actual.height, expected.height);
  EXPECT_EQ(actual.bpp, expected.bpp);
  EXPECT_EQ(actual.stride, expected.stride);
  EXPECT_EQ(actual.palette, expected.palette);
  EXPECT_EQ(actual.pixels, expected.pixels);
}

// Four turns in a row, each against the pixel-by-pixel turn of the image
// before it: size, format, palette and every byte of the buffer.
TEST(M01FastPath, QuarterTurnEqualsPixelwiseForm) {
  TRACE_SCOPE("test");
  uint32_t seed = 100;
  for (const ImageCase& ic : kImages)
    for (bool paletteDisagrees : {false, true}) {
      MatrixImage page = randomImage(ic.w, ic.h, ic.bpp, seed++);
      // A palette that gives another format: the turn changes the bit depth.
      if (paletteDisagrees) page.palette = ic.bpp == 1 ? Palette{0, 0x808080, 0xFFFFFF} : Palette{0, 0xFFFFFF};
      DMatrixCodeWMM d(page);
      for (int turn = 0; turn < 4; ++turn) {
        SCOPED_TRACE(std::to_string(ic.w) + "x" + std::to_string(ic.h) + "x" + std::to_string(ic.bpp) + " turn " +
                     std::to_string(turn) + (paletteDisagrees ? " other palette" : ""));
        const MatrixImage expected = referenceTurn(d);
        d.turnQuarter();
        expectSameImage(d, expected);
      }
    }
}

// The step from the first to the second of two orientations is a half turn:
// the same as two pixel-by-pixel quarter turns, on rows with padding and
// without (8 and 24 bits with sizes of whole words, 1 bit turned in place).
TEST(M01FastPath, HalfTurnStepEqualsTwoPixelwiseTurns) {
  TRACE_SCOPE("test");
  std::vector<ImageCase> cases(std::begin(kImages), std::end(kImages));
  // 1 bit: pad bits and pad bytes in either orientation, whole words, an
  // odd number of rows (the middle row turns alone), a taller than wide page.
  for (ImageCase extra : {ImageCase{12, 8, 8}, ImageCase{4, 20, 8}, ImageCase{8, 12, 24}, ImageCase{16, 4, 1},
                          ImageCase{32, 64, 1}, ImageCase{12, 9, 8}, ImageCase{20, 4, 24}, ImageCase{70, 5, 1},
                          ImageCase{64, 33, 1}, ImageCase{3, 100, 1}, ImageCase{41, 41, 1}, ImageCase{8, 1, 1}})
    cases.push_back(extra);
  uint32_t seed = 300;
  for (const ImageCase& ic : cases)
    for (bool paletteDisagrees : {false, true}) {
      SCOPED_TRACE(std::to_string(ic.w) + "x" + std::to_string(ic.h) + "x" + std::to_string(ic.bpp) +
                   (paletteDisagrees ? " other palette" : ""));
      MatrixImage page = randomImage(ic.w, ic.h, ic.bpp, seed++);
      if (paletteDisagrees) page.palette = ic.bpp == 1 ? Palette{0, 0x808080, 0xFFFFFF} : Palette{0, 0xFFFFFF};
      DMatrixCodeWMM d(page);
      const MatrixImage expected = referenceTurn(referenceTurn(d));
      int posnr = 0;
      d.nextPosnr(posnr);
      EXPECT_EQ(posnr, 2);
      expectSameImage(d, expected);
    }
}
