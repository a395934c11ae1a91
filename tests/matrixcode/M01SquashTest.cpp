// Marker holes of a page squashed vertically below the meta-info, located by
// the decoder's own stages: which holes the marker locator measures as wider
// than high, and with which edges; one framed hole; the white rectangle's
// detail trace.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <functional>
#include <string>
#include <vector>

#include "core/Trace.h"
#include "matrixcode/DMatrixCode.h"
#include "matrixcode/FuzzyEdgeScanner.h"
#include "matrixcode/M01NetFixture.h"
#include "matrixcode/M01PageTools.h"
#include "matrixcode/M01TestRenderer.h"

using namespace m01test;

namespace {

constexpr int kMargin = 40;

struct Squashed {
  RenderParams params;
  RenderedCode rendered;
  int bytes = 0;
  SpotGeometry geometry;
  MatrixImage page;
};

// A code on a white page whose part below the twelfth marker row is
// squashed by ImageMagick to percent of its height (the whole page through
// options instead when they are given).
bool squashedPage(int markerSize, int spotSize, int gap, int bytes, int percent, Squashed& s,
                  const std::string& whole = "") {
  s.params.markerSize = markerSize;
  s.params.spotSize = spotSize;
  s.params.spotGap = gap;
  s.params.redundancy = 20;
  s.bytes = bytes;
  std::string why;
  if (!renderM01(randomBytes(static_cast<size_t>(bytes), static_cast<uint32_t>(bytes + markerSize)), s.params,
                 s.rendered, &why))
    return false;
  MatrixImage code(s.rendered.page);
  const int w = code.width + 2 * kMargin;
  const int h = (code.height + 2 * kMargin + 19) / 20 * 20;
  const MatrixImage page = onWhitePage(code, w, h, kMargin, kMargin);
  s.geometry = SpotGeometry::of(s.rendered);
  s.geometry.quietZone += kMargin;
  s.geometry.yScale = percent / 100.0;
  const int kink = h - (h - static_cast<int>(s.geometry.at(0, 12 * markerSize).y)) / 20 * 20;
  s.geometry.kinked = true;
  s.geometry.kink = kink;
  const std::string W = std::to_string(w);
  std::string options = "-background white -virtual-pixel white \\( -clone 0 -crop " + W + "x" +
                              std::to_string(kink) + "+0+0 +repage \\) \\( -clone 0 -crop " + W + "x" +
                              std::to_string(h - kink) + "+0+" + std::to_string(kink) + " +repage -resize 100x" +
                              std::to_string(percent) + "%! \\) -delete 0 -append";
  std::string name =
      "squash" + std::to_string(percent) + "-" + std::to_string(markerSize) + "-" + std::to_string(spotSize);
  if (!whole.empty()) {
    options = "-background white -virtual-pixel white " + whole;
    s.geometry.kinked = false;
    s.geometry.yScale = 1;
    name = "whole-" + std::to_string(markerSize) + "-" + std::to_string(std::hash<std::string>{}(whole) % 100000);
  }
  return convertPage(page, workDir("m01-squash"), name, options, s.page);
}

// The fuzzy decoder's stages up to the located marker net.
bool locateNet(DMatrixCodeWMM& d, std::string& why) {
  d.setOutOfRangeMode(MatrixImage::kThrow);
  bool found = false;
  forEachCandidate(d, 20, [&](int row, int column) {
    try {
      found = d.uptoMetaInfo(column, d.getHeight() - row - 1) == 0;
    } catch (const OutOfRangeException&) {
    }
    return found;
  });
  if (!found) return why = "no meta-info", false;
  try {
    if (d.completeSpotMatrix() != 0 || d.buildMarkerNet() != 0 || d.calcMrkPixRectWithMetaInfo() != 0 ||
        d.locateMarkerCenters() != 0)
      return why = traceGetError(), false;
  } catch (const OutOfRangeException&) {
    return why = "out of the image", false;
  }
  return true;
}

bool inside(const DMatrixCode& d, const MrkNode& n) {
  return n.col >= 0 && n.col < d.mtxWidMrk.value && n.row >= 0 && n.row < d.mtxHghMrk.value;
}


bool near(const MrkNode& n, const FPoint& p, double tolerance) {
  return !n.unlocated && std::hypot(n.center.x - p.x, n.center.y - p.y) < tolerance;
}

FPoint markerCentre(const SpotGeometry& g, int m, const MrkNode& n) {
  return g.at(m * n.col + (m - 1) / 2.0, m * n.row + (m - 1) / 2.0);
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// A white page with a frame of spots, 3 px thick with a 1 px gap after
// every third pixel, around a hole of w x h pixels whose upper-left pixel
// is (x0, y0), in two grey levels.
MatrixImage framedHole(int x0, int y0, int w, int h, uint8_t paper, uint8_t ink) {
  const int frame = 3;
  MatrixImage page = greyPage(x0 + w + 40, y0 + h + 40, paper);
  for (int y = y0 - frame; y < y0 + h + frame; ++y)
    for (int x = x0 - frame; x < x0 + w + frame; ++x) {
      const bool across = y < y0 || y >= y0 + h;  // top or bottom band
      const bool along = x < x0 || x >= x0 + w;   // left or right band
      if (!across && !along) continue;
      const bool gap = (across && (x - x0 + frame) % 4 == 3) || (along && (y - y0 + frame) % 4 == 3);
      if (!gap) page.setPixel(x, y, ink);
    }
  return page;
}

struct Decoder : DMatrixCodeWMM {
  Decoder(const MatrixImage& page, int minRect, int maxRect) : MatrixImage(page), DMatrixCodeWMM(page) {
    minMrkPixRect = minRect;
    maxMrkPixRect = maxRect;
  }
};

}  // namespace

// ---- the locator's measures on the decoder's own net -------------------------------

TEST(M01Squash, SquashedHolesOfTheLocatedNetAreFlaggedWithTheirTopAndBottom) {
  TRACE_SCOPE("test");
  // Below the kink the holes are 85 % or 90 % as high as wide; above it they
  // are square. The rectangles alone measured every squashed hole about as
  // high as wide (top up to 3.5 px off) and flagged none.
  struct Case {
    int markerSize, spotSize, gap, bytes, percent, minFlagged;
  } cases[] = {{4, 3, 1, 600, 85, 10}, {5, 3, 1, 600, 85, 8}, {6, 2, 1, 600, 85, 6}, {5, 3, 1, 300, 90, 4}};
  for (const Case& k : cases) {
    SCOPED_TRACE("marker " + std::to_string(k.markerSize) + " squashed to " + std::to_string(k.percent) + " %");
    Squashed s;
    ASSERT_TRUE(squashedPage(k.markerSize, k.spotSize, k.gap, k.bytes, k.percent, s));
    DMatrixCodeWMM d(s.page);
    std::string why;
    ASSERT_TRUE(locateNet(d, why)) << why;
    const int m = k.markerSize;
    int flagged = 0, above = 0;
    for (const auto& n : d.nodes) {
      if (!inside(d, *n) || !n->measures.compressed) continue;
      EXPECT_TRUE(n->measures.measured);
      const MrkMeasures want = s.geometry.hole(m, n->col, n->row);
      // Whole hole below the kink, or above it.
      if (want.top >= s.geometry.kink) {
        if (!near(*n, markerCentre(s.geometry, m, *n), 2.5)) continue;  // the walk lost it
        ++flagged;
        EXPECT_NEAR(n->measures.top, want.top, 0.4) << n->col << "," << n->row;
        EXPECT_NEAR(n->measures.bottom, want.bottom, 0.4) << n->col << "," << n->row;
        EXPECT_NEAR(n->measures.left, want.left, 0.4) << n->col << "," << n->row;
        EXPECT_NEAR(n->measures.right, want.right, 0.4) << n->col << "," << n->row;
        EXPECT_GT((n->measures.right - n->measures.left) - (n->measures.bottom - n->measures.top), 1);
      } else if (want.bottom < s.geometry.kink) {
        ++above;
      }
    }
    EXPECT_GE(flagged, k.minFlagged);
    EXPECT_EQ(above, 0);

    // The correction now has rows to take, and the median spot gets nearer.
    ASSERT_EQ(d.calcMrkRadiusSpt(), 0);
    ASSERT_EQ(d.calcMrkRadiusPix(), 0) << traceGetError();
    ASSERT_EQ(d.calculateSpotCentersWMM(), 0) << traceGetError();
    std::vector<double> errorsBefore, errorsAfter;
    ASSERT_TRUE(correctionErrors(d, s.geometry, errorsBefore, errorsAfter)) << traceGetError();
    EXPECT_GT(errorsBefore.size(), 300u);
    if (std::getenv("QV_M01_FIGURES"))
      std::printf("marker %d, %d %%: %d flagged, %zu spots moved, median %.3f -> %.3f px\n", m, k.percent, flagged,
                  errorsBefore.size(), median(errorsBefore), median(errorsAfter));
    EXPECT_LT(median(errorsAfter), median(errorsBefore));
  }
}

TEST(M01Squash, HolesThatAreNotSquashedAreNotFlagged) {
  TRACE_SCOPE("test");
  // Sharp, blurred, turned, stretched and slightly squashed pages (0.65 px
  // lower than wide is not more than a pixel).
  const char* options[] = {"", "-blur 0x0.7", "-distort SRT 2", "-distort SRT -3 -blur 0x0.5", "-resize 100x95%!",
                           "-resize 100x115%!"};
  for (const char* o : options) {
    SCOPED_TRACE(o);
    Squashed s;
    ASSERT_TRUE(squashedPage(5, 3, 1, 300, 100, s, o));
    DMatrixCodeWMM d(s.page);
    std::string why;
    ASSERT_TRUE(locateNet(d, why)) << why;
    int measured = 0;
    for (const auto& n : d.nodes) {
      if (!inside(d, *n)) continue;
      if (n->measures.measured) ++measured;
      EXPECT_FALSE(n->measures.compressed) << n->col << "," << n->row;
    }
    EXPECT_GT(measured, 10);
  }
}

// ---- one framed hole -------------------------------------------------------------

TEST(M01Squash, FramedHoleIsFlaggedWhenMoreThanAPixelLowerThanWide) {
  TRACE_SCOPE("test");
  // A hole 13 px wide in a solid frame, on white and on a grey scan-like
  // page; the hole bounds of a 13 px marker hole.
  struct Case {
    int h;
    uint8_t paper, ink;
    bool compressed;
  } cases[] = {{13, 255, 0, false}, {12, 255, 0, false}, {11, 255, 0, true}, {10, 255, 0, true},
               {9, 255, 0, true},   {13, 200, 60, false}, {11, 200, 60, true}, {10, 200, 60, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE("13 x " + std::to_string(k.h) + " paper " + std::to_string(k.paper));
    const int x0 = 30, y0 = 40;
    Decoder d(framedHole(x0, y0, 13, k.h, k.paper, k.ink), 13, 15);
    d.setOutOfRangeMode(MatrixImage::kThrow);
    FPoint centre;
    bool suspect = true;
    int quality = 0;
    MrkMeasures mm;
    ASSERT_EQ(d.locateMarker(FPoint{x0 + 6.5, y0 + k.h / 2.0}, centre, suspect, quality, mm), 0) << traceGetError();
    EXPECT_EQ(d.outOfRangeMode, MatrixImage::kThrow);
    ASSERT_TRUE(mm.measured);
    EXPECT_EQ(mm.compressed != 0, k.compressed);
    EXPECT_NEAR(mm.left, x0, 0.01);
    EXPECT_NEAR(mm.right, x0 + 13, 0.01);
    if (k.compressed) {
      EXPECT_NEAR(mm.top, y0, 0.01);
      EXPECT_NEAR(mm.bottom, y0 + k.h, 0.01);
    }
    EXPECT_NEAR(centre.x, x0 + 6.5, 0.01);
  }
}

TEST(M01Squash, NoHoleOrAnImplausibleHoleIsNotFlagged) {
  TRACE_SCOPE("test");
  FPoint centre;
  bool suspect = false;
  int quality = 0;
  MrkMeasures mm;
  {
    // A blank page: no edge to measure, nothing to scan.
    Decoder d(greyPage(80, 80, 255), 13, 15);
    ASSERT_EQ(d.locateMarker(FPoint{40, 40}, centre, suspect, quality, mm), 0) << traceGetError();
    EXPECT_FALSE(mm.measured);
    EXPECT_FALSE(mm.compressed);
  }
  {
    // A hole 13 x 9 is no hole of a marker whose holes are 9 to 11 px.
    Decoder d(framedHole(30, 40, 13, 9, 255, 0), 9, 11);
    ASSERT_EQ(d.locateMarker(FPoint{36.5, 44.5}, centre, suspect, quality, mm), 0) << traceGetError();
    EXPECT_FALSE(mm.compressed);
    // The same hole with the bounds of 13 px holes is.
    Decoder e(framedHole(30, 40, 13, 9, 255, 0), 13, 15);
    ASSERT_EQ(e.locateMarker(FPoint{36.5, 44.5}, centre, suspect, quality, mm), 0) << traceGetError();
    EXPECT_TRUE(mm.compressed);
  }
  {
    // Less than half as high as wide is no squashed marker hole; 7 of 13 is.
    Decoder d(framedHole(30, 40, 13, 6, 255, 0), 13, 15);
    ASSERT_EQ(d.locateMarker(FPoint{36.5, 43}, centre, suspect, quality, mm), 0) << traceGetError();
    EXPECT_FALSE(mm.compressed);
    Decoder e(framedHole(30, 40, 13, 7, 255, 0), 13, 15);
    ASSERT_EQ(e.locateMarker(FPoint{36.5, 43.5}, centre, suspect, quality, mm), 0) << traceGetError();
    EXPECT_TRUE(mm.compressed);
    EXPECT_NEAR(mm.top, 40, 0.01);
    EXPECT_NEAR(mm.bottom, 47, 0.01);
  }
}

TEST(M01Squash, PageSquashedToSeventyPercentEndsIncomplete) {
  TRACE_SCOPE("test");
  // The walk's steps below the kink run ahead of markers 70 % as far apart
  // and leave the page at its bottom: the code is reported incomplete,
  // nothing thrown.
  Squashed s;
  ASSERT_TRUE(squashedPage(5, 3, 1, 600, 70, s));
  DMatrixCodeWMM d(s.page);
  std::string why;
  EXPECT_FALSE(locateNet(d, why));
  EXPECT_EQ(why.rfind("out-of-range", 0), 0u) << why;
  EXPECT_TRUE(traceHasErrorTag("MatrixIncomplete"));
  EXPECT_EQ(d.outOfRangeMode, MatrixImage::kThrow);
}

// ---- the white rectangle's detail trace ---------------------------------------------

TEST(M01Squash, WhiteRectangleDetailTraceListsTheLeftContrasts) {
  TRACE_SCOPE("test");
  // A white 6 x 6 hole in black, lower-left pixel at (row 6, column 6); one
  // grey pixel inside next to the left side.
  MatrixImage page = greyPage(20, 20, 0);
  for (int r = 6; r < 12; ++r)
    for (int c = 6; c < 12; ++c) page.setPixel(c, 19 - r, r == 8 && c == 6 ? 200 : 255);
  // Whether the detail lines are written is settled at the process's first
  // call: the traced call runs in this test alone in a process of its own.
  if (const char* traceFile = std::getenv("QV_M01_DETAIL_TRACE")) {
    FILE* out = std::fopen(traceFile, "w");
    ASSERT_NE(out, nullptr);
    traceSetStream(out);
    traceSetMode(kTraceAll);
    DMatrixCodeWMM d(page);
    int32_t avg = 0;
    double cr = 0, cc = 0;
    float w = 0, h = 0;
    uint8_t defined = 0;
    int weakest = 0;
    WhiteRectSample sample;
    const int rc = sampleWhiteRectangle(5, 5, 8, 8, avg, cr, cc, w, h, defined, weakest, d, sample);
    traceSetMode(kTraceOff);
    traceSetStream(stderr);
    std::fclose(out);
    EXPECT_EQ(rc, 0);
    return;
  }
  TempDir dir("m01-squash");
  ASSERT_FALSE(dir.path.empty());
  const std::string file = dir.path + "/trace.txt";
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  const std::string cmd = "QV_M01_DETAIL_TRACE='" + file + "' '" + self +
                          "' --gtest_filter=M01Squash.WhiteRectangleDetailTraceListsTheLeftContrasts >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  const std::string t = text.str();
  EXPECT_NE(t.find("lowerLeft=255, left=255,255,200,255,255,255"), std::string::npos) << t;
  EXPECT_NE(t.find("r.ll.x=5, coverage="), std::string::npos) << t;
  const size_t first = t.find("lowerLeft=");
  const size_t last = t.find("gvDiffAvg=");
  ASSERT_NE(last, std::string::npos) << t;
  EXPECT_LT(first, last);
}
