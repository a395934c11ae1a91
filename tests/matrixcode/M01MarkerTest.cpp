// Marker location and the marker net: region growing, the white-hole
// locator with its refinement and measures, the marker steps, the radius;
// building the net and walking it on rendered pages (clean and degraded
// with ImageMagick), the quality rule for suspect markers, and markers off
// the page.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "core/Trace.h"
#include "matrixcode/DMatrixCode.h"
#include "matrixcode/M01PageTools.h"

using namespace m01test;

namespace {
// A rectangle of one grey value, top-origin corner (x0, y0).
void fill(MatrixImage& page, int x0, int y0, int w, int h, uint8_t value) {
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) page.setPixel(x, y, value);
}

// The page through ImageMagick with the given options, back as grey.
bool degrade(const MatrixImage& page, const std::string& options, MatrixImage& out, const std::string& name) {
  return convertPage(page, workDir("m01-marker"), name, "-background white " + options, out);
}

// Top-origin centre of the marker at net position (col, row) of a rendered
// code placed at (x0, y0).
FPoint markerCentre(const RenderedCode& code, int x0, int y0, int col, int row) {
  const double half = ((code.unit - 1) * code.pitch + code.spotSize) / 2.0;
  return FPoint{x0 + code.quietZone + col * code.unit * code.pitch + half,
                y0 + code.quietZone + row * code.unit * code.pitch + half};
}

// A decoder on a grey page with the hole bounds set.
struct Decoder : DMatrixCodeWMM {
  Decoder(const MatrixImage& page, int minRect, int maxRect) : MatrixImage(page), DMatrixCodeWMM(page) {
    minMrkPixRect = minRect;
    maxMrkPixRect = maxRect;
  }
};

const MrkNode* nodeAt(const DMatrixCode& d, int col, int row) {
  for (const auto& n : d.nodes)
    if (n->col == col && n->row == row) return n.get();
  return nullptr;
}

// Marker positions of the lattice: column 7 row (mod 10).
bool onLattice(int col, int row) { return (((col - 7 * row) % 10) + 10) % 10 == 0; }
}  // namespace

// ---- region growing and the white-hole locator ------------------------------------

TEST(M01Marker, RegionGrowing) {
  TRACE_SCOPE("test");
  struct Case {
    const char* name;
    int maxRect;
    int brightSide;  // -1 none; 0 left, 1 right, 2 below, 3 above the start
    int llRowOffset, llColOffset, w, h;
  };
  // Start at (row 20, column 30) of a page of grey 100.
  const Case cases[] = {
      // Equal sums everywhere: a square grows to the left, a wider one up.
      {"ties", 5, -1, 0, -2, 3, 3},
      // At least one step, even when the bounds are reached already.
      {"one step", 2, -1, 0, -1, 2, 1},
      // A bright column on the right wins while the rectangle is square or high.
      {"bright right", 3, 1, 0, 0, 2, 1},
      // A bright row below wins over the row above once the rectangle is wide.
      {"bright below", 4, 2, -1, -1, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MatrixImage page = greyPage(60, 40, 100);
    const int H = 40;
    if (c.brightSide == 1) fill(page, 31, 0, 1, 40, 200);
    if (c.brightSide == 2) fill(page, 0, H - 1 - 19, 60, 1, 200);
    Decoder d(page, 1, c.maxRect);
    double cr = 0, cc = 0;
    int llRow = 0, llCol = 0, w = 0, h = 0;
    ASSERT_EQ(d.narrowWhiteMarkerRCBL(20.7, 30.9, cr, cc, llRow, llCol, w, h), 0);
    EXPECT_EQ(llRow, 20 + c.llRowOffset);
    EXPECT_EQ(llCol, 30 + c.llColOffset);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    EXPECT_DOUBLE_EQ(cr, llRow + h / 2.0);
    EXPECT_DOUBLE_EQ(cc, llCol + w / 2.0);
  }

  // Bounds far beyond the page (from a broken scale): the growing stops at
  // the page's size instead of running on through white outside reads.
  {
    MatrixImage white = greyPage(30, 20, 255);
    Decoder d(white, 1 << 30, INT32_MAX);
    d.setOutOfRangeMode(MatrixImage::kWhite);
    double cr = 0, cc = 0;
    int llRow = 0, llCol = 0, w = 0, h = 0;
    ASSERT_EQ(d.narrowWhiteMarkerRCBL(10, 15, cr, cc, llRow, llCol, w, h), 0);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 32);
    FPoint centre;
    bool suspect = false;
    int quality = 0;
    MrkMeasures m;
    EXPECT_EQ(d.locateMarker(FPoint{15, 10}, centre, suspect, quality, m), 0);
  }

  // A square hole of side maxMrkPixRect - 2 in black: the growing ends at the
  // hole from anywhere inside it; the top-origin form converts both ways.
  MatrixImage page = greyPage(60, 50, 0);
  fill(page, 20, 15, 9, 9, 255);  // columns 20..28, y 15..23
  Decoder d(page, 9, 11);
  for (FPoint start : {FPoint{24.5, 19.5}, FPoint{20.2, 15.1}, FPoint{28.9, 23.9}, FPoint{21, 22}}) {
    FPoint centre;
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_EQ(d.narrowWhiteMarkerXYUL(start, centre, x, y, w, h), 0);
    EXPECT_EQ(x, 20) << start.x << "," << start.y;
    EXPECT_EQ(y, 23);
    EXPECT_EQ(w, 9);
    EXPECT_EQ(h, 9);
    EXPECT_DOUBLE_EQ(centre.x, 24.5);
    EXPECT_DOUBLE_EQ(centre.y, 19.5);
  }
}

TEST(M01Marker, LocateCleanHole) {
  TRACE_SCOPE("test");
  // A 9 x 9 hole framed by black: centre, edges and quality of the refined
  // rectangle, not suspect, and the image's out-of-range reaction kept.
  MatrixImage page = greyPage(60, 50, 0);
  fill(page, 20, 15, 9, 9, 255);
  for (int minRect : {7, 8}) {
    Decoder d(page, minRect, 11);
    d.setOutOfRangeMode(MatrixImage::kThrow);
    for (FPoint estimate : {FPoint{24.5, 19.5}, FPoint{22, 17}, FPoint{27.5, 22.5}}) {
      FPoint centre;
      bool suspect = true;
      int quality = 0;
      MrkMeasures m;
      ASSERT_EQ(d.locateMarker(estimate, centre, suspect, quality, m), 0);
      EXPECT_FALSE(suspect);
      EXPECT_GT(quality, 200);
      EXPECT_DOUBLE_EQ(centre.x, 24.5);
      EXPECT_DOUBLE_EQ(centre.y, 19.5);
      ASSERT_EQ(m.measured, 1);
      EXPECT_FLOAT_EQ(m.left, 20);
      EXPECT_FLOAT_EQ(m.right, 29);
      EXPECT_FLOAT_EQ(m.top, 15);
      EXPECT_FLOAT_EQ(m.bottom, 24);
      EXPECT_EQ(m.compressed, 0);
      EXPECT_EQ(d.outOfRangeMode, MatrixImage::kThrow);
    }
  }
}

TEST(M01Marker, RefinementReach) {
  TRACE_SCOPE("test");
  // A 10 x 10 hole with maxMrkPixRect 11: the growing stops at 9 x 9 inside
  // it, so the rectangle over the whole frame (12 x 12) needs three more
  // pixels. minMrkPixRect 8 gives C = 3 and finds it; 7 gives C = 2, which
  // cannot reach it.
  MatrixImage page = greyPage(60, 50, 0);
  fill(page, 20, 15, 10, 10, 255);
  for (int minRect : {7, 8}) {
    SCOPED_TRACE(minRect);
    Decoder d(page, minRect, 11);
    FPoint centre;
    bool suspect = true;
    int quality = 0;
    MrkMeasures m;
    ASSERT_EQ(d.locateMarker(FPoint{20.5, 24.5}, centre, suspect, quality, m), 0);
    const bool whole = m.measured && m.left == 20 && m.right == 30 && m.top == 15 && m.bottom == 25;
    EXPECT_EQ(whole, minRect == 8) << m.left << " " << m.right << " " << m.top << " " << m.bottom;
    if (minRect == 8) {
      EXPECT_DOUBLE_EQ(centre.x, 25);
      EXPECT_DOUBLE_EQ(centre.y, 20);
    }
  }
}

TEST(M01Marker, NarrowingsApartAndCompression) {
  TRACE_SCOPE("test");
  // On a white page the second growing starts from the first one's centre
  // and moves by about half the side: 1 pixel (side 3) is fine, 2 (side 5)
  // suspect, 3 (side 7) and more give quality -256, unmeasured and so not
  // compressed.
  struct Apart {
    int maxRect;
    bool suspect;
    bool rejected;
  };
  for (const Apart& a : {Apart{5, false, false}, Apart{7, true, false}, Apart{9, true, true}, Apart{11, true, true}}) {
    SCOPED_TRACE(a.maxRect);
    MatrixImage page = greyPage(80, 60, 255);
    Decoder d(page, 3, a.maxRect);
    FPoint centre;
    bool suspect = !a.suspect;
    int quality = 0;
    MrkMeasures m;
    ASSERT_EQ(d.locateMarker(FPoint{40, 30}, centre, suspect, quality, m), 0);
    EXPECT_EQ(suspect, a.suspect);
    EXPECT_EQ(quality == -256, a.rejected) << quality;
    if (a.rejected) {
      EXPECT_EQ(m.measured, 0);
      EXPECT_EQ(m.compressed, 0);
    }
  }
  // Holes 9 high: 10 wide is exactly 1 pixel more (not compressed); with a
  // half grey column on its left about 1.5 more (compressed).
  struct Case {
    const char* name;
    bool greyLeft;
    bool compressed;
  };
  for (const Case& c : {Case{"1.0", false, false}, Case{"1.5", true, true}}) {
    SCOPED_TRACE(c.name);
    MatrixImage page = greyPage(60, 50, 0);
    fill(page, 20, 15, 10, 9, 255);
    if (c.greyLeft) fill(page, 19, 15, 1, 9, 128);
    Decoder d(page, 8, 12);
    FPoint centre;
    bool suspect = true;
    int quality = 0;
    MrkMeasures m;
    ASSERT_EQ(d.locateMarker(FPoint{25, 19.5}, centre, suspect, quality, m), 0);
    ASSERT_EQ(m.measured, 1);
    const double wide = m.right - m.left;
    const double high = m.bottom - m.top;
    if (c.greyLeft)
      EXPECT_NEAR(wide - high, 1.5, 0.05);
    else
      EXPECT_DOUBLE_EQ(wide - high, 1.0);
    EXPECT_EQ(m.compressed, c.compressed ? 1 : 0);
  }
}

// ---- steps, radius and layout coordinates ------------------------------------------

TEST(M01Marker, StepsAndRetrySteps) {
  TRACE_SCOPE("test");
  MatrixImage page = greyPage(10, 10, 255);
  Decoder d(page, 7, 9);
  for (double a : {2.0, 4.0, 6.0}) d.rMrkStepA.add(a);
  for (double b : {10.0, 20.0, 30.0}) d.rMrkStepB.add(b);
  const FPoint lr[9] = {{}, {2, 10}, {2, 20}, {2, 30}, {4, 10}, {4, 30}, {6, 10}, {6, 20}, {6, 30}};
  for (int k = 1; k <= 8; ++k) {
    SCOPED_TRACE(k);
    EXPECT_DOUBLE_EQ(d.lrRetryStep(k).x, lr[k].x);
    EXPECT_DOUBLE_EQ(d.lrRetryStep(k).y, lr[k].y);
    EXPECT_DOUBLE_EQ(d.llRetryStep(k).x, -lr[k].y);
    EXPECT_DOUBLE_EQ(d.llRetryStep(k).y, lr[k].x);
    EXPECT_DOUBLE_EQ(d.urRetryStep(k).x, lr[k].y);
    EXPECT_DOUBLE_EQ(d.urRetryStep(k).y, -lr[k].x);
  }

  // Without ul neighbour: the mean step.
  MrkNode lone;
  FPoint s = d.toLRMrk(lone);
  EXPECT_DOUBLE_EQ(s.x, 4);
  EXPECT_DOUBLE_EQ(s.y, 20);
  // With ul U: the lr steps measured at U, U.ll and U.ur whose own ul is
  // located; an unlocated one is left out.
  MrkNode n, u, ull, uur, a, b, c;
  n.ul = &u;
  u.ll = &ull;
  u.ur = &uur;
  u.ul = &a;
  ull.ul = &b;
  uur.ul = &c;
  auto place = [](MrkNode& m, double x, double y, bool located) {
    m.center = FPoint{x, y};
    m.unlocated = located ? 0 : 1;
  };
  place(a, 0, 0, true);
  place(u, 5, 21, true);
  place(b, 100, 0, true);
  place(ull, 107, 19, true);
  place(c, 200, 0, true);
  place(uur, 205, 20, false);
  s = d.toLRMrk(n);
  EXPECT_DOUBLE_EQ(s.x, 6);
  EXPECT_DOUBLE_EQ(s.y, 20);
  // None usable: the mean step again.
  u.unlocated = 1;
  ull.unlocated = 1;
  s = d.toLRMrk(n);
  EXPECT_DOUBLE_EQ(s.x, 4);
  EXPECT_DOUBLE_EQ(s.y, 20);
}

TEST(M01Marker, RadiusAndLayoutCoordinates) {
  TRACE_SCOPE("test");
  MatrixImage page = greyPage(10, 10, 255);
  Decoder d(page, 7, 9);
  EXPECT_EQ(d.calcMrkRadiusPix(), -1);
  EXPECT_STREQ(std::string(traceGetError()).substr(0, 21).c_str(), "mrkRadiusSpt undefine");
  EXPECT_EQ(d.calcMrkRadiusSpt(), -1);  // mrkSizSpt undefined
  d.mrkSizSpt.set(5);
  ASSERT_EQ(d.calcMrkRadiusSpt(), 0);
  EXPECT_TRUE(d.mrkRadiusSpt.defined);
  EXPECT_FLOAT_EQ(d.mrkRadiusSpt.value, 2.0f);
  EXPECT_EQ(d.calcMrkRadiusPix(), -1);
  EXPECT_EQ(std::string(traceGetError()).rfind("rDstSpt undefined", 0), 0u);
  d.rDstSpt.add(3.5);
  d.rDstSpt.add(4.5);
  ASSERT_EQ(d.calcMrkRadiusPix(), 0);
  EXPECT_FLOAT_EQ(d.mrkRadiusPix, 8.0f);

  int r = 0, c = 0;
  d.mrkKSUnitSpt.set(4);
  ASSERT_EQ(d.ulSpt2MrkKS(13, 9, r, c), 0);
  EXPECT_EQ(r, 3);
  EXPECT_EQ(c, 2);
  d.spotShift.set(2);
  EXPECT_EQ(d.ulSpt2MrkKS(13, 9, r, c), -1);
  EXPECT_EQ(std::string(traceGetError()).rfind("spotShift unsupported", 0), 0u);
  d.spotShift.set(0);
  d.mrkKSUnitSpt.set(0);
  EXPECT_EQ(d.ulSpt2MrkKS(13, 9, r, c), -1);  // no division by a zero unit

  ASSERT_EQ(d.mrkKS.setBase(4, 0, 0, 4), 0);
  ASSERT_EQ(d.mrkKS.setOrigin(2, 2), 0);
  FPoint out;
  struct P {
    double x, y, u, v;
  };
  for (const P& p : {P{2, 2, 0, 0}, P{10, 4, 2, 1}, P{4, 0, 1, 0}, P{3.9, 0.1, 0, 0}, P{-0.4, -0.4, -1, -1}}) {
    d.spt2MrkKS(FPoint{p.x, p.y}, out);
    EXPECT_DOUBLE_EQ(out.x, p.u) << p.x << "," << p.y;
    EXPECT_DOUBLE_EQ(out.y, p.v) << p.x << "," << p.y;
  }
}

// ---- building the net --------------------------------------------------------------

TEST(M01Marker, BuildNet) {
  TRACE_SCOPE("test");
  MatrixImage page = greyPage(10, 10, 255);
  {
    Decoder d(page, 7, 9);
    d.mtxHghMrk.set(10);
    EXPECT_EQ(d.buildMarkerNet(), -1);
    EXPECT_EQ(std::string(traceGetError()).rfind("mtxWidMrk undefined", 0), 0u);
    Decoder e(page, 7, 9);
    e.mtxWidMrk.set(10);
    EXPECT_EQ(e.buildMarkerNet(), -1);
    EXPECT_EQ(std::string(traceGetError()).rfind("mtxWidMrk undefined", 0), 0u);
    // No mesh inside: the root gets no lr neighbour.
    Decoder f(page, 7, 9);
    f.mtxWidMrk.set(0);
    f.mtxHghMrk.set(10);
    EXPECT_EQ(f.buildMarkerNet(), -1);
    EXPECT_EQ(std::string(traceGetError()).rfind("uggh", 0), 0u);
    // A net that cannot be on the page is refused before any node is made.
    Decoder g(page, 7, 9);
    g.mtxWidMrk.set(4101);
    g.mtxHghMrk.set(1000000);
    EXPECT_EQ(g.buildMarkerNet(), -1);
    EXPECT_NE(std::string(traceGetError()).find("larger than the page"), std::string::npos);
    EXPECT_LE(g.nodes.size(), 1u);
  }
  struct Size {
    int w, h;
  };
  for (const Size& size : {Size{10, 10}, Size{11, 10}, Size{8, 13}, Size{23, 31}, Size{6, 7}, Size{1, 1}, Size{40, 3}}) {
    SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
    Decoder d(page, 7, 9);
    d.mtxWidMrk.set(size.w);
    d.mtxHghMrk.set(size.h);
    ASSERT_EQ(d.buildMarkerNet(), 0) << traceGetError();
    // The root, then the first mesh (top root, right (0, 0)).
    ASSERT_GE(d.nodes.size(), 4u);
    ASSERT_EQ(d.root, d.nodes[0].get());
    EXPECT_EQ(d.root->col, -1);
    EXPECT_EQ(d.root->row, -3);
    const MrkNode* ul = nodeAt(d, 0, 0);
    ASSERT_NE(ul, nullptr);
    EXPECT_EQ(d.root->lr, ul);
    EXPECT_EQ(d.nodes[3].get(), ul);
    EXPECT_EQ(d.root->ll, d.nodes[1].get());
    EXPECT_EQ(d.nodes[1]->col, -4);
    EXPECT_EQ(d.nodes[2]->col, -3);
    EXPECT_EQ(d.nodes[2]->row, 1);
    // One node per position, on the lattice, linked consistently.
    std::set<std::pair<int, int>> seen;
    for (const auto& n : d.nodes) {
      EXPECT_TRUE(seen.insert({n->col, n->row}).second) << "twice (" << n->col << "," << n->row << ")";
      EXPECT_TRUE(onLattice(n->col, n->row));
      EXPECT_EQ(n->unlocated, 1);
      EXPECT_EQ(n->suspect, 0);
      auto linked = [&](const MrkNode* m, int dc, int dr, MrkNode* MrkNode::*back) {
        if (m == nullptr) return;
        EXPECT_EQ(m->col - n->col, dc);
        EXPECT_EQ(m->row - n->row, dr);
        EXPECT_EQ(m->*back, n.get());
      };
      linked(n->ul, -1, -3, &MrkNode::lr);
      linked(n->ur, 3, -1, &MrkNode::ll);
      linked(n->ll, -3, 1, &MrkNode::ur);
      linked(n->lr, 1, 3, &MrkNode::ul);
    }
    // Every marker position inside is there with all four neighbours.
    for (int row = 0; row < size.h; ++row)
      for (int col = 0; col < size.w; ++col) {
        if (!onLattice(col, row)) continue;
        const MrkNode* n = nodeAt(d, col, row);
        ASSERT_NE(n, nullptr) << col << "," << row;
        EXPECT_TRUE(n->ul && n->ur && n->ll && n->lr) << col << "," << row;
        EXPECT_TRUE(d.inMatrix(n));
      }
    // Border lists by index, in creation order.
    std::vector<MrkNode*> top, bottom, left, right;
    for (const auto& n : d.nodes) {
      if (n.get() == d.root) continue;
      if (n->col == 0) left.push_back(n.get());
      if (n->col == size.w - 1) right.push_back(n.get());
      if (n->row == 0) top.push_back(n.get());
      if (n->row == size.h - 1) bottom.push_back(n.get());
    }
    EXPECT_EQ(d.topNodes, top);
    EXPECT_EQ(d.bottomNodes, bottom);
    EXPECT_EQ(d.leftNodes, left);
    EXPECT_EQ(d.rightNodes, right);
    EXPECT_EQ(d.leftNodes.front(), ul);
    EXPECT_EQ(d.topNodes.front(), ul);
    // Building again starts afresh.
    const size_t count = d.nodes.size();
    ASSERT_EQ(d.buildMarkerNet(), 0);
    EXPECT_EQ(d.nodes.size(), count);
    EXPECT_EQ(d.topNodes.size(), top.size());
  }
}

// ---- walking the net ---------------------------------------------------------------

namespace {
// The page transform of a degraded copy: turned by angle degrees about the
// page centre and scaled, onto a page of size (w2, h2).
struct PageMap {
  double angle = 0, scale = 1;
  int w = 0, h = 0, w2 = 0, h2 = 0;
  FPoint operator()(const FPoint& p) const {
    if (angle == 0 && scale == 1 && w == w2 && h == h2) return p;
    const double a = angle * M_PI / 180;
    const double dx = p.x - w / 2.0;
    const double dy = p.y - h / 2.0;
    return FPoint{(std::cos(a) * dx - std::sin(a) * dy) * scale + w2 / 2.0,
                  (std::sin(a) * dx + std::cos(a) * dy) * scale + h2 / 2.0};
  }
};

// A rendered code on a grey page, with what the earlier stages would have
// measured set from the rendering: upper-left marker, meta-mesh markers,
// size of the net, scale and hole bounds.
void setUpFromRendering(DMatrixCodeWMM& d, const RenderedCode& code, const RenderParams& p, int x0, int y0,
                        const PageMap& map) {
  d.ulMrkCenter = map(markerCentre(code, x0, y0, 0, 0));
  d.metaMesh[0] = map(markerCentre(code, x0, y0, 1, 3));
  d.metaMesh[1] = map(markerCentre(code, x0, y0, 2, 6));
  d.metaMesh[2] = map(markerCentre(code, x0, y0, 5, 5));
  d.metaMesh[3] = map(markerCentre(code, x0, y0, 4, 2));
  d.mtxWidMrk.set(code.widthUnits);
  d.mtxHghMrk.set(code.markerRows);
  d.mrkSizSpt.set(p.markerSize);
  d.dstSpt.set(p.spotSize + p.spotGap);
  d.spotSize.set(p.spotSize);
  d.rDstSpt.add((p.spotSize + p.spotGap) * map.scale);
}

// The largest distance of a located inside marker from its rendered centre;
// -1 when one is not located.
double worstMarker(const DMatrixCode& d, const RenderedCode& code, int x0, int y0, const PageMap& map, int& count,
                   std::string& where) {
  double worst = 0;
  count = 0;
  for (const auto& n : d.nodes) {
    if (!d.inMatrix(n.get())) continue;
    if (n->unlocated) return -1;
    ++count;
    const FPoint e = map(markerCentre(code, x0, y0, n->col, n->row));
    const double dist = std::hypot(n->center.x - e.x, n->center.y - e.y);
    if (dist > worst) {
      worst = dist;
      std::ostringstream s;
      s << "(" << n->col << "," << n->row << ") at (" << n->center.x << "," << n->center.y << ") rendered (" << e.x
        << "," << e.y << ")" << (n->suspect ? " suspect" : "");
      where = s.str();
    }
  }
  return worst;
}
}  // namespace

TEST(M01Marker, WalkOnRenderedPages) {
  const ByteVec payload = randomBytes(400, 25);
  struct Case {
    const char* name;
    int markerSize, spotSize, spotGap;
    std::string options;  // ImageMagick; empty for the clean page
    double angle;
    double tolerance;
  };
  const Case cases[] = {
      {"clean 4/3/1", 4, 3, 1, "", 0, 0.25},
      {"clean 5/2/1", 5, 2, 1, "", 0, 0.25},
      {"clean 8/2/2", 8, 2, 2, "", 0, 0.25},
      {"blur 0.7", 4, 3, 1, "-blur 0x0.7", 0, 0.25},
      {"rotate 1 and blur 0.7", 4, 3, 1, "-rotate 1 -blur 0x0.7", 1, 0.75},
      {"rotate -2", 4, 3, 1, "-rotate -2", -2, 0.75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderParams p;
    p.markerSize = c.markerSize;
    p.spotSize = c.spotSize;
    p.spotGap = c.spotGap;
    p.redundancy = 20;
    RenderedCode code;
    ASSERT_TRUE(renderM01(payload, p, code));
    const int x0 = 40, y0 = 50;
    const int W = code.page.width + 80, H = code.page.height + 100;
    const MatrixImage clean = codeOnPage(code, W, H, x0, y0);
    PageMap map;
    map.w = map.w2 = W;
    map.h = map.h2 = H;
    MatrixImage degraded;
    if (!c.options.empty()) {
      ASSERT_TRUE(degrade(clean, c.options, degraded, "walk"));
      map.angle = c.angle;
      map.w2 = degraded.width;
      map.h2 = degraded.height;
    }
    const MatrixImage& page = c.options.empty() ? clean : degraded;
    TRACE_SCOPE("test");
    DMatrixCodeWMM d(page);
    d.setOutOfRangeMode(MatrixImage::kThrow);
    setUpFromRendering(d, code, p, x0, y0, map);
    ASSERT_EQ(d.buildMarkerNet(), 0) << traceGetError();
    ASSERT_EQ(d.calcMrkPixRectWithMetaInfo(), 0) << traceGetError();
    ASSERT_EQ(d.locateMarkerCenters(), 0) << traceGetError();
    EXPECT_EQ(d.outOfRangeMode, MatrixImage::kThrow);
    int count = 0;
    std::string where;
    const double worst = worstMarker(d, code, x0, y0, map, count, where);
    EXPECT_GE(worst, 0) << "a marker inside was not located";
    EXPECT_LE(worst, c.tolerance) << where;
    int expected = 0;
    for (int row = 0; row < code.markerRows; ++row)
      for (int col = 0; col < code.widthUnits; ++col) expected += onLattice(col, row) ? 1 : 0;
    EXPECT_EQ(count, expected);
    // The root is placed from the upper-left marker and the seeded steps.
    EXPECT_NEAR(d.root->center.x, d.ulMrkCenter.x - d.rMrkStepA.mean(), 1.5 * p.markerSize * (p.spotSize + p.spotGap));
    EXPECT_FALSE(d.root->unlocated);
    // Steps: five seeded, one per accepted marker.
    EXPECT_EQ(d.rMrkStepA.count, 5 + d.rMrkQual.count);
    const FPoint o = map(markerCentre(code, x0, y0, 0, 0));
    const FPoint lr = map(markerCentre(code, x0, y0, 1, 3));
    EXPECT_NEAR(d.rMrkStepA.mean(), lr.x - o.x, 0.5);
    EXPECT_NEAR(d.rMrkStepB.mean(), lr.y - o.y, 0.5);
  }
}

namespace {
// Answers every estimate as the centre, with a quality from a script by
// call number (1 from the first call; 100 where the script has none).
class ScriptedLocator : public DMatrixCodeWMM {
 public:
  explicit ScriptedLocator(const MatrixImage& page) : MatrixImage(page), DMatrixCodeWMM(page) {}
  int locateMarker(const FPoint& estimate, FPoint& center, bool& suspect, int& quality, MrkMeasures& m) override {
    ++calls;
    estimates.push_back(estimate);
    center = estimate;
    auto moved = offsets.find(calls);
    if (moved != offsets.end()) center = FPoint{estimate.x + moved->second.x, estimate.y + moved->second.y};
    suspect = suspectCalls.count(calls) > 0;
    auto it = qualities.find(calls);
    quality = it != qualities.end() ? it->second : 100;
    m = MrkMeasures();
    m.measured = 1;
    return 0;
  }
  int calls = 0;
  std::vector<FPoint> estimates;
  std::map<int, int> qualities;
  std::set<int> suspectCalls;
  std::map<int, FPoint> offsets;  // centre = estimate + offset
};

// A net of 12 x 12 units with steps (10, 30): the marker at (col, row) is
// at (100 + 10 col, 100 + 10 row).
void setUpGrid(ScriptedLocator& d) {
  d.ulMrkCenter = FPoint{100, 100};
  d.metaMesh[0] = FPoint{110, 130};
  d.metaMesh[1] = FPoint{120, 160};
  d.metaMesh[2] = FPoint{150, 150};
  d.metaMesh[3] = FPoint{140, 120};
  d.mtxWidMrk.set(12);
  d.mtxHghMrk.set(12);
}

int insideMarkers(int w, int h) {
  int n = 0;
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col) n += onLattice(col, row) ? 1 : 0;
  return n;
}
}  // namespace

TEST(M01Marker, WalkOrderAndQualityRule) {
  TRACE_SCOPE("test");
  MatrixImage page = greyPage(400, 400, 255);
  // Every marker found where predicted: one call per inside marker (the
  // upper-left one too, as the ll neighbour of the root is outside), none
  // for the root or outside positions; all accepted.
  {
    ScriptedLocator d(page);
    setUpGrid(d);
    ASSERT_EQ(d.buildMarkerNet(), 0);
    ASSERT_EQ(d.locateMarkerCenters(), 0) << traceGetError();
    EXPECT_EQ(d.root->center.x, 90);
    EXPECT_EQ(d.root->center.y, 70);
    EXPECT_EQ(d.calls, insideMarkers(12, 12));
    for (const FPoint& e : d.estimates) EXPECT_FALSE(e.x == 90 && e.y == 70);
    EXPECT_EQ(d.estimates.front().x, 100);  // (0, 0) first, as the root's lr
    EXPECT_EQ(d.estimates.front().y, 100);
    EXPECT_EQ(d.rMrkQual.count, d.calls);
    for (const auto& n : d.nodes) {
      EXPECT_FALSE(n->unlocated);
      EXPECT_FALSE(n->suspect);
      EXPECT_DOUBLE_EQ(n->center.x, 100 + 10 * n->col) << n->col << "," << n->row;
      EXPECT_DOUBLE_EQ(n->center.y, 100 + 10 * n->row) << n->col << "," << n->row;
      EXPECT_EQ(n->measures.measured, d.inMatrix(n.get()) ? 1 : 0);
    }
  }
  // A quality far off: accepted while there are at most ten qualities,
  // suspect with eleven; a suspect marker is searched again eight times,
  // keeps the best retry, and feeds no statistics.
  struct Case {
    const char* name;
    int call;
    int quality;
    bool locatorSuspect;
    bool judged;
  };
  const Case cases[] = {
      {"2nd call, low", 2, 10, false, false},
      {"11th call, low", 11, 10, false, false},
      {"12th call, low", 12, 10, false, true},
      {"12th call, high", 12, 1000, false, true},
      {"3rd call, flagged by the locator", 3, 100, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedLocator d(page);
    setUpGrid(d);
    d.qualities[c.call] = c.quality;
    if (c.locatorSuspect) d.suspectCalls.insert(c.call);
    // Retries answer higher, the last one highest.
    if (c.judged)
      for (int k = 1; k <= 8; ++k) d.qualities[c.call + k] = c.quality + (k == 8 ? 50 : 1);
    ASSERT_EQ(d.buildMarkerNet(), 0);
    ASSERT_EQ(d.locateMarkerCenters(), 0) << traceGetError();
    const int inside = insideMarkers(12, 12);
    std::vector<const MrkNode*> suspects;
    for (const auto& n : d.nodes)
      if (n->suspect) suspects.push_back(n.get());
    if (!c.judged) {
      EXPECT_EQ(d.calls, inside);
      EXPECT_TRUE(suspects.empty());
      EXPECT_EQ(d.rMrkQual.count, inside);
      EXPECT_EQ(d.rMrkStepA.count, 5 + inside);
      continue;
    }
    EXPECT_EQ(d.calls, inside + 8);
    ASSERT_EQ(suspects.size(), 1u);
    EXPECT_EQ(d.rMrkQual.count, inside - 1);
    EXPECT_EQ(d.rMrkStepA.count, 5 + inside - 1);
    EXPECT_EQ(d.rMrkStepB.count, 5 + inside - 1);
    EXPECT_LT(d.rMrkQual.max, 101);  // neither the judged quality nor a retry's
    // The suspect marker sits where the best (last) retry was aimed.
    const FPoint best = d.estimates[static_cast<size_t>(c.call + 8 - 1)];
    EXPECT_DOUBLE_EQ(suspects[0]->center.x, best.x);
    EXPECT_DOUBLE_EQ(suspects[0]->center.y, best.y);
  }
}

TEST(M01Marker, NeighboursOfSuspectMarkers) {
  // The best retry of a suspect marker lies 3 pixels off. Its neighbours
  // are taken from a clean neighbour where one is inside: inside the net
  // nothing inherits the error; at the top border (no ul neighbour inside)
  // the ur neighbour is located from the suspect marker and inherits it.
  TRACE_SCOPE("test");
  MatrixImage page = greyPage(400, 400, 255);
  struct Case {
    const char* name;
    int call;
    int col, row;  // the suspect marker
    bool inherited;
  };
  for (const Case& c : {Case{"inside", 12, 6, 8, false}, Case{"top border", 3, 4, 2, true}}) {
    SCOPED_TRACE(c.name);
    ScriptedLocator d(page);
    setUpGrid(d);
    d.suspectCalls.insert(c.call);
    d.qualities[c.call + 8] = 150;
    d.offsets[c.call + 8] = FPoint{3, 3};
    ASSERT_EQ(d.buildMarkerNet(), 0);
    ASSERT_EQ(d.locateMarkerCenters(), 0) << traceGetError();
    const MrkNode* s = nodeAt(d, c.col, c.row);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->suspect, 1);
    EXPECT_DOUBLE_EQ(s->center.x, 100 + 10 * c.col + 3);
    // (The lr estimate of later markers averages measured steps, the
    // suspect marker's among them, so only its direct neighbours are looked at.)
    auto onGrid = [](const MrkNode* n) { return n->center.x == 100 + 10 * n->col && n->center.y == 100 + 10 * n->row; };
    if (!c.inherited) {
      EXPECT_TRUE(onGrid(s->ll));
      EXPECT_TRUE(onGrid(s->ur));
      EXPECT_TRUE(onGrid(s->lr));
    } else {
      EXPECT_TRUE(onGrid(s->ll));  // located before it
      EXPECT_DOUBLE_EQ(s->ur->center.x, s->center.x + 30);
      EXPECT_DOUBLE_EQ(s->ur->center.y, s->center.y - 10);
    }
  }
}

TEST(M01Marker, MarkersOffThePage) {
  // A code whose net is taken as wider than the page: the markers beyond
  // the page's edge are read outside the image, which ends the walk with
  // the tag that makes the code incomplete.
  const ByteVec payload = randomBytes(200, 3);
  RenderParams p;
  p.markerSize = 4;
  p.spotSize = 3;
  p.spotGap = 1;
  p.quietZone = 2;
  RenderedCode code;
  ASSERT_TRUE(renderM01(payload, p, code));
  MatrixImage page = codeOnPage(code, code.page.width, code.page.height, 0, 0);
  TRACE_SCOPE("test");
  // With and without the marker picture, which must not change the outcome.
  for (bool picture : {false, true}) {
    SCOPED_TRACE(picture ? "picture" : "no picture");
    DMatrixCodeWMM d(page);
    if (picture) {
      d.diagSwitches = kDiagMarker;
      ASSERT_EQ(d.initTraceMrkScan(), 0);
    }
    d.setOutOfRangeMode(MatrixImage::kThrow);
    PageMap same;
    same.w = same.w2 = page.width;
    same.h = same.h2 = page.height;
    setUpFromRendering(d, code, p, 0, 0, same);
    d.mtxWidMrk.set(code.widthUnits + 3);
    ASSERT_EQ(d.buildMarkerNet(), 0);
    ASSERT_EQ(d.calcMrkPixRectWithMetaInfo(), 0);
    traceClearError();
    EXPECT_EQ(d.locateMarkerCenters(), -1);
    EXPECT_TRUE(traceHasErrorTag("MatrixIncomplete"));
    EXPECT_EQ(std::string(traceGetError()).rfind("out-of-range", 0), 0u) << traceGetError();
    EXPECT_EQ(d.outOfRangeMode, MatrixImage::kThrow);
    // The markers of the code itself were found before the walk left the page.
    int located = 0;
    for (const auto& n : d.nodes)
      if (n->col < code.widthUnits && d.inMatrix(n.get()) && !n->unlocated) ++located;
    EXPECT_GT(located, 1);
  }
}

namespace {
struct Reading {
  bool metaInfo = false;
  bool net = false;
  int candidates = 0;
  std::string error;
  double worst = -1;
  std::string where;
  int markers = 0;
  int mtxWidMrk = 0, nDataBytes = 0, redundancy = 0, spotSize = 0, dstSpt = 0;
};

// The fuzzy reader's steps for each candidate corner up to the meta-info,
// with the meta meshes located by the marker locator, the meta spots read
// as dark or light at their centres; then, for the first candidate that
// reads it, the marker net walked on the page.
Reading readUpToMarkerNet(const MatrixImage& page, const RenderedCode& code, int x0, int y0, const PageMap& map) {
  TRACE_SCOPE("test");
  Reading f;
  forEachCandidate(page, 12, [&](int row, int col) {
    ++f.candidates;
    DMatrixCodeWMM d(page);
    d.setOutOfRangeMode(MatrixImage::kThrow);
    try {
      UpperLeftMarker m;
      if (!scaleAtCorner(d, row, col, m) || (!metaInfoAtPixels(d, m, 1) && !secondAttempt(d, row, col, m, 1))) {
        f.error = traceGetError();
        return false;
      }
      f.metaInfo = true;
      f.mtxWidMrk = d.mtxWidMrk.value;
      f.nDataBytes = d.nDataBytes.value;
      f.redundancy = d.redundancy.value;
      f.spotSize = d.spotSize.value;
      f.dstSpt = d.dstSpt.value;
      if (d.completeSpotMatrix() != 0 || d.buildMarkerNet() != 0 || d.calcMrkPixRectWithMetaInfo() != 0 ||
          d.locateMarkerCenters() != 0) {
        f.error = traceGetError();
        return true;
      }
      f.net = true;
      f.worst = worstMarker(d, code, x0, y0, map, f.markers, f.where);
      return true;
    } catch (const OutOfRangeException&) {
      f.error = traceGetError();
    }
    return false;
  });
  return f;
}
}  // namespace

TEST(M01Marker, MetaInfoAndNetOnDegradedPages) {
  const ByteVec payload = randomBytes(300, 11);
  RenderParams p;
  p.markerSize = 4;
  p.spotSize = 3;
  p.spotGap = 1;
  p.redundancy = 40;
  RenderedCode code;
  ASSERT_TRUE(renderM01(payload, p, code));
  const int W = 700, H = 900;
  const int x0 = 250, y0 = 300;
  const MatrixImage clean = codeOnPage(code, W, H, x0, y0);
  struct Case {
    const char* name;
    std::string options;
    double angle, scale;
    bool metaInfo;
  };
  // rot+3 and res90: the isolated-spot search measures a wrong spacing, the
  // meta-info fails to correct, and the grid search's second attempt reads it.
  const Case cases[] = {
      {"clean", "", 0, 1, true},
      {"rot+1", "-rotate 1", 1, 1, true},
      {"rot-1", "-rotate -1", -1, 1, true},
      {"rot+3", "-rotate 3", 3, 1, true},
      {"rot-3", "-rotate -3", -3, 1, true},
      {"res90", "-resize 90%", 0, 0.9, true},
      {"blur12", "-blur 0x1.2", 0, 1, true},
  };
  int expectedMarkers = 0;
  for (int row = 0; row < code.markerRows; ++row)
    for (int col = 0; col < code.widthUnits; ++col) expectedMarkers += onLattice(col, row) ? 1 : 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MatrixImage degraded;
    PageMap map;
    map.w = map.w2 = W;
    map.h = map.h2 = H;
    if (!c.options.empty()) {
      ASSERT_TRUE(degrade(clean, c.options, degraded, c.name));
      map.angle = c.angle;
      map.scale = c.scale;
      map.w2 = degraded.width;
      map.h2 = degraded.height;
    }
    const MatrixImage& page = c.options.empty() ? clean : degraded;
    const Reading f = readUpToMarkerNet(page, code, x0, y0, map);
    if (c.metaInfo) {
      ASSERT_TRUE(f.metaInfo) << f.error << " after " << f.candidates << " candidates";
    }
    if (!f.metaInfo) continue;
    // Never a wrong meta-info; the net from it within a fraction of a pixel.
    EXPECT_EQ(f.mtxWidMrk, code.widthUnits);
    EXPECT_EQ(f.nDataBytes, 300);
    EXPECT_EQ(f.redundancy, 40);
    EXPECT_EQ(f.spotSize, p.spotSize);
    EXPECT_EQ(f.dstSpt, p.spotSize + p.spotGap);
    ASSERT_TRUE(f.net) << f.error;
    EXPECT_EQ(f.markers, expectedMarkers);
    EXPECT_GE(f.worst, 0);
    EXPECT_LE(f.worst, 0.5) << f.where;
  }
}

TEST(M01Marker, TracedWalkWithMarkerPicture) {
  // Everything traced and the marker picture on: the same markers, the
  // trace lines of the net and the locator, and the picture saved.
  const ByteVec payload = randomBytes(60, 9);
  RenderParams p;
  p.markerSize = 5;
  p.spotSize = 2;
  p.spotGap = 1;
  RenderedCode code;
  ASSERT_TRUE(renderM01(payload, p, code));
  const MatrixImage page = codeOnPage(code, code.page.width + 20, code.page.height + 20, 10, 10);
  PageMap same;
  same.w = same.w2 = page.width;
  same.h = same.h2 = page.height;
  auto walk = [&](DMatrixCodeWMM& d) {
    d.setOutOfRangeMode(MatrixImage::kThrow);
    setUpFromRendering(d, code, p, 10, 10, same);
    return d.buildMarkerNet() == 0 && d.calcMrkPixRectWithMetaInfo() == 0 && d.locateMarkerCenters() == 0;
  };
  std::vector<FPoint> plainCentres;
  {
    TRACE_SCOPE("test");
    DMatrixCodeWMM plain(page);
    ASSERT_TRUE(walk(plain)) << traceGetError();
    for (const auto& n : plain.nodes) plainCentres.push_back(n->center);
  }
  TempDir pictures("m01-marker");
  ASSERT_FALSE(pictures.path.empty());
  const std::string dir = pictures.path;
  FILE* log = std::tmpfile();
  ASSERT_NE(log, nullptr);
  traceSetStream(log);
  traceSetOptions("marker");  // the picture's keyword
  traceSetMode(kTraceAll);
  bool ok = false;
  std::vector<FPoint> tracedCentres;
  {
    TRACE_SCOPE("test");
    DMatrixCodeWMM d(page);
    d.diagSwitches = kDiagMarker;
    d.diagDir = dir;
    ok = d.initTraceMrkScan() == 0 && walk(d);
    for (const auto& n : d.nodes) tracedCentres.push_back(n->center);
  }
  traceSetMode(kTraceOff);
  traceSetOptions("-all");
  traceSetStream(stderr);
  ASSERT_TRUE(ok);
  ASSERT_EQ(tracedCentres.size(), plainCentres.size());
  for (size_t i = 0; i < plainCentres.size(); ++i) {
    EXPECT_EQ(tracedCentres[i].x, plainCentres[i].x);
    EXPECT_EQ(tracedCentres[i].y, plainCentres[i].y);
  }
  std::rewind(log);
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, log)) > 0;) text.append(buffer, n);
  std::fclose(log);
  for (const char* line : {"built (-1,-3), ul(nil), ll(-4,-2), ur(nil), lr(0,0)", "mrk->idx(-1,-3)", "mesh[0](-1,-3)",
                           ", minMrkPixRect=", "narrowed(", "gvd=", "best(", "suspect=false, stauch=false"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  struct stat st;
  EXPECT_EQ(stat((dir + "/tr_mrkcnt.bmp").c_str(), &st), 0);
}
