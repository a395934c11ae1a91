// Spot centres from the located marker net and the correction of
// vertically squashed marker rows: centres against the rendered geometry
// (clean, turned, squashed), mesh membership at its margin, the flood
// order, border meshes and their bottom-row construction, storing a
// centre, and which marker rows the correction takes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "core/Trace.h"
#include "matrixcode/DMatrixCode.h"
#include "matrixcode/M01NetFixture.h"
#include "matrixcode/M01PageTools.h"
#include "matrixcode/M01TestRenderer.h"
#include "support/TraceOptionsGuard.h"

using namespace m01test;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Keeps the parameters and the payload length with the rendered page, because prepare() needs all
// of them again to rebuild the same layout in a decoder.
struct Code {
  RenderParams params;
  RenderedCode rendered;
  int bytes = 0;
};

// The payload seed is the byte count plus the marker size, so equal arguments give an equal page:
// render(4, 3, 1, 300) uses seed 304. A failed rendering is recorded with EXPECT rather than
// ASSERT, since ASSERT cannot be used in a function that returns a value.
Code render(int markerSize, int spotSize, int gap, int bytes, int widthUnits = 0) {
  Code c;
  c.params.widthUnits = widthUnits;
  c.params.markerSize = markerSize;
  c.params.spotSize = spotSize;
  c.params.spotGap = gap;
  c.params.redundancy = 20;
  c.bytes = bytes;
  std::string why;
  EXPECT_TRUE(renderM01(randomBytes(static_cast<size_t>(bytes), static_cast<uint32_t>(bytes + markerSize)), c.params,
                        c.rendered, &why))
      << why;
  return c;
}

// The decoder of the code's page with the layout the meta-info gives.
void prepare(DMatrixCodeWMM& d, const Code& c) {
  // The decoder's grid is checked against the rendered one spot by spot before any centre is
  // calculated. A wrong layout therefore shows up here with its row and column and not later as a
  // position error.
  ASSERT_EQ(setUpLayout(d, c.params, c.rendered, c.bytes), 0) << traceGetError();
  ASSERT_EQ(d.sptMtxHgt(), c.rendered.rows);
  ASSERT_EQ(static_cast<int>(d.spotRows[0].size()), c.rendered.columns);
  for (int r = 0; r < c.rendered.rows; ++r)
    for (int col = 0; col < c.rendered.columns; ++col)
      ASSERT_EQ(d.spotRows[static_cast<size_t>(r)][static_cast<size_t>(col)].kind, c.rendered.kindAt(r, col))
          << r << "," << col;
}

// Distances are in pixels between a stored centre and its expected place. The worst values stay 0
// when no spot was compared, so a small error alone proves nothing: the tests also look at
// openData, and some at computed.
struct CentreReport {
  double worstInterior = 0;  // spots at least four net units from every edge
  double worstBorder = 0;    // the others
  int computed = 0;
  int openData = 0;  // data spots without a centre
};

// Sorts each stored centre into interior or border and keeps the largest distance of each group.
// The split matters because border meshes rest on virtual markers outside the matrix and may get a
// wider tolerance than the interior.
CentreReport compare(const DMatrixCodeWMM& d, const SpotGeometry& g) {
  CentreReport out;
  // The band is counted in spots: with marker size 4 it is 16, so rows 0 to 15 and the last 16
  // rows are border, and the same holds for the columns.
  const int band = 4 * d.mrkSizSpt.value;
  const int rows = static_cast<int>(d.sptCenters.size());
  for (int r = 0; r < rows; ++r) {
    const int cols = static_cast<int>(d.sptCenters[static_cast<size_t>(r)].size());
    for (int c = 0; c < cols; ++c) {
      const SptCenter& cell = d.sptCenters[static_cast<size_t>(r)][static_cast<size_t>(c)];
      // An x of -1 marks a spot without a centre. Only data spots count as open then, because
      // border meshes fill data spots alone and other kinds near the edge may rightly stay empty.
      if (cell.x == -1) {
        if (d.spotRows[static_cast<size_t>(r)][static_cast<size_t>(c)].kind == kSpotData) ++out.openData;
        continue;
      }
      ++out.computed;
      // The geometry takes the column first, while the grids are indexed by row first.
      const FPoint want = g.at(c, r);
      const double e = std::hypot(cell.rx - want.x, cell.ry - want.y);
      const bool interior = r >= band && r < rows - band && c >= band && c < cols - band;
      double& worst = interior ? out.worstInterior : out.worstBorder;
      worst = std::max(worst, e);
    }
  }
  return out;
}

// The result points into d.nodes, which keeps ownership, so it is good only while that node stays
// in the list. A place where the net has no marker gives nullptr.
MrkNode* findNode(DMatrixCode& d, int col, int row) {
  for (auto& n : d.nodes)
    if (n->col == col && n->row == row) return n.get();
  return nullptr;
}

// The net also holds virtual markers beyond the matrix, with columns such as -3 or just past the
// width. Null counts as outside, so a neighbour pointer can be passed without a check of its own.
bool insideMatrix(const DMatrixCode& d, const MrkNode* n) {
  return n != nullptr && n->col >= 0 && n->col < d.mtxWidMrk.value && n->row >= 0 && n->row < d.mtxHghMrk.value;
}

// The error text without its scope chain.
std::string errorText() {
  // A text without '@' comes back whole, since find() then returns npos and substr() takes
  // everything.
  const std::string text = traceGetError();
  return text.substr(0, text.find('@'));
}

// Pixels of white added on each side. Tests that use degradedPage() must add the same amount to
// the geometry's quietZone, or each expected centre would be 40 pixels off.
constexpr int kMargin = 40;

// The code on a white grey page with a margin, through ImageMagick.
bool degradedPage(const Code& c, const std::string& options, const std::string& name, MatrixImage& out) {
  // Heights a multiple of twenty keep a 90 % or 85 % squash exact.
  const int w = c.rendered.page.width + 2 * kMargin;
  // Rounds up to the next multiple of 20: a code 203 pixels high needs 283 with both margins and
  // gets 300, which squashes to exactly 270 at 90 % or 255 at 85 %. With a fractional height the
  // converter would have to round, and the real scale would differ from the expected one.
  const int h = (c.rendered.page.height + 2 * kMargin + 19) / 20 * 20;
  const MatrixImage page = onWhitePage(c.rendered.page, w, h, kMargin, kMargin);
  if (page.width != w || page.height != h) return false;
  // The background and virtual-pixel settings stand before the caller's options, so they already
  // hold when a rotation pulls in areas from outside the page and those areas turn out white.
  return convertPage(page, workDir("m01-spot-centres"), name, "-background white -virtual-pixel white " + options, out);
}

// The fuzzy decoder's stages on a page up to the located marker net and
// the marker radius, as the decoder runs them.
bool locateNet(DMatrixCodeWMM& d, std::string& why) {
  // The second parameter set gets its turn only if none of the first set's locations, at most 20
  // of them, leads to readable meta-info.
  const LocatorParameters sets[2] = {{50, 5, 1, 5, 3}, {100, 5, 1, 10, 6}};
  // Access outside the image must throw here, because the catch blocks below use the exception to
  // drop a bad candidate or to report the failure.
  d.setOutOfRangeMode(MatrixImage::kThrow);
  bool found = false;
  for (int set = 0; set < 2 && !found; ++set) {
    std::unique_ptr<SpotmatrixLocator> locator;
    // The assignment binds tighter than the comma, so this stores the error text in why and then
    // returns false. The returns below use the same form.
    if (d.newSpotmatrixLocator(sets[set], locator) != 0) return why = traceGetError(), false;
    for (int n = 0; n < 20 && !found; ++n) {
      int row = 0, column = 0;
      uint8_t more = 0;
      // An error and an exhausted search are treated alike: both end this parameter set and let
      // the next one start.
      if (d.nextSpotmatrixLocation(*locator, row, column, more) != 0 || !more) break;
      try {
        // The row is mirrored before it is passed on: on a page 400 pixels high, row 0 becomes
        // 399. An exception discards only this candidate, and the search goes on with the next
        // location.
        found = d.uptoMetaInfo(column, d.getHeight() - row - 1) == 0;
      } catch (const OutOfRangeException&) {
      }
    }
  }
  if (!found) return why = "no meta-info", false;
  try {
    // The stages run from left to right and the first failure skips the rest, so the trace text
    // belongs to the stage that failed. Their order must be kept: the net is built before its
    // marker centres are located, and the radius comes last.
    if (d.completeSpotMatrix() != 0 || d.buildMarkerNet() != 0 || d.calcMrkPixRectWithMetaInfo() != 0 ||
        d.locateMarkerCenters() != 0 || d.calcMrkRadiusSpt() != 0 || d.calcMrkRadiusPix() != 0)
      return why = traceGetError(), false;
  } catch (const OutOfRangeException&) {
    return why = "out of the image", false;
  }
  return true;
}

}  // namespace

// ---- the whole stage on a located net ------------------------------------------

TEST(M01SpotCentres, EverySpotCentreLiesOnItsRenderedPlace) {
  TRACE_SCOPE("test");
  // Upright and turned codes are placed exactly, border meshes included.
  // The squashed page's border meshes take the marker radius as the
  // calibration pitch gives it, unsquashed, and are off by the difference.
  struct Case {
    // Angle and squash are applied only to the expected geometry and the net built from it. The
    // page itself stays upright, so these cases test the calculation of the centres apart from any
    // error in locating markers.
    int markerSize, spotSize, gap, bytes;
    double degrees, yScale, borderTolerance;
  } cases[] = {
      {4, 3, 1, 300, 0, 1, 0.01},  {6, 1, 1, 100, 0, 1, 0.01},   {8, 2, 0, 500, 0, 1, 0.01},
      {4, 3, 1, 300, 0.5, 1, 0.01}, {7, 3, 2, 60, -0.5, 1, 0.01}, {4, 3, 1, 300, 1.5, 1, 0.01},
      {5, 2, 1, 200, -2, 1, 0.01},  {8, 2, 0, 500, 1, 1, 0.01},   {4, 3, 1, 100, 3, 1, 0.01},
      {4, 3, 1, 100, -3, 1, 0.01},  {4, 3, 1, 300, 0, 0.9, 0.8},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("marker " + std::to_string(k.markerSize) + " spot " + std::to_string(k.spotSize) + " gap " +
                 std::to_string(k.gap) + " angle " + std::to_string(k.degrees) + " yScale " + std::to_string(k.yScale));
    Code c = render(k.markerSize, k.spotSize, k.gap, k.bytes);
    DMatrixCodeWMM d(c.rendered.page);
    prepare(d, c);
    // The turn is about the middle of the page, and the same g feeds both buildNet() and
    // compare(). Any distance found therefore comes from the stage in between.
    SpotGeometry g = SpotGeometry::of(c.rendered);
    g.angle = k.degrees * kPi / 180;
    g.cx = c.rendered.page.width / 2.0;
    g.cy = c.rendered.page.height / 2.0;
    g.yScale = k.yScale;
    buildNet(d, g, false);
    ASSERT_EQ(d.calculateSpotCentersWMM(), 0) << traceGetError();
    const CentreReport report = compare(d, g);
    EXPECT_EQ(report.openData, 0);
    // With no data spot left open, more centres than data spots means that other kinds were filled
    // as well. Inner meshes store a centre for every spot they flood, while border meshes take
    // data spots only.
    EXPECT_GT(report.computed, static_cast<int>(c.rendered.dataSpots.size()));
    EXPECT_LT(report.worstInterior, 0.01);
    EXPECT_LT(report.worstBorder, k.borderTolerance);
    // Setting this variable only prints the measured errors, for example when a tolerance has to
    // be chosen. It changes no result.
    if (std::getenv("QV_M01_FIGURES"))
      std::printf("marker %d angle %.1f yScale %.1f: interior %.4f border %.4f px\n", k.markerSize, k.degrees, k.yScale,
                  report.worstInterior, report.worstBorder);
    // The samples hold the hundredths of the centre, rows counted from the bottom.
    const size_t r = static_cast<size_t>(c.rendered.rows / 2);
    const size_t col = static_cast<size_t>(c.rendered.columns / 2);
    const SptCenter& cell = d.sptCenters[r][col];
    ASSERT_NE(cell.x, -1);
    EXPECT_EQ(cell.x, static_cast<int>(std::floor(cell.rx)));
    EXPECT_EQ(cell.y, static_cast<int>(std::floor(cell.ry)));
    // The samples are whole hundredths while the expected value keeps its fraction, hence the
    // tolerance of 1. The row part is taken from height minus ry: with height 100 and ry 40.75 the
    // distance is 59.25, so subRow is 25.
    EXPECT_NEAR(d.sptSamples[r][col].subCol, std::fmod(cell.rx, 1.0) * 100, 1.0);
    EXPECT_NEAR(d.sptSamples[r][col].subRow, std::fmod(d.height - cell.ry, 1.0) * 100, 1.0);
  }
}

// Runs the stage twice on the same page and net, once with pictures, and compares the coordinates
// with exact equality. Drawing must not take part in the calculation, not even by a rounding step.
TEST(M01SpotCentres, StagePicturesDoNotChangeTheCentres) {
  TRACE_SCOPE("test");
  Code c = render(4, 3, 1, 150);
  const SpotGeometry g = SpotGeometry::of(c.rendered);
  DMatrixCodeWMM plain(c.rendered.page);
  prepare(plain, c);
  buildNet(plain, g, false);
  ASSERT_EQ(plain.calculateSpotCentersWMM(), 0) << traceGetError();

  TempDir pictures("m01-spot-centres");
  ASSERT_FALSE(pictures.path.empty());
  const std::string dir = pictures.path;
  DMatrixCodeWMM traced(c.rendered.page);
  prepare(traced, c);
  buildNet(traced, g, false);
  // The pictures are asked for in two places, by the switches on the decoder and by the trace
  // options in the guard below. The guard has a block of its own, so it ends as soon as the stage
  // has run.
  traced.diagSwitches = kDiagSpotCenters | kDiagMarginMeshes;
  traced.diagDir = dir;
  {
    TraceOptionsGuard on("margin-meshes spot-centers");
    ASSERT_EQ(traced.calculateSpotCentersWMM(), 0) << traceGetError();
  }
  for (size_t r = 0; r < plain.sptCenters.size(); ++r)
    for (size_t col = 0; col < plain.sptCenters[r].size(); ++col) {
      ASSERT_EQ(plain.sptCenters[r][col].x, traced.sptCenters[r][col].x);
      ASSERT_EQ(plain.sptCenters[r][col].rx, traced.sptCenters[r][col].rx);
      ASSERT_EQ(plain.sptCenters[r][col].ry, traced.sptCenters[r][col].ry);
    }
  // The margin-mesh picture has the border meshes' tie points in green.
  struct stat st;
  EXPECT_EQ(stat((dir + "/tr_mrgmsh.bmp").c_str(), &st), 0);
  // The count is only a lower limit showing that tie points were drawn at all. It does not depend
  // on how many border meshes the layout has.
  int green = 0;
  for (int y = 0; y < traced.mrgMshPicture.height; ++y)
    for (int x = 0; x < traced.mrgMshPicture.width; ++x)
      if (traced.mrgMshPicture.getPixel(x, y) == ZoomedImage::kGreen) ++green;
  EXPECT_GT(green, 10);
}

// Unlike the tests on a built net, this one converts the page and lets the decoder find the
// markers in the pixels. The interior tolerance is therefore 0.3 pixels instead of 0.01.
TEST(M01SpotCentres, LocatedNetOfRenderedPages) {
  TRACE_SCOPE("test");
  struct Case {
    const char* name;
    const char* options;
    double degrees, yScale;
  } cases[] = {
      {"clean", "", 0, 1},
      {"turn3", "-distort SRT 3", 3, 1},
      {"turn-2", "-distort SRT -2", -2, 1},
      {"squash90", "-resize 100x90%!", 0, 0.9},
  };
  // Border meshes of the squashed page lean on virtual markers that the
  // walk places with equal steps across and down the page: a few pixels off.
  const double borderTolerance[] = {0.3, 0.3, 0.3, 4.0};
  // Walks through borderTolerance in step with cases, so a new case needs a tolerance at the same
  // position. The increment sits inside the EXPECT_LT below and must run once per case.
  int i = 0;
  Code c = render(4, 3, 1, 300);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    MatrixImage page;
    ASSERT_TRUE(degradedPage(c, k.options, k.name, page));
    DMatrixCodeWMM d(page);
    std::string why;
    ASSERT_TRUE(locateNet(d, why)) << why;
    ASSERT_EQ(d.calculateSpotCentersWMM(), 0) << traceGetError();
    SpotGeometry g = SpotGeometry::of(c.rendered);
    // The code now sits kMargin pixels further from the left and top edges, which for the geometry
    // is the same as a wider quiet zone.
    g.quietZone += kMargin;
    g.angle = k.degrees * kPi / 180;
    g.cx = page.width / 2.0;
    g.cy = page.height / 2.0;
    g.yScale = k.yScale;
    const CentreReport report = compare(d, g);
    EXPECT_EQ(report.openData, 0);
    EXPECT_LT(report.worstInterior, 0.3);
    EXPECT_LT(report.worstBorder, borderTolerance[i++]);
    if (std::getenv("QV_M01_FIGURES"))
      std::printf("%s: interior %.4f border %.4f px\n", k.name, report.worstInterior, report.worstBorder);
  }
}

// ---- inner meshes ------------------------------------------------------------------

TEST(M01SpotCentres, MeshMembershipMargin) {
  TRACE_SCOPE("test");
  // The frame puts spot (0, 0) at mesh coordinates -origin.
  struct Case {
    // With unit axes and this origin, spot (0, 0) has the local coordinates (-ox, -oy). An ox of
    // -1.001 gives 1.001 and is still a member, while 0.0011 gives -0.0011 and is not. The bounds
    // are written as floats so that the member cases hit them exactly.
    float ox, oy;
    bool member;
  } cases[] = {
      {0.001f, 0, true},   {-1.001f, 0, true},   {0, 0.001f, true},   {0, -1.001f, true},  {0, 0, true},
      {0.0011f, 0, false}, {-1.0011f, 0, false}, {0, 0.0011f, false}, {0, -1.0011f, false},
  };
  MatrixImage page;
  ASSERT_TRUE(page.resizeImage(40, 40, 8));
  BilinearTransformation t;
  // The four points map mesh coordinates (u, v) to the page place (10 + 10u, 10 + 10v). Their
  // order is that of the mesh corners: left, lower, right, upper.
  t.addTiePoint(0, 0, 10, 10);
  t.addTiePoint(0, 1, 10, 20);
  t.addTiePoint(1, 1, 20, 20);
  t.addTiePoint(1, 0, 20, 10);
  ASSERT_EQ(t.lsqEstimate(), 0);
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.ox) + "," + std::to_string(k.oy));
    DMatrixCodeWMM d(page);
    // A grid of one spot leaves the flood no neighbour to go to, so the result depends on the
    // membership check of the seed alone.
    d.setNumberOfSpotRows(1);
    d.resizeSpotRow(0, 1);
    CoordinateSystem2D system;
    ASSERT_EQ(system.setBase(1, 0, 0, 1), 0);
    ASSERT_EQ(system.setOrigin(k.ox, k.oy), 0);
    ASSERT_EQ(d.calcMeshSpotCenters(0, 0, system, t), 0) << traceGetError();
    EXPECT_EQ(d.sptCenters[0][0].x != -1, k.member);
    if (k.member) {
      EXPECT_NEAR(d.sptCenters[0][0].rx, 10 - 10 * k.ox, 1e-4);
      EXPECT_NEAR(d.sptCenters[0][0].ry, 10 - 10 * k.oy, 1e-4);
    }
  }
}

namespace {
// Records the order in which spot centres are stored.
class RecordingDecoder : public DMatrixCodeWMM {
 public:
  // MatrixImage is a virtual base, so the most derived class has to construct it. Without this
  // entry the page would not reach it through DMatrixCodeWMM's constructor.
  explicit RecordingDecoder(const MatrixImage& page) : MatrixImage(page), DMatrixCodeWMM(page) {}
  // Notes the spot before passing it on, so a refused store would be recorded too. The call to the
  // base class is needed: the flood recognises visited spots by their stored centre.
  int storeSptCenter(int row, int column, const FPoint& point) override {
    order.emplace_back(row, column);
    return DMatrixCodeWMM::storeSptCenter(row, column, point);
  }
  // Pairs of row and column. Direct calls from a test are recorded as well, so the list has to be
  // cleared before the flood under test starts.
  std::vector<std::pair<int, int>> order;
};

// The flood as a plain recursion, for its visiting order.
void floodReference(std::vector<std::vector<int>>& done, const CoordinateSystem2D& system, int row, int col,
                    std::vector<std::pair<int, int>>& order) {
  // The caller must pass a spot inside the grid that is not yet done, as the checks before the
  // recursive calls ensure. A spot outside the mesh returns without a mark, so another neighbour
  // may test it again without changing the order.
  double u = 0;
  double v = 0;
  system.toLocal(col, row, u, v);
  const float fu = static_cast<float>(u);
  const float fv = static_cast<float>(v);
  // The bounds are compared as floats, with the margin of a thousandth that MeshMembershipMargin
  // checks.
  if (fu < -0.001f || fu > 1.001f || fv < -0.001f || fv > 1.001f) return;
  order.emplace_back(row, col);
  done[static_cast<size_t>(row)][static_cast<size_t>(col)] = 1;
  const int rows = static_cast<int>(done.size());
  const int cols = static_cast<int>(done[0].size());
  // Neighbours are tried left, right, up, down, and each branch is followed to its end before the
  // next one starts. Changing the order of these four lines changes the expected sequence.
  if (col > 0 && !done[static_cast<size_t>(row)][static_cast<size_t>(col - 1)]) floodReference(done, system, row, col - 1, order);
  if (col + 1 < cols && !done[static_cast<size_t>(row)][static_cast<size_t>(col + 1)]) floodReference(done, system, row, col + 1, order);
  if (row > 0 && !done[static_cast<size_t>(row - 1)][static_cast<size_t>(col)]) floodReference(done, system, row - 1, col, order);
  if (row + 1 < rows && !done[static_cast<size_t>(row + 1)][static_cast<size_t>(col)]) floodReference(done, system, row + 1, col, order);
}
}  // namespace

// Compares whole sequences and not just sets of spots. An implementation with its own stack passes
// only if it visits the spots depth first in the same neighbour order as the reference.
TEST(M01SpotCentres, FloodVisitsTheMeshInTheRecursiveOrder) {
  TRACE_SCOPE("test");
  MatrixImage page;
  ASSERT_TRUE(page.resizeImage(400, 400, 8));
  for (int s : {4, 7}) {
    SCOPED_TRACE(s);
    RecordingDecoder d(page);
    // Both sizes must be defined before spotMatrix2metaMesh() is called, which otherwise fails
    // with an "undefined" error.
    d.mrkSizSpt.set(s);
    d.mrkKSUnitSpt.set(s);
    const int rows = 6 * s;
    const int cols = 6 * s;
    d.setNumberOfSpotRows(rows);
    for (int r = 0; r < rows; ++r) d.resizeSpotRow(r, cols);
    // The mesh whose left corner is marker (1, 1); centres already stored
    // (here a piece of one spot row) are not entered again.
    CoordinateSystem2D system;
    ASSERT_EQ(d.spotMatrix2metaMesh(1, 1, system), 0);
    BilinearTransformation t;
    t.addTiePoint(0, 0, 50, 50);
    t.addTiePoint(0, 1, 60, 80);
    t.addTiePoint(1, 1, 90, 70);
    t.addTiePoint(1, 0, 80, 40);
    ASSERT_EQ(t.lsqEstimate(), 0);
    std::vector<std::vector<int>> done(static_cast<size_t>(rows), std::vector<int>(static_cast<size_t>(cols), 0));
    // For s = 4 these are columns 8 to 11 of spot row 8. They are entered in the decoder and in
    // done alike, so both floods have to go around the same obstacle.
    for (int col = 2 * s; col < 3 * s; ++col) {
      ASSERT_EQ(d.storeSptCenter(2 * s, col, FPoint{1, 1}), 0);
      done[static_cast<size_t>(2 * s)][static_cast<size_t>(col)] = 1;
    }
    // Drops the records of the preparatory stores above, which are not part of the flood.
    d.order.clear();
    // The seed is the last spot of marker (1, 1): for s = 4 the marker covers rows and columns 4
    // to 7, so the seed is (7, 7). It lies inside the mesh and next to the corner of the stored
    // piece.
    const int seedRow = 2 * s - 1;
    const int seedCol = 2 * s - 1;
    std::vector<std::pair<int, int>> want;
    floodReference(done, system, seedRow, seedCol, want);
    ASSERT_EQ(d.calcMeshSpotCenters(seedRow, seedCol, system, t), 0) << traceGetError();
    // Keeps the comparison from passing on two nearly empty lists: for s = 4 more than 48 spots
    // must be visited.
    EXPECT_GT(want.size(), static_cast<size_t>(3 * s * s));
    EXPECT_EQ(d.order, want);
  }
}

// ---- border meshes -----------------------------------------------------------------

TEST(M01SpotCentres, BottomRowLookup) {
  // The lookup finds the bottom-row node at column k, or else the nearest ones before and after
  // it. An exact hit leaves both neighbours null, so callers can tell the two situations apart.
  TRACE_SCOPE("test");
  MatrixImage page;
  ASSERT_TRUE(page.resizeImage(10, 10, 8));
  DMatrixCodeWMM d(page);
  MrkNode a, b, c, e;
  a.col = -3;
  b.col = 2;
  c.col = 7;
  e.col = 12;
  d.bottomNodes = {&a, &b, &c, &e};
  struct Case {
    int k;
    MrkNode *prev, *exact, *next;
  } cases[] = {
      {2, nullptr, &b, nullptr}, {4, &b, nullptr, &c}, {-5, nullptr, nullptr, &a},
      {-3, nullptr, &a, nullptr}, {8, &c, nullptr, &e}, {20, &e, nullptr, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.k);
    // All three start with a non-null value, so the test fails if the lookup leaves a result
    // untouched instead of setting it to null.
    MrkNode *prev = &a, *exact = &a, *next = &a;
    d.bottomRowLookup(k.k, prev, exact, next);
    EXPECT_EQ(prev, k.prev);
    EXPECT_EQ(exact, k.exact);
    EXPECT_EQ(next, k.next);
  }
  // The list is taken in its order, not sorted.
  d.bottomNodes = {&c, &a, &b};
  // With the columns in the order 7, -3, 2 and k = 0, the first node is already past k. It becomes
  // next and the search ends with prev null, whereas a sorted list would have given -3 and 2.
  MrkNode *prev = nullptr, *exact = nullptr, *next = nullptr;
  d.bottomRowLookup(0, prev, exact, next);
  EXPECT_EQ(next, &c);
  EXPECT_EQ(prev, nullptr);
  d.bottomNodes.clear();
  d.bottomRowLookup(0, prev, exact, next);
  EXPECT_EQ(prev, nullptr);
  EXPECT_EQ(exact, nullptr);
  EXPECT_EQ(next, nullptr);
}

// Where a mesh reaches below the matrix, its lower corner is not taken from the virtual marker if
// real bottom-row markers lie on both sides. Shifting the virtual markers makes the difference
// visible: a constructed corner must still match the geometry, a fallback must show the shift.
TEST(M01SpotCentres, VirtualBottomCornerIsPlacedUnderTheBottomRowMarkers) {
  TRACE_SCOPE("test");
  for (double yScale : {1.0, 0.9}) {
    SCOPED_TRACE(yScale);
    Code c = render(4, 3, 1, 300, 45);
    DMatrixCodeWMM d(c.rendered.page);
    prepare(d, c);
    SpotGeometry g = SpotGeometry::of(c.rendered);
    g.yScale = yScale;
    // Takes the squash into the radius, since here it measures a vertical distance. At yScale 0.9
    // a radius from the unsquashed pitch would place the constructed points too low.
    d.mrkRadiusPix = static_cast<float>(d.mrkRadiusSpt.value * g.pitch * yScale);
    buildNet(d, g, false);
    // Virtual markers extrapolated badly: 9 pixels too low.
    for (auto& n : d.nodes)
      if (!insideMatrix(d, n.get())) n->center.y += 9;
    const int s = d.mrkSizSpt.value;
    // Distance in spots from a marker's first column to its centre. For size 4 it is 1.5, so the
    // centre of marker column 2 lies at 4 * 2 + 1.5 = 9.5, between two spots.
    const double radius = (s - 1) / 2.0;
    const int lastRow = d.sptMtxHgt() - 1;
    int constructed = 0;
    int fallbacks = 0;
    for (auto& owned : d.nodes) {
      MrkNode* left = owned.get();
      // Only nodes from which all four corners can be reached are the left corner of a complete
      // mesh.
      if (left->lr == nullptr || left->lr->ur == nullptr || left->ur == nullptr) continue;
      MrkNode* corners[4] = {left, left->lr, left->lr->ur, left->ur};
      if (insideMatrix(d, corners[1])) continue;
      CoordinateSystem2D system;
      ASSERT_EQ(d.spotMatrix2metaMesh(left->col, left->row, system), 0);
      BilinearTransformation t;
      ASSERT_EQ(d.calcMesh2Img(corners, system, t), 0) << traceGetError();
      // Each of the two constructed corners, where the bottom row has real
      // markers on both sides of its column.
      const MrkNode* verticals[2] = {left, insideMatrix(d, corners[2]) ? nullptr : corners[3]};
      // The lower corner is tied to the left corner's column, and the right corner, when it is
      // outside too, to the upper corner's column. Null stands for a right corner that is a real
      // marker and needs no construction.
      for (const MrkNode* v : verticals) {
        if (v == nullptr) continue;
        MrkNode *prev = nullptr, *exact = nullptr, *next = nullptr;
        d.bottomRowLookup(v->col, prev, exact, next);
        double u = 0, w = 0;
        FPoint p;
        // This also covers an exact hit in the bottom row, which leaves both neighbours null. The
        // mesh must then keep the virtual marker's own centre, including the 9 pixels added above.
        if (prev == nullptr || next == nullptr) {
          if (v == left) {
            t.transform(0, 1, p.x, p.y);
            EXPECT_NEAR(p.x, corners[1]->center.x, 1e-6);
            EXPECT_NEAR(p.y, corners[1]->center.y, 1e-6);
            ++fallbacks;
          }
          continue;
        }
        // A virtual neighbour was moved by the 9 pixels as well, so a line through it would not
        // meet the undisturbed geometry.
        if (!insideMatrix(d, prev) || !insideMatrix(d, next)) continue;
        system.toLocal(s * v->col + radius, lastRow, u, w);
        t.transform(u, w, p.x, p.y);
        const FPoint want = g.at(s * v->col + radius, lastRow);
        EXPECT_NEAR(p.x, want.x, 0.01) << v->col << "," << v->row;
        EXPECT_NEAR(p.y, want.y, 0.01) << v->col << "," << v->row;
        ++constructed;
      }
    }
    // Both paths must have been taken, otherwise the loops above could pass without having checked
    // anything.
    EXPECT_GT(constructed, 3);
    EXPECT_GT(fallbacks, 0);
  }
}

TEST(M01SpotCentres, BorderMeshFillsOnlyOpenDataSpotsInsideTheMatrix) {
  TRACE_SCOPE("test");
  Code c = render(5, 2, 1, 250);
  DMatrixCodeWMM d(c.rendered.page);
  prepare(d, c);
  const SpotGeometry g = SpotGeometry::of(c.rendered);
  buildNet(d, g, false);
  const int s = d.mrkSizSpt.value;
  const int w = d.mtxWidMrk.value;
  const int h = d.mtxHghMrk.value;
  int meshes = 0;
  for (auto& owned : d.nodes) {
    MrkNode* left = owned.get();
    if (left->lr == nullptr || left->lr->ur == nullptr || left->ur == nullptr) continue;
    MrkNode* corners[4] = {left, left->lr, left->lr->ur, left->ur};
    bool inside = true;
    for (MrkNode* n : corners) inside = inside && insideMatrix(d, n);
    // A mesh with four real corners is filled by flooding and is not the subject here. One corner
    // outside the matrix is enough to make it a border mesh.
    if (inside) continue;
    ++meshes;
    // Fresh centres, one data spot of the clipped box already stored.
    for (auto& row : d.sptCenters)
      for (SptCenter& cell : row) cell.x = -1;
    // The box runs from the left corner's marker to the right one's and from the upper to the
    // lower one's, in whole markers and clipped to the matrix. With size 5, a left corner at
    // column -1 and a right one at 3, it covers spot columns 0 to 19.
    const int c0 = std::max(0, left->col) * s;
    const int c1 = (std::min(corners[2]->col, w - 1) + 1) * s - 1;
    const int r0 = std::max(0, corners[3]->row) * s;
    const int r1 = (std::min(corners[1]->row, h - 1) + 1) * s - 1;
    // Stays at -1 if the box holds no data spot, and then no spot is treated as the stored one
    // below. The inner break leaves only one loop; the condition on sentinelRow ends the outer
    // one.
    int sentinelRow = -1, sentinelCol = -1;
    for (int r = r0; r <= r1 && sentinelRow < 0; ++r)
      for (int col = c0; col <= c1; ++col)
        if (d.spotRows[static_cast<size_t>(r)][static_cast<size_t>(col)].kind == kSpotData) {
          sentinelRow = r;
          sentinelCol = col;
          // A centre that no geometry here would give. If the mesh overwrote it, the rx of 7.5
          // checked below would be gone.
          d.sptCenters[static_cast<size_t>(r)][static_cast<size_t>(col)] = SptCenter{7, 7, 0, 0, 7.5, 7.5};
          break;
        }
    CoordinateSystem2D system;
    ASSERT_EQ(d.spotMatrix2metaMesh(left->col, left->row, system), 0);
    BilinearTransformation t;
    ASSERT_EQ(d.calcMesh2Img(corners, system, t), 0) << traceGetError();
    ASSERT_EQ(d.calcMrgMeshSpotCenters(corners, system, t), 0) << traceGetError();
    for (int r = 0; r < d.sptMtxHgt(); ++r)
      for (int col = 0; col < static_cast<int>(d.spotRows[static_cast<size_t>(r)].size()); ++col) {
        const SptCenter& cell = d.sptCenters[static_cast<size_t>(r)][static_cast<size_t>(col)];
        if (r == sentinelRow && col == sentinelCol) {
          EXPECT_EQ(cell.rx, 7.5);
          continue;
        }
        // The comparison goes both ways: data spots in the box must have a centre, while spots
        // outside it and spots of other kinds must have none.
        const bool want = r >= r0 && r <= r1 && col >= c0 && col <= c1 &&
                          d.spotRows[static_cast<size_t>(r)][static_cast<size_t>(col)].kind == kSpotData;
        ASSERT_EQ(cell.x != -1, want) << "mesh left (" << left->col << "," << left->row << ") spot " << r << "," << col;
        // Clean geometry: the extrapolation is exact too.
        if (want) {
          const FPoint p = g.at(col, r);
          EXPECT_NEAR(cell.rx, p.x, 0.01);
          EXPECT_NEAR(cell.ry, p.y, 0.01);
        }
      }
  }
  EXPECT_GT(meshes, 10);
}

// ---- storing a centre and the stage's errors -----------------------------------

TEST(M01SpotCentres, StoringACentre) {
  TRACE_SCOPE("test");
  MatrixImage page;
  // The height of 100 makes the row part easy to follow: y = 97.5 is 2.5 from the bottom and gives
  // 50, y = 99.99 is 0.01 from it and gives 1.
  ASSERT_TRUE(page.resizeImage(50, 100, 8));
  struct Case {
    double x, y;
    bool ok;
    int pixelX, pixelY, subCol, subRow;
  } cases[] = {
      {3.999, 97.5, true, 3, 97, 99, 50},   // 3.999 prints as 4.00
      {0, 0, true, 0, 0, 0, 0},             // H - 0 = 100.00
      {12.25, 40.75, true, 12, 40, 25, 25}, // 59.25 from the bottom
      {49.5, 99.99, true, 49, 99, 50, 1},
      {-0.01, 5, false, 0, 0, 0, 0},
      {5, -1e-9, false, 0, 0, 0, 0},
      {std::nan(""), 5, false, 0, 0, 0, 0},
      {5, INFINITY, false, 0, 0, 0, 0},
      {1e12, 5, false, 0, 0, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.x) + "," + std::to_string(k.y));
    DMatrixCodeWMM d(page);
    // The row above is left without columns, so the store must take its limits from the row it
    // addresses.
    d.setNumberOfSpotRows(2);
    d.resizeSpotRow(1, 3);
    // Clears what an earlier case left behind, so the text checked below can only come from this
    // store.
    traceClearError();
    const int rc = d.storeSptCenter(1, 2, FPoint{k.x, k.y});
    const SptCenter& cell = d.sptCenters[1][2];
    // A refused centre leaves the cell at -1, as if it had never been calculated. That holds for
    // negative coordinates, NaN, infinity and 1e12, which would not fit into an int pixel number.
    if (!k.ok) {
      EXPECT_EQ(rc, -1);
      EXPECT_EQ(errorText(), "out-of-range");
      EXPECT_EQ(cell.x, -1);
      continue;
    }
    ASSERT_EQ(rc, 0) << traceGetError();
    EXPECT_EQ(cell.x, k.pixelX);
    EXPECT_EQ(cell.y, k.pixelY);
    EXPECT_EQ(cell.rx, k.x);
    EXPECT_EQ(cell.ry, k.y);
    EXPECT_EQ(d.sptSamples[1][2].subCol, k.subCol);
    EXPECT_EQ(d.sptSamples[1][2].subRow, k.subRow);
  }
  // A spot outside the grid is refused.
  DMatrixCodeWMM d(page);
  d.setNumberOfSpotRows(1);
  d.resizeSpotRow(0, 1);
  // Column 1 in a row of one spot and row 1 in a grid of one row are the first indices past the
  // end. The point itself is valid, so only the index can cause the refusal.
  EXPECT_EQ(d.storeSptCenter(0, 1, FPoint{1, 1}), -1);
  EXPECT_EQ(d.storeSptCenter(1, 0, FPoint{1, 1}), -1);
}

TEST(M01SpotCentres, StageErrors) {
  TRACE_SCOPE("test");
  Code c = render(4, 3, 1, 100);
  const SpotGeometry g = SpotGeometry::of(c.rendered);
  {
    // A net lying partly left of the page.
    DMatrixCodeWMM d(c.rendered.page);
    prepare(d, c);
    SpotGeometry shifted = g;
    shifted.quietZone = -20;
    buildNet(d, shifted, false);
    traceClearError();
    EXPECT_EQ(d.calculateSpotCentersWMM(), -1);
    EXPECT_EQ(errorText(), "out-of-range");
  }
  {
    // Or above it.
    DMatrixCodeWMM d(c.rendered.page);
    prepare(d, c);
    SpotGeometry turned = g;
    turned.angle = -10 * kPi / 180;
    buildNet(d, turned, false);
    traceClearError();
    EXPECT_EQ(d.calculateSpotCentersWMM(), -1);
    EXPECT_EQ(errorText(), "out-of-range");
  }
  // The flag is cleared after the net has been built, so only the stage meets the undefined size.
  // spotMatrix2metaMesh() must give the same text when called directly.
  for (const char* missing : {"mrkKSUnitSpt", "mrkSizSpt"}) {
    DMatrixCodeWMM d(c.rendered.page);
    prepare(d, c);
    buildNet(d, g, false);
    (std::string(missing) == "mrkSizSpt" ? d.mrkSizSpt : d.mrkKSUnitSpt).defined = false;
    traceClearError();
    EXPECT_EQ(d.calculateSpotCentersWMM(), -1);
    EXPECT_EQ(errorText(), std::string(missing) + " undefined");
    CoordinateSystem2D system;
    traceClearError();
    EXPECT_EQ(d.spotMatrix2metaMesh(0, 0, system), -1);
    EXPECT_EQ(errorText(), std::string(missing) + " undefined");
  }
  {
    // Bottom-row markers on one point give no line.
    DMatrixCodeWMM d(c.rendered.page);
    prepare(d, c);
    buildNet(d, g, false);
    // Looks for a mesh with a real left corner, a lower corner below the matrix, and bottom-row
    // markers on both sides. Only such a mesh builds its corner from the line through those two
    // markers.
    MrkNode* victim = nullptr;
    for (auto& n : d.nodes)
      if (n->lr != nullptr && n->lr->ur != nullptr && n->ur != nullptr && insideMatrix(d, n.get()) &&
          !insideMatrix(d, n->lr)) {
        MrkNode *prev = nullptr, *exact = nullptr, *next = nullptr;
        d.bottomRowLookup(n->col, prev, exact, next);
        if (prev != nullptr && next != nullptr) {
          // Two markers on one point leave the line without a direction, so no intersection exists
          // and calcMesh2Img() has to fail with "parallel".
          next->center = prev->center;
          victim = n.get();
          break;
        }
      }
    ASSERT_NE(victim, nullptr);
    MrkNode* corners[4] = {victim, victim->lr, victim->lr->ur, victim->ur};
    CoordinateSystem2D system;
    ASSERT_EQ(d.spotMatrix2metaMesh(victim->col, victim->row, system), 0);
    BilinearTransformation t;
    traceClearError();
    EXPECT_EQ(d.calcMesh2Img(corners, system, t), -1);
    EXPECT_EQ(errorText(), "parallel");
  }
}

// ---- vertical compression ------------------------------------------------------------

TEST(M01VerticalCompression, WhichMarkerRowsAreCorrected) {
  TRACE_SCOPE("test");
  MatrixImage page;
  ASSERT_TRUE(page.resizeImage(10, 10, 8));
  DMatrixCodeWMM d(page);
  d.mtxWidMrk.set(40);
  d.mtxHghMrk.set(6);
  // Per row: compressed, uncompressed, unmeasured (flagged compressed).
  struct Row {
    // A row is kept when its measured, compressed markers are at least half of all its markers: 3
    // of 6 is kept, 2 of 5 and 1 of 3 are not. Unmeasured markers count in the total only. A row
    // without markers is kept as an empty line.
    int compressed, uncompressed, unmeasured;
    bool kept;
  } rows[6] = {
      {3, 3, 0, true}, {2, 3, 0, false}, {3, 2, 0, true}, {0, 0, 0, true}, {0, 0, 4, false}, {1, 0, 2, false},
  };
  std::mt19937 rng(7);
  std::vector<std::unique_ptr<MrkNode>> made;
  for (int r = 0; r < 6; ++r) {
    int col = 0;
    // Places the markers of a row three columns apart, starting at 0, and always inside the
    // matrix.
    auto add = [&](uint8_t measured, uint8_t compressed) {
      auto n = std::make_unique<MrkNode>();
      n->row = r;
      n->col = col;
      col += 3;
      n->measures.measured = measured;
      n->measures.compressed = compressed;
      made.push_back(std::move(n));
    };
    for (int i = 0; i < rows[r].compressed; ++i) add(1, 1);
    for (int i = 0; i < rows[r].uncompressed; ++i) add(1, 0);
    for (int i = 0; i < rows[r].unmeasured; ++i) add(0, 1);
  }
  // Compressed nodes outside the matrix do not count.
  for (int col : {-3, 40}) {
    // These two go into row 1, which has 2 compressed markers of 5 and is dropped. If they were
    // counted it would be 4 of 7 and the row would be kept, so the test would notice.
    auto n = std::make_unique<MrkNode>();
    n->row = 1;
    n->col = col;
    n->measures.measured = 1;
    n->measures.compressed = 1;
    made.push_back(std::move(n));
  }
  // The nodes reach the decoder in mixed order, so the ascending columns checked below must come
  // from its own sorting. The fixed seed makes a failure repeatable.
  std::shuffle(made.begin(), made.end(), rng);
  for (auto& n : made) d.nodes.push_back(std::move(n));
  std::vector<std::vector<MrkNode*>> lines;
  ASSERT_TRUE(d.sampleCompressedMarkerLines(lines));
  std::vector<int> keptRows;
  for (int r = 0; r < 6; ++r)
    if (rows[r].kept) keptRows.push_back(r);
  // Rows 0, 2 and 3 are expected, so there are three lines, the last of them empty.
  ASSERT_EQ(lines.size(), keptRows.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(keptRows[i]);
    EXPECT_EQ(static_cast<int>(lines[i].size()), rows[keptRows[i]].compressed);
    for (size_t j = 0; j < lines[i].size(); ++j) {
      EXPECT_EQ(lines[i][j]->row, keptRows[i]);
      EXPECT_TRUE(lines[i][j]->measures.measured && lines[i][j]->measures.compressed);
      if (j > 0) {
        EXPECT_LT(lines[i][j - 1]->col, lines[i][j]->col);
      }
    }
  }
}

namespace {
// A net without a rendered code: marker 4, spot 3, gap 1, 60 x 10 markers.
struct PlainNet {
  MatrixImage page;
  std::unique_ptr<DMatrixCodeWMM> d;
  SpotGeometry g;
  // Far beyond the page of 1000 by 200 pixels, so no calculated centre can equal it. Any other rx
  // means that the correction has stored the spot.
  static constexpr double kSentinel = 1e6;

  PlainNet() {
    page.resizeImage(1000, 200, 8);
    d = std::make_unique<DMatrixCodeWMM>(page);
    d->mrkSizSpt.set(4);
    d->mrkKSUnitSpt.set(4);
    d->spotSize.set(3);
    d->dstSpt.set(4);
    d->mtxWidMrk.set(60);
    d->mtxHghMrk.set(10);
    // Ten marker rows of four spots make 40 spot rows, and 60 marker columns make 240 spots in
    // each. At a pitch of 4 with the quiet zone of 8 the matrix ends at 968 by 168 pixels, inside
    // the page.
    d->setNumberOfSpotRows(40);
    for (int r = 0; r < 40; ++r) d->resizeSpotRow(r, 240);
    g.quietZone = 8;
    g.pitch = 4;
    g.spotSize = 3;
    buildNet(*d, g, true);
    for (auto& row : d->sptCenters)
      for (SptCenter& cell : row) cell.rx = kSentinel;
  }
  bool rewritten(int row, int col) const { return d->sptCenters[static_cast<size_t>(row)][static_cast<size_t>(col)].rx != kSentinel; }
  // With measured set to false the marker is flagged compressed but was never measured, a
  // combination that must not count towards a correction.
  void compress(int col, int row, bool measured = true) {
    MrkNode* n = findNode(*d, col, row);
    ASSERT_NE(n, nullptr);
    n->measures.compressed = 1;
    n->measures.measured = measured ? 1 : 0;
  }
};
}  // namespace

TEST(M01VerticalCompression, CorrectedBlocksAndSkippedMarkers) {
  TRACE_SCOPE("test");
  PlainNet net;
  DMatrixCodeWMM& d = *net.d;
  // Row 2: all compressed, but its ul neighbours lie outside: skipped.
  for (int col = 4; col < 60; col += 10) net.compress(col, 2);
  // Row 3 (columns 1, 11, ..., 51): a tie, corrected; column 1 skipped.
  for (int col : {1, 11, 21}) net.compress(col, 3);
  // Row 4 (columns 8, 18, ...): two of six, not corrected.
  for (int col : {18, 28}) net.compress(col, 4);
  // Row 5: flagged but never measured, not corrected.
  for (int col = 5; col < 60; col += 10) net.compress(col, 5, false);
  // Row 9 (columns 3, 13, ...): four of six, corrected; column 3 skipped.
  for (int col : {3, 13, 23, 33}) net.compress(col, 9);
  ASSERT_TRUE(d.adjustForVerticalCompression()) << traceGetError();
  const int s = 4;
  // Checks one spot from each of the three blocks a marker's correction reaches. For marker (11,
  // 3) these are row 12, column 45, then row 2, column 41 at marker (10, 0), and row 6, column 30
  // at marker (7, 1).
  auto touched = [&](int col, int row) {
    // E's top frame spot at its centre column, U's hole, V's hole.
    std::array<bool, 3> t{net.rewritten(s * row, s * col + 1), false, false};
    // Without both upper neighbours inside the matrix the indices would turn negative, and such a
    // marker is skipped by the correction anyway.
    if (row >= 3 && col >= 4) {
      t[1] = net.rewritten(s * (row - 3) + 2, s * (col - 1) + 1);
      t[2] = net.rewritten(s * (row - 2) + 2, s * (col - 4) + 2);
    }
    return t;
  };
  struct Expect {
    // Column 31 of row 3 shows that the decision has two levels: its row is corrected, but the
    // marker itself is not compressed and keeps its centres.
    int col, row;
    bool corrected;
  } expects[] = {
      {14, 2, false}, {1, 3, false},  {11, 3, true}, {21, 3, true},  {31, 3, false}, {18, 4, false},
      {28, 4, false}, {15, 5, false}, {3, 9, false}, {13, 9, true},  {33, 9, true},  {43, 9, false},
  };
  for (const Expect& e : expects) {
    SCOPED_TRACE(std::to_string(e.col) + "," + std::to_string(e.row));
    const auto t = touched(e.col, e.row);
    // For a marker without correction only this spot is checked, as the other two lie in blocks of
    // other markers.
    EXPECT_EQ(t[0], e.corrected);
    if (e.corrected) {
      EXPECT_TRUE(t[1]);
      EXPECT_TRUE(t[2]);
    }
  }
  // On an undistorted page the corrected centres stay where the spots are.
  int n = 0;
  for (int r = 0; r < d.sptMtxHgt(); ++r)
    for (int col = 0; col < 240; ++col) {
      if (!net.rewritten(r, col)) continue;
      ++n;
      const SptCenter& cell = d.sptCenters[static_cast<size_t>(r)][static_cast<size_t>(col)];
      const FPoint want = net.g.at(col, r);
      EXPECT_NEAR(cell.rx, want.x, 0.01) << r << "," << col;
      EXPECT_NEAR(cell.ry, want.y, 0.01) << r << "," << col;
    }
  // Five markers are corrected: columns 11 and 21 in row 3, and 13, 23 and 33 in row 9. The limit
  // of 960 spots asks for more than twelve blocks of 16 spots from each on average.
  EXPECT_GT(n, 5 * 12 * 16);
}

TEST(M01VerticalCompression, Errors) {
  TRACE_SCOPE("test");
  for (const char* missing : {"spotSize", "dstSpt"}) {
    PlainNet net;
    for (int col = 3; col < 60; col += 10) net.compress(col, 9);
    (std::string(missing) == "spotSize" ? net.d->spotSize : net.d->dstSpt).defined = false;
    traceClearError();
    EXPECT_FALSE(net.d->adjustForVerticalCompression());
    EXPECT_EQ(errorText(), std::string(missing) + " undefined");
  }
  {
    // A block reaching left of the page fails the correction.
    PlainNet net;
    for (int col = 3; col < 60; col += 10) net.compress(col, 9);
    // Marker (9, 7) is the neighbour four columns left of and two rows above marker (13, 9), so
    // moving it off the page pulls a corrected block out of the image.
    findNode(*net.d, 9, 7)->center.x = -30;
    traceClearError();
    EXPECT_FALSE(net.d->adjustForVerticalCompression());
    EXPECT_EQ(errorText(), "out-of-range");
  }
  {
    // An unmeasured upper neighbour has no right edge to tie: that marker
    // keeps its centres, the others of the row are corrected.
    PlainNet net;
    for (int col = 3; col < 60; col += 10) net.compress(col, 9);
    findNode(*net.d, 9, 7)->measures = MrkMeasures{};
    ASSERT_TRUE(net.d->adjustForVerticalCompression()) << traceGetError();
    // Row 36, column 53 belongs to marker (13, 9), whose neighbour lost its measures. Column 93
    // belongs to marker (23, 9), which has other neighbours and is corrected as usual.
    EXPECT_FALSE(net.rewritten(4 * 9, 4 * 13 + 1));
    EXPECT_TRUE(net.rewritten(4 * 9, 4 * 23 + 1));
  }
  {
    // No compressed rows: nothing to do.
    PlainNet net;
    EXPECT_TRUE(net.d->adjustForVerticalCompression());
    for (int r = 0; r < 40; ++r)
      for (int col = 0; col < 240; ++col) ASSERT_FALSE(net.rewritten(r, col));
  }
}

namespace {
// The hole of a located marker measured along its centre row and column:
// where the grey values cross the middle from the white hole to the dark
// frame, pixel centres at +0.5. A stand-in for the locator's measures.
MrkMeasures measureHole(MatrixImage& page, const FPoint& centre, int reach) {
  // Stays unmeasured, and is returned like that, if one of the four directions finds no edge.
  MrkMeasures m;
  const int x0 = static_cast<int>(centre.x);
  const int y0 = static_cast<int>(centre.y);
  // Places outside the page read as black, so a white area that runs to the page border ends there
  // with an edge.
  auto grey = [&](int x, int y) -> double {
    if (x < 0 || y < 0 || x >= page.width || y >= page.height) return 0;
    return page.getPixel(x, y) & 0xFF;
  };
  // Distance from the centre pixel to the crossing in the direction (dx,
  // dy), the nearest of five parallel scans: a scan through a gap of the
  // dotted frame reaches further.
  auto edge = [&](int dx, int dy, double& at) {
    bool found = false;
    // The five scans lie side by side across the direction: for (1, 0) the offset moves the row,
    // for (0, 1) the column.
    for (int side = -2; side <= 2; ++side) {
      const int sx = x0 + side * dy;
      const int sy = y0 + side * dx;
      for (int k = 0; k < reach; ++k) {
        const double a = grey(sx + k * dx, sy + k * dy);
        const double b = grey(sx + (k + 1) * dx, sy + (k + 1) * dy);
        // Since a is at least 128 and b is below it, a - b is never zero. A step from 255 to 0 at
        // k = 5 gives 5 + 127 / 255, about 5.5.
        if (a >= 128 && b < 128) {
          const double d = k + (a - 128) / (a - b);
          if (!found || d < at) at = d;
          found = true;
          break;
        }
      }
    }
    return found;
  };
  double l = 0, r = 0, t = 0, b = 0;
  if (!edge(-1, 0, l) || !edge(1, 0, r) || !edge(0, -1, t) || !edge(0, 1, b)) return m;
  // Distances count from the middle of the centre pixel, hence the 0.5. With x0 = 100 and l = 5.5
  // the left edge is at 95.0.
  m.left = static_cast<float>(x0 + 0.5 - l);
  m.right = static_cast<float>(x0 + 0.5 + r);
  m.top = static_cast<float>(y0 + 0.5 - t);
  m.bottom = static_cast<float>(y0 + 0.5 + b);
  m.measured = 1;
  // The hole must be more than one pixel wider than high: 12.0 by 10.5 is compressed, 12.0 by 11.0
  // is not.
  m.compressed = (m.right - m.left) - (m.bottom - m.top) > 1 ? 1 : 0;
  return m;
}
}  // namespace

namespace {
// Takes the values by copy because nth_element reorders them. The index is rounded down: for five
// values and q = 0.9 it is 3, the fourth smallest. An empty list gives 0.
double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  const size_t k = static_cast<size_t>(q * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}
}  // namespace

TEST(M01VerticalCompression, SquashedPageGetsBetterCentres) {
  TRACE_SCOPE("test");
  // The page below the meta-info squashed, as a scanner or fax that loses
  // speed leaves it: the markers there are more than a pixel wider than
  // high. The net is located by the decoder's own stages.
  struct Case {
    int markerSize, spotSize, gap, bytes, percent;
  } cases[] = {{4, 3, 1, 600, 85}, {5, 3, 1, 600, 85}, {6, 2, 1, 600, 85}, {5, 3, 1, 300, 90}};
  for (const Case& k : cases) {
    const std::string name = "squash" + std::to_string(k.percent) + "-" + std::to_string(k.markerSize) + "-" +
                             std::to_string(k.spotSize) + "-" + std::to_string(k.gap);
    SCOPED_TRACE(name);
    Code c = render(k.markerSize, k.spotSize, k.gap, k.bytes);
    SpotGeometry g = SpotGeometry::of(c.rendered);
    g.quietZone += kMargin;
    g.yScale = k.percent / 100.0;
    // Below the twelfth marker row; the squashed height is a multiple of 20.
    MatrixImage probe(c.rendered.page);
    // Must follow the same rounding as degradedPage(), since the crop sizes below are worked out
    // before that page exists.
    const int pageHeight = (probe.height + 2 * kMargin + 19) / 20 * 20;
    const int pageWidth = probe.width + 2 * kMargin;
    // Moves the start of the squash down until the part below it is a multiple of 20. With a page
    // height of 600 and a marker row at y = 230, the part is 360 pixels and the kink lies at 240,
    // so 85 % gives exactly 306.
    const int kink = pageHeight - (pageHeight - static_cast<int>(g.at(0, 12 * k.markerSize).y)) / 20 * 20;
    g.kinked = true;
    g.kink = kink;
    // Cuts the page at the kink, squashes only the lower piece, removes the original and joins the
    // two pieces vertically. The parentheses are escaped because the options pass through a shell.
    const std::string options = "\\( -clone 0 -crop " + std::to_string(pageWidth) + "x" + std::to_string(kink) +
                                "+0+0 +repage \\) \\( -clone 0 -crop " + std::to_string(pageWidth) + "x" +
                                std::to_string(pageHeight - kink) + "+0+" + std::to_string(kink) + " +repage -resize 100x" +
                                std::to_string(k.percent) + "%! \\) -delete 0 -append";
    MatrixImage page;
    ASSERT_TRUE(degradedPage(c, options, name, page));
    // A height rounded differently by the converter would shift the lower part against the
    // geometry, so it is ruled out before any centre is judged.
    ASSERT_EQ(page.height, kink + (pageHeight - kink) * k.percent / 100);
    DMatrixCodeWMM d(page);
    std::string why;
    ASSERT_TRUE(locateNet(d, why)) << why;
    ASSERT_EQ(d.calculateSpotCentersWMM(), 0) << traceGetError();
    int compressed = 0, locatorCompressed = 0, inside = 0;
    for (auto& n : d.nodes)
      if (insideMatrix(d, n.get())) {
        ++inside;
        // Has to be counted before the next statement replaces the locator's measures with those
        // of measureHole().
        if (n->measures.measured && n->measures.compressed) ++locatorCompressed;
        n->measures = measureHole(page, n->center, 3 * k.markerSize * (k.spotSize + k.gap));
        if (n->measures.measured && n->measures.compressed) ++compressed;
      }
    std::vector<double> errorsBefore, errorsAfter;
    ASSERT_TRUE(correctionErrors(d, g, errorsBefore, errorsAfter)) << traceGetError();
    const double before50 = quantile(errorsBefore, 0.5), after50 = quantile(errorsAfter, 0.5);
    const double before90 = quantile(errorsBefore, 0.9), after90 = quantile(errorsAfter, 0.9);
    if (std::getenv("QV_M01_FIGURES"))
      std::printf("%s: %d (locator %d) of %d markers compressed, %d spots moved, median %.3f -> %.3f, 90%% %.3f -> %.3f px\n",
                  name.c_str(), compressed, locatorCompressed, inside, static_cast<int>(errorsBefore.size()), before50,
                  after50, before90, after90);
    // The locator flags squashed holes itself.
    EXPECT_GT(locatorCompressed, 5);
    EXPECT_GT(compressed, 5);
    // Quantiles of a few spots would say little, so the correction must have reached more than a
    // thousand.
    EXPECT_GT(errorsBefore.size(), 1000u);
    // The median spot gets nearer; where the walk below lost markers the
    // worst ones stay wrong either way.
    EXPECT_LT(after50, before50);
  }
}

// Meta spots of a layout with shifted spot rows: every data spot near the
// meta mesh gets its centre through mesh 0 from its pixel place in the
// layout (odd rows shifted by 2 px); spots inside the mesh become meta
// spots, those in the margin keep their kind, the others no centre.
TEST(M01SpotCentres, MetaSpotsOfShiftedRowsByTheirPixelPlace) {
  TRACE_SCOPE("test");
  DMatrixCodeWMM d(greyPage(300, 300));
  std::vector<BilinearTransformation> meshes(1);
  const char* const missing[] = {"mrkKSUnitSpt undefined", "dstSpt undefined", "spotSize undefined",
                                 "mrkSizPix undefined"};
  // Each round expects the error for the next undefined value and then sets just that value, so
  // the list also fixes the order of the checks. The last round sets nothing; mrkSizPix follows
  // after the loop.
  for (const char* text : missing) {
    EXPECT_EQ(d.calcMetaSpotCntVPixKS(meshes), -1);
    // rfind() with start 0 can match only at the beginning, so this tests the prefix and ignores
    // the scope chain behind it.
    EXPECT_EQ(std::string(traceGetError()).rfind(text, 0), 0u) << traceGetError();
    if (!d.mrkKSUnitSpt.defined) d.mrkKSUnitSpt.set(4);
    else if (!d.dstSpt.defined) d.dstSpt.set(4);
    else if (!d.spotSize.defined) d.spotSize.set(3);
  }
  d.mrkSizPix.set(10.6f);  // no spot on a bound of the mesh area
  d.spotShift.set(2);
  d.spotRowPeriod = 2;
  const int rows = 40, cols = 40;
  d.setNumberOfSpotRows(rows);
  for (int r = 0; r < rows; ++r) {
    d.resizeSpotRow(r, cols);
    for (int c = 0; c < cols; ++c) {
      // The one marker spot lies close to the mesh, at about s = 0.034 and t = -0.058, within the
      // margin. A data spot there would get a centre, so this shows that the kind decides first.
      d.spotRows[r][c].kind = (c == 5 && r == 12) ? kSpotMarker : kSpotData;
      // Spots are 4 pixels apart and odd rows start 2 pixels later: column 5 is at 20 in row 12
      // and at 22 in row 13.
      d.spotRows[r][c].xPos = (r % 2) * 2 + c * 4;
    }
  }
  // Mesh 0: the layout's meta-mesh system shifted by (100, 200) on the page.
  const double e = 16, h = 10.6f / 2.0, ox = e + h, oy = 3 * e + h;
  BilinearTransformation& mesh = meshes[0];
  for (const auto& [s, t] : {std::pair{0., 0.}, std::pair{0., 1.}, std::pair{1., 1.}, std::pair{1., 0.}})
    mesh.addTiePoint(s, t, ox + 3 * e * s + e * t + 100, oy - e * s + 3 * e * t + 200);
  ASSERT_EQ(mesh.lsqEstimate(), 0);
  ASSERT_EQ(d.calcMetaSpotCntVPixKS(meshes), 0);
  // The upper mesh corner is at y = 53.3 - 16 = 37.3 in the layout. Half a marker of 5.3 above it
  // is 32, which at 4 pixels per row is row 8.
  EXPECT_EQ(d.fstMetaMeshSR.value, 8);
  EXPECT_TRUE(d.fstMetaMeshSR.defined);
  int meta = 0, margin = 0;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const double px = (r % 2) * 2 + c * 4 + 2, py = r * 4 + 2;
      // Solves the layout equations of the mesh for s and t. The axes are (3e, -e) and (e, 3e), so
      // the determinant is 10 * e * e, here 2560.
      const double s = (3 * e * (px - ox) - e * (py - oy)) / (10 * e * e);
      const double t = (e * (px - ox) + 3 * e * (py - oy)) / (10 * e * e);
      const SptCenter& cell = d.sptCenters[r][c];
      const int kind = d.spotRows[r][c].kind;
      // The margin is a tenth of the mesh on every side, and rows above the first meta row are
      // left out even where the margin would reach them.
      const bool near = r >= 8 && s >= -0.1 && s <= 1.1 && t >= -0.1 && t <= 1.1;
      const bool inside = s >= 0 && s <= 1 && t >= 0 && t <= 1;
      SCOPED_TRACE("spot " + std::to_string(r) + "," + std::to_string(c));
      if (r == 12 && c == 5) {
        EXPECT_EQ(kind, kSpotMarker);
        EXPECT_EQ(cell.x, -1);
      } else if (near) {
        // The mesh differs from the layout only by the shift of (100, 200), so the expected centre
        // is the layout place plus that shift.
        EXPECT_NEAR(cell.rx, px + 100, 1e-3);
        EXPECT_NEAR(cell.ry, py + 200, 1e-3);
        EXPECT_EQ(cell.x, static_cast<int>(std::floor(cell.rx)));
        EXPECT_EQ(kind, inside ? kSpotMeta : kSpotData);
        (inside ? meta : margin) += 1;
      } else {
        EXPECT_EQ(cell.x, -1);
        EXPECT_EQ(kind, kSpotData);
      }
    }
  // Both groups must occur, or the rule that margin spots keep their kind would go unchecked.
  EXPECT_GT(meta, 50);
  EXPECT_GT(margin, 0);
}
