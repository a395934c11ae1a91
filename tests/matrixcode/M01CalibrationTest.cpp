// Calibration spots beside the upper-left marker: the candidate scan of
// the isolated-spot search on a drawn page, and the scale both searches
// give on rendered pages, clean and through ImageMagick.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>

#include "M01PageTools.h"
#include "core/Trace.h"
#include "matrixcode/DMatrixCode.h"
#include "matrixcode/M01TestRenderer.h"

using namespace m01test;

namespace {
void fillRect(MatrixImage& page, int x0, int y0, int w, int h, uint8_t value) {
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) page.setPixel(x, y, value);
}

// What the stages up to the calibration measured, and what it gave.
struct Calibration {
  bool located = false;
  bool calibrated = false;
  float spotSizeEstimate = 0;
  size_t entries = 0;
  double rDstSpt = 0;
  int mrkSizSpt = 0;
  std::string error;
};

// Upper-left marker from the code's corner (x, y), its outer measure, then
// the isolated-spot search (spot size 2.0) or the grid search, the spot
// distance and the marker size in spots.
Calibration calibrate(const MatrixImage& page, double x, double y, bool isolated) {
  TRACE_SCOPE("test");
  Calibration c;
  DMatrixCodeWMM d(page);
  FPoint centre;
  float iw = 0, ih = 0, ow = 0, oh = 0;
  int ms = 0;
  traceClearError();
  if (d.getUpperLeftMarkerXYUL(x, y, centre, iw, ih, ms) != 0 ||
      d.outerMeasureOfULMrkXYUL(centre.x, centre.y, (iw + ih) / 2, ow, oh) != 0) {
    c.error = traceGetError();
    return c;
  }
  c.located = true;
  c.spotSizeEstimate = (ow + oh - iw - ih) / 4;
  std::vector<CalSptEntry> mesh;
  const bool found = isolated ? d.getCalibrationSpots(centre, 2.0, mesh) == 0 : d.getCalibrationSpots(centre, mesh);
  c.entries = mesh.size();
  if (!found || d.calSpots2dstSpt(mesh) != 0 || d.getMrkSizSpt() != 0) {
    c.error = traceGetError();
    return c;
  }
  c.calibrated = true;
  c.rDstSpt = d.rDstSpt.mean();
  c.mrkSizSpt = d.mrkSizSpt.value;
  return c;
}

struct PageCase {
  const char* name;
  int markerSize, spotSize, spotGap;
  const char* options;  // ImageMagick, empty: the clean page
  double angle, scale;
};

// Renders the case's code at (x0, y0) of a white page, degrades it and
// calibrates from the code's corner mapped onto the degraded page.
Calibration calibratePage(const PageCase& pc, bool isolated, size_t payloadSize, int redundancy) {
  RenderParams p;
  p.markerSize = pc.markerSize;
  p.spotSize = pc.spotSize;
  p.spotGap = pc.spotGap;
  p.redundancy = redundancy;
  RenderedCode code;
  Calibration none;
  if (!renderM01(randomBytes(payloadSize, 11), p, code)) {
    none.error = "not rendered";
    return none;
  }
  const int x0 = 150, y0 = 150;
  const int W = code.page.width + 2 * x0, H = code.page.height + 2 * y0;
  const MatrixImage clean = codeOnPage(code, W, H, x0, y0);
  MatrixImage page;
  if (*pc.options == 0) {
    if (!copyGrey(clean, page)) {
      none.error = "copy failed";
      return none;
    }
  } else if (!convertPage(clean, workDir("m01-calibration"), pc.name, std::string("-background white ") + pc.options,
                          page)) {
    none.error = "convert failed";
    return none;
  }
  // Rotation about the page centre, scale from the origin.
  const double a = pc.angle * M_PI / 180;
  const double dx = x0 + code.quietZone - W / 2.0, dy = y0 + code.quietZone - H / 2.0;
  const double cx = (std::cos(a) * dx - std::sin(a) * dy) * pc.scale + page.width / 2.0;
  const double cy = (std::sin(a) * dx + std::cos(a) * dy) * pc.scale + page.height / 2.0;
  return calibrate(page, std::floor(cx), std::floor(cy), isolated);
}
}  // namespace

// A white 8-bit page with 2 x 2 black spots, a 3 x 3 black spot and one
// grey pixel. Only darkness makes a candidate: a flat white neighbourhood
// has no centre of darkness and gives none. Equal dark neighbours are
// twins: of a 2 x 2 spot one stays, at the spot's centre; of a 3 x 3 spot
// the twin with the darker surrounding goes each time, which leaves its
// four corner pixels.
TEST(M01Calibration, CandidateScanKeepsDarkExtremesOnly) {
  MatrixImage page = greyPage(64, 48, 255);
  const std::pair<int, int> spots2[] = {{10, 10}, {20, 10}, {10, 22}, {31, 30}};
  for (const auto& s : spots2) fillRect(page, s.first, s.second, 2, 2, 0);
  fillRect(page, 40, 12, 3, 3, 0);
  page.setPixel(50, 34, 128);
  DMatrixCodeWMM d(page);
  std::vector<FPoint> centres;
  ASSERT_EQ(d.scanIsolatedSpots(4, 4, 56, 40, centres), 0);
  std::multiset<std::pair<double, double>> got;
  for (const FPoint& c : centres) got.insert({c.x, c.y});
  std::multiset<std::pair<double, double>> want;
  for (const auto& s : spots2) want.insert({s.first + 1.0, s.second + 1.0});
  for (double x : {41.0, 42.0})
    for (double y : {13.0, 14.0}) want.insert({x, y});
  want.insert({50.5, 34.5});
  EXPECT_EQ(got, want);

  // An all-white window has no candidate at all.
  DMatrixCodeWMM blank(greyPage(32, 32, 255));
  centres.clear();
  ASSERT_EQ(blank.scanIsolatedSpots(2, 2, 28, 28, centres), 0);
  EXPECT_TRUE(centres.empty()) << centres.size() << " candidates on a white page";
}

// The isolated-spot search on pages of 2-pixel spots, its own case: clean,
// turned and enlarged by ImageMagick. The spot distance within 3 % and
// the marker size in spots exact. A white plateau counted as candidates
// would fit the lattice at any spacing and win with a far too small one.
TEST(M01Calibration, IsolatedSearchScaleOnRenderedPages) {
  const PageCase cases[] = {
      {"m4s2g1-clean", 4, 2, 1, "", 0, 1},
      {"m4s2g1-rot+2", 4, 2, 1, "-rotate 2", 2, 1},
      {"m4s2g1-rot-3", 4, 2, 1, "-rotate -3", -3, 1},
      {"m4s2g1-res110", 4, 2, 1, "-resize 110%", 0, 1.1},
      {"m5s2g2-clean", 5, 2, 2, "", 0, 1},
      {"m5s2g2-rot-1", 5, 2, 2, "-rotate -1", -1, 1},
      {"m5s2g2-res110", 5, 2, 2, "-resize 110%", 0, 1.1},
      {"m4s3g1-rot-3", 4, 3, 1, "-rotate -3", -3, 1},
  };
  for (const PageCase& pc : cases) {
    SCOPED_TRACE(pc.name);
    const Calibration c = calibratePage(pc, true, 120, 20);
    ASSERT_TRUE(c.located) << c.error;
    ASSERT_TRUE(c.calibrated) << c.error << ", " << c.entries << " entries";
    const double want = (pc.spotSize + pc.spotGap) * pc.scale;
    EXPECT_NEAR(c.rDstSpt, want, 0.03 * want);
    EXPECT_EQ(c.mrkSizSpt, pc.markerSize);
    EXPECT_GE(c.entries, 4u);
  }
}

// Pages where the isolated-spot search measures a wrong spacing (3-pixel
// spots turned by 3 degrees, or shrunk to 2.7 pixels with resampling
// ripples): the grid search, the driver's second attempt, gets the scale.
TEST(M01Calibration, GridSearchScaleWhereIsolatedSearchMisses) {
  const PageCase cases[] = {
      {"m4s3g1-rot+3", 4, 3, 1, "-rotate 3", 3, 1},
      {"m4s3g1-res90", 4, 3, 1, "-resize 90%", 0, 0.9},
      {"m4s3g1-clean", 4, 3, 1, "", 0, 1},
  };
  for (const PageCase& pc : cases) {
    SCOPED_TRACE(pc.name);
    const Calibration c = calibratePage(pc, false, 300, 40);
    ASSERT_TRUE(c.located) << c.error;
    ASSERT_TRUE(c.calibrated) << c.error;
    const double want = (pc.spotSize + pc.spotGap) * pc.scale;
    EXPECT_NEAR(c.rDstSpt, want, 0.02 * want);
    EXPECT_EQ(c.mrkSizSpt, pc.markerSize);
    EXPECT_EQ(c.entries, 15u);
  }
}

// Both searches traced give what they give untraced, and the trace holds
// the lines of the scan, the sweep and the grid cells.
TEST(M01Calibration, TracedSearchesGiveTheSameMesh) {
  RenderParams p;
  p.markerSize = 4;
  p.spotSize = 2;
  p.spotGap = 1;
  RenderedCode code;
  ASSERT_TRUE(renderM01(randomBytes(60, 5), p, code));
  const MatrixImage page = codeOnPage(code, code.page.width + 40, code.page.height + 40, 20, 20);
  auto run = [&](std::vector<CalSptEntry>& isolated, std::vector<CalSptEntry>& grid) {
    TRACE_SCOPE("test");
    DMatrixCodeWMM d(page);
    FPoint centre;
    float iw = 0, ih = 0, ow = 0, oh = 0;
    int ms = 0;
    const double corner = 20 + code.quietZone;
    return d.getUpperLeftMarkerXYUL(corner, corner, centre, iw, ih, ms) == 0 &&
           d.outerMeasureOfULMrkXYUL(centre.x, centre.y, (iw + ih) / 2, ow, oh) == 0 &&
           d.getCalibrationSpots(centre, 2.0, isolated) == 0 && d.getCalibrationSpots(centre, grid);
  };
  std::vector<CalSptEntry> plainIso, plainGrid;
  ASSERT_TRUE(run(plainIso, plainGrid)) << traceGetError();
  ASSERT_EQ(plainGrid.size(), 15u);
  ASSERT_GE(plainIso.size(), 12u);
  FILE* log = std::tmpfile();
  ASSERT_NE(log, nullptr);
  traceSetStream(log);
  traceSetMode(kTraceAll);
  std::vector<CalSptEntry> iso, grid;
  const bool ok = run(iso, grid);
  traceSetMode(kTraceOff);
  traceSetStream(stderr);
  ASSERT_TRUE(ok);
  auto same = [](const std::vector<CalSptEntry>& a, const std::vector<CalSptEntry>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i].row != b[i].row || a[i].col != b[i].col || a[i].x != b[i].x || a[i].y != b[i].y) return false;
    return true;
  };
  EXPECT_TRUE(same(iso, plainIso));
  EXPECT_TRUE(same(grid, plainGrid));
  std::rewind(log);
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, log)) > 0;) text.append(buffer, n);
  std::fclose(log);
  for (const char* line : {"!luschig", "lokales Maximum", "erased twin, localMaxima.size()=", "cnt(", ", nMatch=",
                           "defined=true", "dBest=", "spotSize=2.000000, dist=", "000000 x ",
                           "new maximum, bestDiff=", "meshConst=", "top=", "center=(", "rc=true"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
}
