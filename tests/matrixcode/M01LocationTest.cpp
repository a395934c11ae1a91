// Location of an M01 code on grey pages: the entropy locator's candidate
// corner, the upper-left marker and its outer size, the calibration spots
// and the code's scale, the meta meshes and the meta-info they carry; on
// rendered pages degraded with ImageMagick (turned, scaled, blurred, noisy,
// JPEG) and on pages without a code. Also the measuring instruments: the
// grey-value integral, its stripe scans and the edge scanner.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/Trace.h"
#include "matrixcode/DMatrixCode.h"
#include "matrixcode/FuzzyEdgeScanner.h"
#include "matrixcode/GVEntropieIntegral.h"
#include "matrixcode/M01PageTools.h"

using namespace m01test;

namespace {
// The page through ImageMagick with the given options, back as grey.
bool degrade(const MatrixImage& page, const std::string& options, MatrixImage& out, const std::string& name) {
  return convertPage(page, workDir("m01-location"), name, "-background white " + options, out);
}

struct Found {
  bool ok = false;       // the meta-info was read
  bool located = false;  // a candidate got as far as the code's scale
  std::string error;
  FPoint ulCentre;
  int markerSize = 0;
  double dstSpt = 0;
  int mrkSizSpt = 0;
  int spotSize = 0, metaDstSpt = 0, mtxWidMrk = 0, nDataBytes = 0, redundancy = 0;
  int candidates = 0;
  struct Located {
    FPoint centre;
    int mrkSizSpt;
    double dstSpt;
  };
  std::vector<Located> all;  // every candidate that got as far as the scale
};

// What the reader does up to the meta-info for each candidate corner, with
// the meta spots read as dark or light at their computed centres.
// stop: ends the search at a located candidate it accepts.
Found locateAndReadMetaInfo(const MatrixImage& page, int maxCandidates = 12,
                            const std::function<bool(const FPoint&, int, double)>& stop = nullptr) {
  TRACE_SCOPE("test");
  Found f;
  forEachCandidate(
      page, maxCandidates,
      [&](int row, int col) {
        ++f.candidates;
        DMatrixCodeWMM d(page);
        UpperLeftMarker m;
        if (!scaleAtCorner(d, row, col, m)) {
          f.error = traceGetError();
          return false;
        }
        f.all.push_back(Found::Located{m.centre, d.mrkSizSpt.value, d.rDstSpt.mean()});
        if (stop && stop(m.centre, d.mrkSizSpt.value, d.rDstSpt.mean())) {
          f.located = true;
          return true;
        }
        if (!f.located) {
          f.located = true;
          f.ulCentre = m.centre;
          f.markerSize = m.size;
          f.dstSpt = d.rDstSpt.mean();
          f.mrkSizSpt = d.mrkSizSpt.value;
        }
        if (!metaInfoAtPixels(d, m, 0) && !secondAttempt(d, row, col, m, 0)) {
          f.error = traceGetError();
          return false;
        }
        f.ok = true;
        f.ulCentre = m.centre;
        f.markerSize = m.size;
        f.dstSpt = d.rDstSpt.mean();
        f.mrkSizSpt = d.mrkSizSpt.value;
        f.spotSize = d.spotSize.value;
        f.metaDstSpt = d.dstSpt.value;
        f.mtxWidMrk = d.mtxWidMrk.value;
        f.nDataBytes = d.nDataBytes.value;
        f.redundancy = d.redundancy.value;
        return true;
      },
      &f.error);
  return f;
}
}  // namespace

TEST(M01Location, GreyValueIntegral) {
  TRACE_SCOPE("test");
  const int steps[2] = {1, 1};
  const int meshes[2] = {2, 2};
  // One pixel: the cell is the grey value itself.
  {
    MatrixImage one = greyPage(1, 1, 77);
    DMatrixCodeWMM d(one);
    GVEntropieIntegral g(0, 0, 1, 1, steps, meshes);
    g.integrateEntropie(d);
    double sum = 0, mean = 0;
    ASSERT_EQ(g.gvRelativEntropie(0, 0, 0, 0, sum, mean), 0);
    EXPECT_EQ(sum, 77);
  }
  // A uniform area: nothing away from the corner; the mean divides by
  // (height - 1) (width - 1); corners outside the table fail.
  {
    MatrixImage flat = greyPage(10, 8, 200);
    DMatrixCodeWMM d(flat);
    GVEntropieIntegral g(0, 0, 10, 8, steps, meshes);
    g.integrateEntropie(d);
    double sum = 0, mean = 0;
    ASSERT_EQ(g.gvRelativEntropie(1, 1, 5, 6, sum, mean), 0);
    EXPECT_EQ(sum, 0);
    ASSERT_EQ(g.gvRelativEntropie(0, 0, 2, 3, sum, mean), 0);
    EXPECT_EQ(sum, 200);
    EXPECT_DOUBLE_EQ(mean, 200.0 / 6);
    EXPECT_EQ(g.gvRelativEntropie(-1, 0, 2, 3, sum, mean), -1);
    EXPECT_EQ(g.gvRelativEntropie(0, 0, 8, 3, sum, mean), -1);
  }
  // Against a direct sum on a random picture.
  {
    MatrixImage noisy = greyPage(23, 17);
    std::mt19937 rng(1);
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 23; ++x) noisy.setPixel(x, y, rng() % 256);
    DMatrixCodeWMM d(noisy);
    GVEntropieIntegral g(2, 3, 15, 12, steps, meshes);
    g.integrateEntropie(d);
    auto gv = [&](int r, int c) { return static_cast<int>(d.GetPixelRCBL(r, c)); };
    for (auto [r1, c1, r2, c2] : {std::array<int, 4>{3, 4, 10, 12}, {2, 3, 13, 17}, {5, 3, 9, 8}, {2, 9, 7, 16}}) {
      double direct = 0;
      for (int r = r1; r <= r2; ++r)
        for (int c = c1; c <= c2; ++c) {
          if (r == 2 && c == 3) direct += gv(r, c);
          if (r > 2) direct += std::abs(gv(r, c) - gv(r - 1, c));
          if (c > 3) direct += std::abs(gv(r, c) - gv(r, c - 1));
        }
      double sum = 0, mean = 0;
      ASSERT_EQ(g.gvRelativEntropie(r1, c1, r2, c2, sum, mean), 0);
      EXPECT_EQ(sum, direct) << r1 << "," << c1 << "," << r2 << "," << c2;
    }
  }
}

// Windows of a table sum every rectangle inside them as the whole table
// does, whatever side of the origin they touch; a 1-bit page reads as its
// 8-bit twin of 0 and 255.
TEST(M01Location, GreyValueIntegralWindows) {
  TRACE_SCOPE("test");
  const int steps[2] = {1, 1};
  const int meshes[2] = {2, 2};
  MatrixImage noisy = greyPage(41, 29);
  MatrixImage bits;
  ASSERT_TRUE(bits.resizeImage(41, 29, 1));
  MatrixImage twin = greyPage(41, 29);
  std::mt19937 rng(7);
  for (int y = 0; y < 29; ++y)
    for (int x = 0; x < 41; ++x) {
      noisy.setPixel(x, y, rng() % 256);
      // Whole white and black bytes beside random ones.
      const bool white = x >= 16 && x < 32 ? true : x >= 8 && x < 16 && y % 2 == 0 ? false : rng() % 3 != 0;
      bits.setPixel(x, y, white ? 1 : 0);
      twin.setPixel(x, y, white ? 255 : 0);
    }
  struct Window {
    int row, col, cols, rows;
  } windows[] = {
      {3, 4, 30, 20},   // the origin itself
      {3, 9, 6, 20},    // a column stripe right of the origin
      {11, 4, 30, 5},   // a row stripe above it
      {14, 20, 9, 7},   // neither
      {3, 33, 1, 1},    // one cell on the origin's row
  };
  struct Page {
    const char* name;
    MatrixImage* image;
  } pages[] = {{"noisy", &noisy}, {"1-bit", &bits}};
  DMatrixCodeWMM grey(twin);
  for (const Page& page : pages) {
    DMatrixCodeWMM d(*page.image);
    PixelSource& whole = std::string(page.name) == "1-bit" ? static_cast<PixelSource&>(grey) : d;
    GVEntropieIntegral full(3, 4, 30, 20, steps, meshes);
    full.integrateEntropie(whole);
    for (const Window& w : windows) {
      SCOPED_TRACE(std::string(page.name) + " window " + std::to_string(w.row) + "," + std::to_string(w.col));
      GVEntropieIntegral window(w.row, w.col, w.cols, w.rows, 3, 4, steps, meshes, std::vector<double>(3, 9.0));
      window.integrateEntropie(d);
      for (int r1 = w.row; r1 < w.row + w.rows; r1 += 2)
        for (int c1 = w.col; c1 < w.col + w.cols; c1 += 3)
          for (int r2 = r1; r2 < w.row + w.rows; r2 += 3)
            for (int c2 = c1; c2 < w.col + w.cols; c2 += 2) {
              double expected = 0, sum = 0, mean = 0;
              ASSERT_EQ(full.gvRelativEntropie(r1, c1, r2, c2, expected, mean), 0);
              ASSERT_EQ(window.gvRelativEntropie(r1, c1, r2, c2, sum, mean), 0);
              ASSERT_EQ(sum, expected) << r1 << "," << c1 << "," << r2 << "," << c2;
            }
      // Outside the window is outside the table.
      double sum = 0, mean = 0;
      EXPECT_EQ(window.gvRelativEntropie(w.row - 1, w.col, w.row, w.col, sum, mean), -1);
    }
  }
}

TEST(M01Location, DecayTestAndStripeEdges) {
  FuzzyEdgeScanner s;
  float ratio = 0, tail = 0, head = 0;
  uint8_t found = 0;
  int32_t pos = -1;
  for (float v : {10.f, 10.f, 10.f, 2.f, 1.f, 1.f}) s.samples.push_back(EdgeSample{static_cast<int32_t>(s.samples.size() * 5), v});
  s.decease(2, ratio, tail, head, found, &pos);
  ASSERT_EQ(found, 1);
  EXPECT_FLOAT_EQ(head, 10);
  EXPECT_FLOAT_EQ(tail, 1);
  EXPECT_FLOAT_EQ(ratio, 0.1f);
  EXPECT_EQ(pos, 10);  // the third sample
  s.samples.resize(4);
  s.decease(2, ratio, tail, head, found, &pos);
  EXPECT_EQ(found, 0);
  FuzzyEdgeScanner rising;
  for (float v : {1.f, 1.f, 1.f, 5.f, 6.f}) rising.samples.push_back(EdgeSample{0, v});
  rising.decease(2, ratio, tail, head, found, nullptr);
  EXPECT_EQ(found, 0);

  // A busy block over rows 40..119 of a quiet page: the scans up and down
  // from inside it end at its edges.
  TRACE_SCOPE("test");
  MatrixImage page = greyPage(60, 200);
  std::mt19937 rng(3);
  for (int y = 200 - 120; y < 200 - 40; ++y)
    for (int x = 0; x < 60; ++x) page.setPixel(x, y, (rng() & 1) ? 0 : 255);
  DMatrixCodeWMM d(page);
  const int steps[2] = {5, 1};
  const int meshes[2] = {5, 3};
  GVEntropieIntegral g(0, 0, 60, 200, steps, meshes);
  g.integrateEntropie(d);
  ASSERT_EQ(g.minEntropieInStripeDown(5, 50, 190), 0);
  uint8_t edge = 0;
  int top = -1, bottom = -1;
  ASSERT_EQ(g.detectEdgeInStripeUp(5, 50, 60, edge, top, 200), 0);
  ASSERT_EQ(edge, 1);
  EXPECT_NEAR(top, 120, 6);
  ASSERT_EQ(g.detectEdgeInStripeDown(5, 50, 100, edge, bottom), 0);
  ASSERT_EQ(edge, 1);
  EXPECT_NEAR(bottom, 40, 6);
}

// A white row or column of spots with a gap on each side (spots of 4 px,
// gaps of 2: 8 px) is wider than the scans' rectangles: inside a busy
// block the scans pass it and end at the block's edges.
TEST(M01Location, StripeEdgesPassAWhiteRunInsideTheCode) {
  TRACE_SCOPE("test");
  std::mt19937 rng(5);
  const int steps[2] = {5, 1};
  const int meshes[2] = {5, 3};
  struct Run {
    int from, to;  // the white rows (columns) inside the block 40..119
  };
  for (const Run run : {Run{100, 107}, Run{90, 97}, Run{60, 67}}) {
    SCOPED_TRACE(run.from);
    // Upwards: the block over rows 40..119 (from the bottom).
    MatrixImage tall = greyPage(60, 200);
    for (int row = 40; row < 120; ++row)
      if (row < run.from || row > run.to)
        for (int x = 0; x < 60; ++x) tall.setPixel(x, 199 - row, (rng() & 1) ? 0 : 255);
    DMatrixCodeWMM d(tall);
    GVEntropieIntegral g(0, 0, 60, 200, steps, meshes);
    g.integrateEntropie(d);
    ASSERT_EQ(g.minEntropieInStripeDown(5, 50, 190), 0);
    uint8_t edge = 0;
    int top = -1;
    ASSERT_EQ(g.detectEdgeInStripeUp(5, 50, 45, edge, top, 200), 0);
    ASSERT_EQ(edge, 1);
    EXPECT_NEAR(top, 120, 6);
    // Leftwards: the block over columns 40..119, the run mirrored.
    MatrixImage wide = greyPage(200, 60);
    for (int col = 40; col < 120; ++col)
      if (col < 159 - run.to || col > 159 - run.from)
        for (int y = 0; y < 60; ++y) wide.setPixel(col, y, (rng() & 1) ? 0 : 255);
    DMatrixCodeWMM w(wide);
    GVEntropieIntegral h(0, 0, 200, 60, steps, meshes);
    h.integrateEntropie(w);
    h.threshold[0] = g.threshold[0];
    h.threshold[1] = g.threshold[1];
    int left = -1;
    ASSERT_EQ(h.detectEdgeInStripeLeft(5, 50, 114, edge, left, 200), 0);
    ASSERT_EQ(edge, 1);
    EXPECT_NEAR(left, 40, 6);
  }
}

// The print layout (spots of 4 px, gaps of 2) on a white page: the first
// candidate is the code's corner, inside the marker search's window. It was
// a marker row or column off for these payloads: a white row or column of
// spots in the stripes ended the edge scans inside the code.
TEST(M01Location, PrintLayoutFirstCandidateAtTheCorner) {
  TRACE_SCOPE("test");
  for (const int bytes : {100, 130, 160, 250, 280, 370, 400, 460, 490, 550, 610, 730, 760, 850, 940}) {
    SCOPED_TRACE(bytes);
    const ByteVec payload = randomBytes(static_cast<size_t>(bytes), static_cast<uint32_t>(1000 + bytes));
    RenderParams p;
    p.spotSize = 4;
    p.spotGap = 2;
    p.quietZone = 40;
    RenderedCode code;
    ASSERT_TRUE(renderM01(payload, p, code));
    const int W = 1240, H = 1000;
    const int x0 = (W - code.page.width) / 2, y0 = 200;
    MatrixImage page = codeOnPage(code, W, H, x0, y0);
    int row = -1, col = -1;
    forEachCandidate(page, 1, [&](int r, int c) {
      row = r, col = c;
      return true;
    });
    // The corner of the code's ink (row counted from the bottom) inside the
    // marker search's window of 20 x 20 pixels around the candidate.
    EXPECT_NEAR(H - 1 - row, y0 + p.quietZone, 9);
    EXPECT_NEAR(col, x0 + p.quietZone, 9);
  }
}

TEST(M01Location, WhiteRectangleAndEdges) {
  TRACE_SCOPE("test");
  // A white 6 x 6 hole in black, lower-left pixel at (row 10, column 20).
  MatrixImage page = greyPage(40, 30, 0);
  for (int r = 10; r < 16; ++r)
    for (int c = 20; c < 26; ++c) page.setPixel(c, 29 - r, 255);
  DMatrixCodeWMM d(page);
  int32_t avg = 0;
  double cr = 0, cc = 0;
  float w = 0, h = 0;
  uint8_t defined = 0;
  int weakest = -1;
  WhiteRectSample sample;
  // The rectangle takes the frame's last pixels: their edges are the hole's.
  ASSERT_EQ(sampleWhiteRectangle(9, 19, 8, 8, avg, cr, cc, w, h, defined, weakest, d, sample), 0);
  ASSERT_EQ(defined, 1);
  EXPECT_DOUBLE_EQ(cr, 13.0);
  EXPECT_DOUBLE_EQ(cc, 23.0);
  EXPECT_FLOAT_EQ(w, 6);
  EXPECT_FLOAT_EQ(h, 6);
  EXPECT_GT(avg, 200);
  // Width 2: no top or bottom elements, so no centre.
  ASSERT_EQ(sampleWhiteRectangle(9, 19, 2, 8, avg, cr, cc, w, h, defined, weakest, d, sample), 0);
  EXPECT_EQ(defined, 0);
  // An edge pixel darker than the black side has coverage 1.
  MatrixImage edgePage = greyPage(5, 5, 255);
  for (int y = 0; y < 5; ++y) {
    edgePage.setPixel(0, y, 40);
    edgePage.setPixel(1, y, 20);
  }
  DMatrixCodeWMM e(edgePage);
  std::vector<int32_t> contrasts;
  float coverage = 0;
  uint8_t found = 0;
  sampleEdgeElems(RCPoint{0, 1}, kVerBlack2White, 3, contrasts, coverage, found, e);
  ASSERT_EQ(found, 1);
  EXPECT_FLOAT_EQ(coverage, 1.0f);
  EXPECT_EQ(contrasts[0], 255 - 20);
  // As bright as the white side: no element.
  sampleEdgeElems(RCPoint{0, 3}, kVerBlack2White, 3, contrasts, coverage, found, e);
  EXPECT_EQ(found, 0);
}

// Edge elements read from an 8-bit page in place give what the same reads
// through any pixel source give, for every edge type, near and across the
// page's edges (there the source's out-of-range reaction answers).
TEST(M01Location, EdgeElementsInPlaceAsThroughTheSource) {
  struct Forwarding : PixelSource {
    explicit Forwarding(PixelSource& s) : target(s) {}
    uint32_t GetPixelRCBL(int32_t row, int32_t column) override { return target.GetPixelRCBL(row, column); }
    int32_t getWidth() override { return target.getWidth(); }
    int32_t getHeight() override { return target.getHeight(); }
    void setOutOfRangeMode(int32_t mode) override { target.setOutOfRangeMode(mode); }
    PixelSource& target;
  };
  MatrixImage page = greyPage(37, 29);
  std::mt19937 rng(9);
  for (int y = 0; y < 29; ++y)
    for (int x = 0; x < 37; ++x) page.setPixel(x, y, rng() % 256);
  DMatrixCodeWMM d(page);
  d.setOutOfRangeMode(MatrixImage::kWhite);
  Forwarding forwarded(d);
  int compared = 0;
  for (int type : {kVerBlack2White, kHorBlack2White, kVerWhite2Black, kHorWhite2Black})
    for (const RCPoint start : {RCPoint{1, 1}, RCPoint{0, 0}, RCPoint{5, 7}, RCPoint{27, 35}, RCPoint{20, 30}})
      for (int count : {1, 8, 20, 40}) {
        std::vector<int32_t> c1, c2;
        float v1 = 0, v2 = 0;
        uint8_t f1 = 0, f2 = 0;
        ASSERT_EQ(sampleEdgeElems(start, type, count, c1, v1, f1, d), 0);
        ASSERT_EQ(sampleEdgeElems(start, type, count, c2, v2, f2, forwarded), 0);
        EXPECT_EQ(c1, c2) << type << " at " << start.row << "," << start.column << " x " << count;
        EXPECT_EQ(v1, v2) << type << " at " << start.row << "," << start.column << " x " << count;
        EXPECT_EQ(f1, f2);
        compared += f1;
      }
  EXPECT_GT(compared, 40);
}

TEST(M01Location, CleanAndDegradedPages) {
  const ByteVec payload = randomBytes(300, 11);
  RenderParams p;
  // Holes up to 16 pixels: the marker search tries squares of 5 to 18.
  p.markerSize = 4;
  p.spotSize = 3;
  p.spotGap = 1;
  p.redundancy = 40;
  RenderedCode code;
  ASSERT_TRUE(renderM01(payload, p, code));
  const int W = 700, H = 900;
  const int x0 = 250, y0 = 300;
  MatrixImage page = codeOnPage(code, W, H, x0, y0);
  const int n = p.markerSize;
  const int pitch = p.spotSize + p.spotGap;
  const double half = ((n - 1) * pitch + p.spotSize) / 2.0;
  const FPoint ulCentre{x0 + code.quietZone + half, y0 + code.quietZone + half};

  struct Case {
    const char* name;
    std::string options;
    double angle, scale;
    bool metaInfo;
    bool scale3;  // the calibration finds the spot distance
  };
  // Without the marker locator the meta meshes are predicted from the
  // upper-left marker alone: the meta-info is read where that prediction
  // holds; on turned and shrunk pages one of the candidates must be the
  // upper-left marker with the code's marker size and scale.
  const Case cases[] = {
      {"clean", "", 0, 1, true, true},
      {"rot+1", "-rotate 1", 1, 1, false, true},
      {"rot-1", "-rotate -1", -1, 1, false, true},
      {"rot+3", "-rotate 3", 3, 1, false, false},
      {"rot-3", "-rotate -3", -3, 1, false, true},
      {"res90", "-resize 90%", 0, 0.9, true, true},
      {"res120", "-resize 120%", 0, 1.2, true, true},
      {"blur07", "-blur 0x0.7", 0, 1, true, true},
      {"blur12", "-blur 0x1.2", 0, 1, false, true},
      {"noise", "-seed 24 -attenuate 0.5 +noise Gaussian", 0, 1, true, true},
      {"jpeg75", "-quality 75 jpeg:- | convert jpeg:- ", 0, 1, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MatrixImage degraded;
    if (std::string(c.name) == "clean") {
      ASSERT_TRUE(copyGrey(page, degraded));
    } else if (std::string(c.name) == "jpeg75") {
      ASSERT_TRUE(jpegPage(page, workDir("m01-location"), "jpeg", 75, degraded));
    } else {
      ASSERT_TRUE(degrade(page, c.options, degraded, c.name));
    }
    // Where the upper-left marker's centre went.
    const double a = c.angle * M_PI / 180;
    const double dx = ulCentre.x - W / 2.0;
    const double dy = ulCentre.y - H / 2.0;
    FPoint expected{(std::cos(a) * dx - std::sin(a) * dy) * c.scale + degraded.width / 2.0,
                    (std::sin(a) * dx + std::cos(a) * dy) * c.scale + degraded.height / 2.0};
    auto matches = [&](const FPoint& centre, int mrkSizSpt, double dstSpt) {
      return std::fabs(centre.x - expected.x) <= 2.0 && std::fabs(centre.y - expected.y) <= 2.0 &&
             (!c.scale3 || (mrkSizSpt == n && std::fabs(dstSpt - pitch * c.scale) <= 0.1 * pitch * c.scale));
    };
    const Found f = c.metaInfo ? locateAndReadMetaInfo(degraded) : locateAndReadMetaInfo(degraded, 12, matches);
    ASSERT_TRUE(f.located) << f.error << " after " << f.candidates << " candidates";
    if (!c.metaInfo) {
      bool match = false;
      for (const Found::Located& l : f.all) match = match || matches(l.centre, l.mrkSizSpt, l.dstSpt);
      std::ostringstream seen;
      for (const Found::Located& l : f.all) seen << " (" << l.centre.x << "," << l.centre.y << ";" << l.mrkSizSpt << ";" << l.dstSpt << ")";
      EXPECT_TRUE(match) << "expected (" << expected.x << "," << expected.y << "), located:" << seen.str();
      continue;
    }
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_NEAR(f.ulCentre.x, expected.x, 2.0);
    EXPECT_NEAR(f.ulCentre.y, expected.y, 2.0);
    EXPECT_EQ(f.mrkSizSpt, n);
    EXPECT_NEAR(f.dstSpt, pitch * c.scale, 0.1 * pitch * c.scale);
    EXPECT_EQ(f.spotSize, p.spotSize);
    EXPECT_EQ(f.metaDstSpt, pitch);
    EXPECT_EQ(f.mtxWidMrk, code.widthUnits);
    EXPECT_EQ(f.nDataBytes, 300);
    EXPECT_EQ(f.redundancy, 40);
  }
}

TEST(M01Location, PagesWithoutCode) {
  // A blank page and a page of text-like strokes: every candidate is
  // refused, the search ends.
  MatrixImage blank = greyPage(700, 900);
  Found f = locateAndReadMetaInfo(blank, 20);
  EXPECT_FALSE(f.ok);
  MatrixImage text = greyPage(700, 900);
  std::mt19937 rng(8);
  for (int line = 0; line < 30; ++line)
    for (int ch = 0; ch < 55; ++ch) {
      const int x0 = 30 + ch * 11;
      const int y0 = 40 + line * 27;
      for (int k = 0; k < 3; ++k) {
        const int kind = static_cast<int>(rng() % 3);
        for (int i = 0; i < 12; ++i) {
          if (kind == 0) text.setPixel(x0 + k * 3, y0 + i, 0);
          if (kind == 1) text.setPixel(x0 + i * 2 / 3, y0 + 11, 0);
          if (kind == 2) text.setPixel(x0 + i / 2, y0 + i, 0);
        }
      }
    }
  f = locateAndReadMetaInfo(text, 20);
  EXPECT_FALSE(f.ok);
  EXPECT_GT(f.candidates, 0);
}
