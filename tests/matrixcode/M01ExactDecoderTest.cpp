// The exact decoder on rendered bilevel pages: the code is found anywhere
// on the page, the geometry counted off the upper-left marker, the
// meta-info and the payload read back; damaged and empty pages end with
// the right error tags.
#include <gtest/gtest.h>

#include <random>

#include "core/Trace.h"
#include "matrixcode/DMatrixCode.h"
#include "matrixcode/M01PageTools.h"

using namespace m01test;

namespace {
// Plain copies of everything the checks look at, so they can be read after the decoder and its
// trace scope are gone. The defaults (-1, false, 0) make a field that was never filled fail the
// comparisons of a successful decode.
struct Decoded {
  int rc = -1;
  ByteVec payload;
  std::string error;
  bool notFound = false, tooMany = false, not2Recover = false;
  int spotSize = 0, dstSpt = 0, mrkSizSpt = 0, mtxWidMrk = 0, nDataBytes = 0, redundancy = 0;
};

Decoded decode(const MatrixImage& page) {
  TRACE_SCOPE("test");
  // A test may call decode several times; without this an error left by an earlier page could set
  // the flags of the next one.
  traceClearError();
  DMatrixCodeWMMX decoder(page);
  Decoded d;
  d.rc = decoder.decodeWMMX(d.payload);
  d.error = traceGetError();
  d.notFound = traceHasErrorTag("MatrixNotFound");
  d.tooMany = traceHasErrorTag("MatrixTooManyBitErrors");
  d.not2Recover = traceHasErrorTag("ErrNot2Recover");
  d.spotSize = decoder.spotSize.value;
  d.dstSpt = decoder.dstSpt.value;
  d.mrkSizSpt = decoder.mrkSizSpt.value;
  d.mtxWidMrk = decoder.mtxWidMrk.value;
  d.nDataBytes = decoder.nDataBytes.value;
  d.redundancy = decoder.redundancy.value;
  return d;
}
}  // namespace

TEST(M01ExactDecoder, CodePagesOfEveryGeometryDecode) {
  struct Case {
    int bytes, redundancy, marker, spot, gap;
  };
  // Order is bytes, redundancy, marker, spot, gap. The last entry has no gap, so its 4-spot marker
  // encloses (4 - 2) * 2 = 4 pixels, exactly two spots of 2.
  const Case cases[] = {
      {1, 20, 4, 2, 1},    {17, 40, 5, 3, 1},   {100, 20, 6, 4, 2}, {333, 40, 7, 2, 2},  {1000, 20, 8, 3, 1},
      {2500, 40, 4, 2, 1}, {5000, 20, 5, 2, 1}, {64, 40, 8, 4, 1},  {5, 20, 4, 1, 1},    {40, 20, 6, 3, 0},
      {200, 40, 8, 2, 0},  {12, 20, 12, 3, 1},  {30, 20, 4, 2, 0},  // solid frame, hole exactly 2 s
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bytes=" << c.bytes << " red=" << c.redundancy << " marker=" << c.marker
                                    << " spot=" << c.spot << " gap=" << c.gap);
    // The seed depends only on the case, so a failing one repeats with the same bytes: 17 bytes
    // and marker 5 give 17 * 31 + 5 = 532.
    const ByteVec payload = randomBytes(static_cast<size_t>(c.bytes), static_cast<uint32_t>(c.bytes * 31 + c.marker));
    RenderParams p;
    p.markerSize = c.marker;
    p.redundancy = c.redundancy;
    p.spotSize = c.spot;
    p.spotGap = c.gap;
    RenderedCode code;
    std::string why;
    ASSERT_TRUE(renderM01(payload, p, code, &why)) << why;
    const Decoded d = decode(code.page);
    ASSERT_EQ(d.rc, 0) << d.error;
    EXPECT_EQ(d.payload, payload);
    EXPECT_EQ(d.spotSize, c.spot);
    // This is the pitch from spot to spot, not the gap: spot 4 with gap 2 gives 6, and with gap 0
    // it equals the spot size.
    EXPECT_EQ(d.dstSpt, c.spot + c.gap);
    EXPECT_EQ(d.mrkSizSpt, c.marker);
    EXPECT_EQ(d.mtxWidMrk, code.widthUnits);
    EXPECT_EQ(d.nDataBytes, c.bytes);
    EXPECT_EQ(d.redundancy, c.redundancy);
  }
}

TEST(M01ExactDecoder, CodeAnywhereOnA4Pages) {
  struct Case {
    int dpi, bytes, marker, spot, gap, x, y;
    bool grey;
  };
  // 200 dpi: 1654 x 2339; 300 dpi: 2480 x 3508.
  const Case cases[] = {
      {300, 5000, 6, 2, 1, -1, -1, false},  // bottom-right corner
      {200, 300, 4, 3, 2, 0, 0, false},
      {300, 1200, 8, 4, 1, 100, 1500, true},
      {200, 50, 5, 2, 1, 1400, 2100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "dpi=" << c.dpi << " at " << c.x << "," << c.y);
    // For x = -1 the unsigned sum wraps around to 6, which is well defined and still a fixed seed.
    const ByteVec payload = randomBytes(static_cast<size_t>(c.bytes), 7u + static_cast<uint32_t>(c.x));
    RenderParams p;
    p.markerSize = c.marker;
    p.spotSize = c.spot;
    p.spotGap = c.gap;
    p.redundancy = 20;
    // With no margin of its own the rendered page is just the code, so x and y place its outermost
    // spots and the corner case touches the page edges.
    p.quietZone = 0;
    RenderedCode code;
    ASSERT_TRUE(renderM01(payload, p, code));
    const int w = c.dpi == 300 ? 2480 : 1654;
    const int h = c.dpi == 300 ? 3508 : 2339;
    // A negative coordinate means flush with the right or bottom edge.
    const int x = c.x >= 0 ? c.x : w - code.page.width;
    const int y = c.y >= 0 ? c.y : h - code.page.height;
    ASSERT_LE(x + code.page.width, w);
    ASSERT_LE(y + code.page.height, h);
    const MatrixImage page = onWhitePage(code.page, w, h, x, y, 1);
    // The grey cases send the finished page through onWhitePage again without the last argument.
    // The offset is 0, 0 and the size the same, so the code keeps its place.
    const Decoded d = c.grey ? decode(onWhitePage(page, w, h, 0, 0)) : decode(page);
    ASSERT_EQ(d.rc, 0) << d.error;
    EXPECT_EQ(d.payload, payload);
  }
}

TEST(M01ExactDecoder, PagesWithoutCodeAndDamagedCodes) {
  // Blank page, a page of black blocks, a page of text-like strokes: no code.
  MatrixImage blank;
  blank.resizeImage(600, 800, 1);
  // A set bit is white, so 0xFF whitens eight pixels at once.
  std::fill(blank.pixels.begin(), blank.pixels.end(), 0xFF);
  Decoded d = decode(blank);
  EXPECT_EQ(d.rc, -1);
  EXPECT_TRUE(d.notFound);
  // rfind with start 0 can match only at the beginning, so this tests the prefix and leaves the
  // text after the @ open.
  EXPECT_EQ(d.error.rfind("Can't locate matrix@", 0), 0u) << d.error;

  MatrixImage strokes(blank);
  std::mt19937 rng(5);
  for (int line = 0; line < 30; ++line)
    for (int ch = 0; ch < 50; ++ch) {
      // Cells are 11 by 25 pixels. The last one starts at (559, 745), so even the widest stroke
      // stays inside 600 x 800.
      const int x0 = 20 + ch * 11;
      const int y0 = 20 + line * 25;
      const int kind = static_cast<int>(rng() % 4);
      for (int i = 0; i < 14; ++i) {
        if (kind == 0) strokes.setPixel(x0 + 2, y0 + i, 0);
        if (kind == 1) strokes.setPixel(x0 + i % 8, y0 + 13, 0);
        if (kind == 2) strokes.setPixel(x0 + i / 2, y0 + i, 0);
      }
      if (kind == 3)
        for (int yy = 0; yy < 12; ++yy)
          for (int xx = 0; xx < 9; ++xx) strokes.setPixel(x0 + xx, y0 + yy, 0);
    }
  d = decode(strokes);
  EXPECT_EQ(d.rc, -1);
  EXPECT_TRUE(d.notFound);

  // A rendered code with a few data spots flipped: the error correction
  // repairs it; with many flipped the payload is refused, never handed out.
  const ByteVec payload = randomBytes(400, 99);
  RenderParams p;
  p.markerSize = 6;
  p.spotSize = 3;
  p.spotGap = 1;
  p.redundancy = 20;
  RenderedCode code;
  ASSERT_TRUE(renderM01(payload, p, code));
  // Inverts one spot in place. The entry in dataSpots is a row-major cell number, split into row
  // and column and scaled by the pitch; only spotSize pixels are painted, so the gaps stay as
  // rendered. The index is not range-checked.
  auto flip = [&](MatrixImage& page, int spotIndex) {
    const int idx = code.dataSpots[static_cast<size_t>(spotIndex)];
    const int r = idx / code.columns;
    const int c = idx % code.columns;
    const int x0 = code.quietZone + c * code.pitch;
    const int y0 = code.quietZone + r * code.pitch;
    // The colour is read once, before painting, because the loop overwrites this very pixel.
    const uint32_t v = page.getPixel(x0, y0) == 0 ? 1 : 0;
    for (int y = y0; y < y0 + code.spotSize; ++y)
      for (int x = x0; x < x0 + code.spotSize; ++x) page.setPixel(x, y, v);
  };
  MatrixImage fewFlipped(code.page);
  // Flips entries 50, 147 and 244, spread out rather than adjacent.
  for (int i = 0; i < 3; ++i) flip(fewFlipped, 50 + 97 * i);
  d = decode(fewFlipped);
  ASSERT_EQ(d.rc, 0) << d.error;
  EXPECT_EQ(d.payload, payload);

  MatrixImage manyFlipped(code.page);
  // Every third data spot is inverted, against a redundancy setting of 20.
  for (size_t i = 0; i < code.dataSpots.size(); i += 3) flip(manyFlipped, static_cast<int>(i));
  d = decode(manyFlipped);
  EXPECT_EQ(d.rc, -1);
  EXPECT_TRUE(d.tooMany);
  EXPECT_TRUE(d.payload.empty());

  // A black pixel in the upper-left marker's hole, away from the row the
  // locator measures: the located marker is refused.
  MatrixImage holed(code.page);
  // With pitch 4 this is 9 pixels right of and 12 below the marker's corner. The hole of a 6-spot
  // marker with 3-pixel spots covers offsets 3 to 19, so the pixel lies inside it.
  const int hx = code.quietZone + 2 * code.pitch + 1;
  const int hy = code.quietZone + 3 * code.pitch;
  holed.setPixel(hx, hy, 0);
  d = decode(holed);
  EXPECT_EQ(d.rc, -1);
}

TEST(M01ExactDecoder, GeometryEdgeCases) {
  // A code at the very top-left corner of the image is found at (0, 0).
  const ByteVec payload = randomBytes(30, 3);
  RenderParams p;
  p.markerSize = 4;
  p.spotSize = 2;
  p.spotGap = 1;
  p.quietZone = 0;
  RenderedCode code;
  ASSERT_TRUE(renderM01(payload, p, code));
  {
    TRACE_SCOPE("test");
    DMatrixCodeWMMX decoder(code.page);
    // Starting at -1 shows that the call really wrote both results.
    int row = -1;
    int column = -1;
    ASSERT_TRUE(decoder.locateXMatrix(row, column));
    // Rows count from the bottom here, so the top row is height - 1.
    EXPECT_EQ(row, code.page.height - 1);
    EXPECT_EQ(column, 0);
  }
  const Decoded d = decode(code.page);
  ASSERT_EQ(d.rc, 0) << d.error;
  EXPECT_EQ(d.payload, payload);

  // The code cut by the right edge: the marker is never confirmed.
  MatrixImage cut;
  // The left half keeps the upper-left marker but loses everything beyond the middle.
  cut.resizeImage(code.page.width / 2, code.page.height, 1);
  MatrixImage src(code.page);
  for (int y = 0; y < cut.height; ++y)
    for (int x = 0; x < cut.width; ++x) cut.setPixel(x, y, src.getPixel(x, y));
  const Decoded dc = decode(cut);
  EXPECT_EQ(dc.rc, -1);
}

TEST(M01ExactDecoder, SplitSpotCentre) {
  int x = 0;
  int y = 0;
  int idx = 0;
  splitSptCent(FPoint{3.25, 7.5}, x, y, idx);
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, 7);
  // The index holds both fractions in sixteenths, x in the high part: 0.25 * 16 = 4 and 0.5 * 16 =
  // 8.
  EXPECT_EQ(idx, 4 * 16 + 8);
  splitSptCent(FPoint{2.9996, 0.0}, x, y, idx);
  // The whole part stays 2 although the fraction rounds up to 1.000; plain truncation to
  // sixteenths would have given 15 * 16 = 240 as the index.
  EXPECT_EQ(x, 2);
  EXPECT_EQ(idx, 0);  // 0.9996 prints as 1.000
}
