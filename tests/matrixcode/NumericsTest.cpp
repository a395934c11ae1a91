// The reader's numerics as tables of cases: lines and frames, matrices and
// least squares (against numpy), the bilinear fit, the grey threshold
// (against a direct computation), normal distributions and sub-pixel grey
// means.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <random>
#include <sstream>

#include "core/Trace.h"
#include "matrixcode/Geometry.h"
#include "matrixcode/GreyMean.h"
#include "matrixcode/M01Fixtures.h"
#include "matrixcode/NumericsGauss.h"
#include "matrixcode/NumericsMatrix.h"
#include "matrixcode/NumericsThreshold.h"

using namespace m01test;

namespace {
std::string errorText() { return traceGetError(); }
bool errorStartsWith(const char* text) { return errorText().rfind(text, 0) == 0; }
}  // namespace

// The lines are endless, not segments: x = 3 through (3,0) and (3,5) meets y = 2x at (3,6),
// outside both pairs of points. Where there is no single crossing, reason 1 stands for parallel
// lines apart and reason 2 for the same line given twice.
TEST(Gerade, Intersections) {
  TRACE_SCOPE("test");
  struct Case {
    double a[4], b[4];
    int none, reason;
    double x, y;
  } cases[] = {
      {{0, 0, 1, 1}, {0, 2, 2, 0}, 0, 0, 1, 1},
      {{3, 0, 3, 5}, {3, 1, 3, 7}, 1, 2, 0, 0},
      {{3, 0, 3, 5}, {4, 1, 4, 7}, 1, 1, 0, 0},
      {{0, 0, 1, 1}, {0, 1, 1, 2}, 1, 1, 0, 0},
      {{0, 0, 1, 1}, {2, 2, 3, 3}, 1, 2, 0, 0},
      {{3, 0, 3, 5}, {0, 0, 1, 2}, 0, 0, 3, 6},
      {{0, 1, 4, 1}, {2, -5, 2, 9}, 0, 0, 2, 1},
  };
  for (const Case& c : cases) {
    Gerade l1(c.a[0], c.a[1], c.a[2], c.a[3]);
    Gerade l2(c.b[0], c.b[1], c.b[2], c.b[3]);
    FPoint s;
    // Both outputs start at 9, a value no case expects, so intersect has to write them even when
    // the lines do cross.
    unsigned char none = 9;
    int reason = 9;
    EXPECT_EQ(l1.intersect(l2, s, none, reason), 0);
    EXPECT_EQ(none, c.none) << l1.toText();
    EXPECT_EQ(reason, c.reason);
    FPoint t;
    traceClearError();
    // The short overload folds both reasons into one failure: -1 with a text starting "parallel",
    // also for identical lines.
    int rc = l1.intersect(l2, t);
    if (c.none) {
      EXPECT_EQ(rc, -1);
      EXPECT_TRUE(errorStartsWith("parallel")) << errorText();
    } else {
      EXPECT_EQ(rc, 0);
      EXPECT_NEAR(t.x, c.x, 1e-9);
      EXPECT_NEAR(t.y, c.y, 1e-9);
    }
  }
  EXPECT_STREQ(Gerade(0, 0, 10, 5).toText(), "<-((0,0),(10,5))->");
  // toText cuts coordinates towards zero instead of rounding: -1.7 becomes -1, 2.9 becomes 2 and
  // -0.5 becomes 0.
  EXPECT_STREQ(Gerade(-1.7, 2.9, 3.2, -0.5).toText(), "<-((-1,2),(3,0))->");
  Gerade line(0, 0, 10, 5);
  // At x = 4 the line passes through y = 2. A point 2e-5 above is off the line and one 5e-6 above
  // is on it, which pins the tolerance between the two.
  EXPECT_FALSE(line.contains(FPoint{4, 2 + 2e-5}));
  EXPECT_TRUE(line.contains(FPoint{4, 2 + 5e-6}));
  EXPECT_TRUE(Gerade(3, 0, 3, 1).contains(FPoint{3, 100}));
}

TEST(CoordinateSystem2D, BaseOriginAndLocal) {
  TRACE_SCOPE("test");
  CoordinateSystem2D cs;
  ASSERT_EQ(cs.setBase(2, 0, 0, 4), 0);
  cs.setOrigin(10, 10);
  double u = 0;
  double v = 0;
  // Seen from the origin (10,10) the point is (2,4), which is once e1 = (2,0) plus once e2 =
  // (0,4).
  cs.toLocal(12, 14, u, v);
  EXPECT_DOUBLE_EQ(u, 1.0);
  EXPECT_DOUBLE_EQ(v, 1.0);
  // Tilted: e1 = (3, -1), e2 = (1, 3).
  ASSERT_EQ(cs.setBase(3, -1, 1, 3), 0);
  cs.setOrigin(1, 1);
  // The point is built as origin + 0.25 * e1 + 0.5 * e2, so those two factors must come back.
  cs.toLocal(1 + 3 * 0.25 + 0.5, 1 - 0.25 + 1.5, u, v);
  EXPECT_NEAR(u, 0.25, 1e-6);
  EXPECT_NEAR(v, 0.5, 1e-6);
  // Single precision: the answer carries float rounding.
  EXPECT_EQ(u, static_cast<double>(static_cast<float>(u)));
  traceClearError();
  // (2,4) is twice (1,2), so the determinant is 0 and no local coordinates exist. A refused base
  // must leave the earlier one in force.
  EXPECT_EQ(cs.setBase(1, 2, 2, 4), -1);
  EXPECT_TRUE(errorStartsWith("e1, e2 linear dependent"));
  EXPECT_FLOAT_EQ(cs.base[0][0], 3.0f);  // kept
}

// The matrix {0,1,1,0} is regular but has zeros on its diagonal, so elimination that takes its
// pivots in place would divide by zero. The 3 x 3 case ending in 10 has determinant -3; with 9
// there it would be singular.
TEST(Matrix, InversionCases) {
  TRACE_SCOPE("test");
  struct Case {
    int n;
    std::vector<double> values;
    bool singular;
  } cases[] = {
      {2, {0, 1, 1, 0}, false},
      {2, {1, 2, 2, 4}, true},
      {3, {2, -1, 0, -1, 2, -1, 0, -1, 2}, false},
      {3, {1, 2, 3, 4, 5, 6, 7, 8, 10}, false},
      {1, {0}, true},
      {1, {4}, false},
  };
  for (const Case& c : cases) {
    Matrix m(c.n, c.n);
    for (int i = 0; i < c.n; ++i)
      for (int j = 0; j < c.n; ++j) m(i, j) = c.values[static_cast<size_t>(i * c.n + j)];
    Matrix inv;
    // The flag starts at the opposite of the expected answer, so invert must set it in both
    // directions. A singular matrix is no failure of the call: the return value stays 0 and only
    // the flag tells.
    bool singular = !c.singular;
    ASSERT_EQ(invert(m, inv, singular), 0);
    EXPECT_EQ(singular, c.singular);
    if (singular) continue;
    Matrix product;
    ASSERT_EQ(multiply(m, inv, product), 0);
    for (int i = 0; i < c.n; ++i)
      for (int j = 0; j < c.n; ++j) EXPECT_NEAR(product(i, j), i == j ? 1.0 : 0.0, 1e-12);
  }
  // The overload without a result matrix inverts in place. Exchanging two rows is its own inverse,
  // so the same entries must come back. The entries not assigned here count on a new Matrix
  // holding zeros.
  Matrix swap(2, 2);
  swap(0, 1) = 1;
  swap(1, 0) = 1;
  bool singular = true;
  ASSERT_EQ(invert(swap, singular), 0);
  EXPECT_FALSE(singular);
  EXPECT_EQ(swap(0, 0), 0.0);
  EXPECT_EQ(swap(0, 1), 1.0);
  EXPECT_EQ(swap(1, 0), 1.0);
  // Handles share bodies; resize keeps the overlap.
  Matrix a(2, 2);
  // Writing through b shows up in a because both handles use one body. The resize then gives a a
  // body of its own, with the overlapping entry 7 carried over.
  a(1, 1) = 5;
  Matrix b = a;
  b(0, 0) = 7;
  EXPECT_EQ(a(0, 0), 7.0);
  a.resize(3, 1);
  EXPECT_EQ(a(0, 0), 7.0);
  EXPECT_FALSE(a.sharesBodyWith(b));
  // Size mismatches.
  Matrix x(3, 2);
  Matrix y(2, 2);
  Matrix z;
  traceClearError();
  EXPECT_EQ(multiply(x, y, z), -1);
  EXPECT_TRUE(errorStartsWith("a.width()(3)!=b.height()(2)")) << errorText();
  Vector out = {1, 2, 3, 4, 5};
  traceClearError();
  // Three columns meet a vector of two entries. The failed call still changes its output: out
  // shrinks from 5 entries to 2, the height of x.
  EXPECT_EQ(multiply(x, Vector{1, 2}, out), -1);
  EXPECT_TRUE(errorStartsWith("dimension mismatch"));
  EXPECT_EQ(out.size(), 2u);
}

TEST(Matrix, LeastSquaresAgainstNumpy) {
  TRACE_SCOPE("test");
  auto lines = fixtureLines("lstsq.txt");
  ASSERT_EQ(lines.size(), 5u) << "fixture script failed";
  // A fixture line holds the row and column counts, then X row by row, the right-hand side y, and
  // the expected coefficients.
  for (const std::string& line : lines) {
    std::istringstream in(line);
    int rows = 0;
    int cols = 0;
    in >> rows >> cols;
    Matrix X(cols, rows);
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < cols; ++j) in >> X(i, j);
    Vector y(static_cast<size_t>(rows));
    for (double& v : y) in >> v;
    Vector want(static_cast<size_t>(cols));
    for (double& v : want) in >> v;
    Vector b;
    ASSERT_EQ(lsqEstimate(X, y, b), 0);
    ASSERT_EQ(b.size(), want.size());
    // The allowance grows with the expected coefficient, so large values are compared relatively,
    // and it stays at 1e-9 when the coefficient is 0.
    for (size_t i = 0; i < b.size(); ++i) EXPECT_NEAR(b[i], want[i], 1e-9 * (1 + std::fabs(want[i]))) << rows << "x" << cols;
  }
  // With a single column of ones the least-squares answer is the mean of the right-hand side, (1 +
  // 2 + 3) / 3 = 2.
  Matrix ones(1, 3);
  for (int i = 0; i < 3; ++i) ones(i, 0) = 1;
  Vector b;
  ASSERT_EQ(lsqEstimate(ones, Vector{1, 2, 3}, b), 0);
  EXPECT_NEAR(b.at(0), 2.0, 1e-12);
  // The second column is twice the first, so infinitely many coefficients fit equally well and the
  // estimate must be refused.
  Matrix dependent(2, 3);
  for (int i = 0; i < 3; ++i) {
    dependent(i, 0) = i;
    dependent(i, 1) = 2 * i;
  }
  traceClearError();
  EXPECT_EQ(lsqEstimate(dependent, Vector{1, 2, 3}, b), -1);
  EXPECT_TRUE(errorStartsWith("X singulaer"));
}

TEST(Matrix, TextsAreCut) {
  // 1600 entries of nine characters each would need 14400 characters; the text is held to 2047 and
  // its end marked with dots.
  Matrix big(40, 40);
  const std::string text = matrixToString(big);
  EXPECT_LE(text.size(), 2047u);
  EXPECT_EQ(text.substr(text.size() - 3), "...");
  Matrix small(2, 1);
  small(0, 0) = 1.5;
  EXPECT_STREQ(matrixToString(small), "1.500000 0.000000 \n");
  EXPECT_STREQ(vectorToString(Vector{1, -2}), "1.000000\n-2.000000\n");
}

// Each target coordinate has four coefficients, for 1, x1, x2 and x1*x2. Four corners in general
// position therefore determine them exactly, and the fit must hit the corners without residue.
TEST(BilinearTransformation, FitsTheFourCornersExactly) {
  TRACE_SCOPE("test");
  struct Corner {
    double x1, x2, y1, y2;
  };
  const std::vector<std::vector<Corner>> cases = {
      {{0, 0, 10, 20}, {1, 0, 12, 20}, {0, 1, 10, 25}, {1, 1, 12, 25}},
      {{0, 0, 100.5, 200.25}, {40, 0, 340.75, 190.5}, {0, 30, 95.125, 420.0}, {40, 30, 352.0, 433.875}},
      {{-3, 2, 1, 1}, {5, 1, -7, 2}, {4, 9, 3, -3}, {-2, 7, 11, 8}},
  };
  for (const auto& corners : cases) {
    BilinearTransformation t;
    for (const Corner& c : corners) t.addTiePoint(c.x1, c.x2, c.y1, c.y2);
    ASSERT_EQ(t.lsqEstimate(), 0);
    for (const Corner& c : corners) {
      double y1 = 0;
      double y2 = 0;
      t.transform(c.x1, c.x2, y1, y2);
      EXPECT_NEAR(y1, c.y1, 1e-9);
      EXPECT_NEAR(y2, c.y2, 1e-9);
    }
  }
  BilinearTransformation t;
  for (const Corner& c : cases[0]) t.addTiePoint(c.x1, c.x2, c.y1, c.y2);
  t.addTiePoint(0, 0, 99, 99);  // a second target for a known source is dropped
  ASSERT_EQ(t.lsqEstimate(), 0);
  // Had the extra point (99,99) entered the fit, the constants 10 and 20 would have moved.
  EXPECT_STREQ(t.toString(),
               "(y1,y2)=(10.000000+2.000000*x1+0.000000*x2+0.000000*x1*x2,20.000000+0.000000*x1+5.000000*x2+0.000000*x1*x2)");
  t.clearTiePoints();
  // Three points are one short of the four coefficients.
  t.addTiePoint(0, 0, 1, 2);
  t.addTiePoint(1, 0, 3, 2);
  t.addTiePoint(0, 1, 1, 5);
  traceClearError();
  EXPECT_EQ(t.lsqEstimate(), -1);
  EXPECT_TRUE(errorStartsWith("Matrix singulaer"));
  t.clearTiePoints();
  // Five points are enough by number, but x2 = 2 * x1 on all of them makes two columns of the
  // system dependent.
  for (int i = 0; i < 5; ++i) t.addTiePoint(i, 2 * i, 1, 2);  // on one line
  EXPECT_EQ(t.lsqEstimate(), -1);
}

namespace {
// The threshold computed directly: every split evaluated from scratch, then
// every window between the class means summed from scratch.
int directThreshold(const std::vector<uint64_t>& h) {
  // This gives the squared sum over the count in whole numbers. The two forms round differently:
  // for s = 10 and n = 3 the first gives 33, the second 30. The form and its limit decide which
  // split wins, so they must match Threshold for equal results.
  auto sq = [](uint64_t s, uint64_t n) { return s < 65025 ? (s * s) / n : (s / n) * s; };
  bool found = false;
  uint64_t best = 0;
  uint64_t bn1 = 0, bs1 = 0, bn2 = 0, bs2 = 0;
  // h must hold at least one sample, or the search for the lowest occupied grey runs past the
  // table.
  int lowest = 0;
  while (h[static_cast<size_t>(lowest)] == 0) ++lowest;
  for (int b = lowest + 1; b < 256; ++b) {
    // A split at an unoccupied grey makes the same two classes as the next occupied one, so it can
    // be skipped.
    if (h[static_cast<size_t>(b)] == 0) continue;
    uint64_t n1 = 0, s1 = 0, q1 = 0, n2 = 0, s2 = 0, q2 = 0;
    for (int v = 0; v < 256; ++v) {
      uint64_t c = h[static_cast<size_t>(v)];
      uint64_t uv = static_cast<uint64_t>(v);
      // The grey b itself belongs to the light class.
      if (v < b) {
        n1 += c, s1 += c * uv, q1 += c * uv * uv;
      } else {
        n2 += c, s2 += c * uv, q2 += c * uv * uv;
      }
    }
    // Sum of squares minus squared sum over count is the spread inside a class; the best split has
    // the smallest total of both. Only a strictly smaller total replaces it, so the lowest split
    // wins a tie.
    uint64_t d = (q1 - sq(s1, n1)) + (q2 - sq(s2, n2));
    if (!found || d < best) {
      found = true, best = d, bn1 = n1, bs1 = s1, bn2 = n2, bs2 = s2;
    }
  }
  // With a single occupied grey there is no split at all.
  if (!found) return -1;
  int m1 = static_cast<int>(bs1 / bn1);
  int m2 = static_cast<int>(bs2 / bn2);
  // Counts the samples within 5 greys either side of c; positions outside 0..255 count as empty.
  auto window = [&](int c) {
    int64_t w = 0;
    for (int v = c - 5; v <= c + 5; ++v) w += (v >= 0 && v < 256) ? static_cast<int64_t>(h[static_cast<size_t>(v)]) : 0;
    return w;
  };
  // The threshold is the centre of the emptiest window between the class means. The first window
  // is taken even if it reaches beyond m2, and the lowest centre wins a tie.
  int threshold = m1 + 5;
  int64_t bestWindow = window(threshold);
  for (int c = m1 + 6; c + 5 <= m2; ++c)
    if (window(c) < bestWindow) bestWindow = window(c), threshold = c;
  return threshold;
}
}  // namespace

TEST(Threshold, Cases) {
  TRACE_SCOPE("test");
  // For greys 0 and 255 the window around 5 still holds grey 0, the one around 6 is empty: 6. For
  // 100 and 104 no window fits between the means, so the start 100 + 5 stays. For 10, 11 and 200
  // the dark mean is cut from 10.5 to 10, and the first window free of 11 is centred on 17.
  struct Case {
    std::vector<std::pair<int, int>> samples;  // grey, count
    int threshold;
    const char* error;
  } cases[] = {
      {{{0, 5}, {255, 5}}, 6, nullptr},
      {{{100, 10}, {104, 10}}, 105, nullptr},
      {{{10, 5}, {11, 5}, {200, 5}}, 17, nullptr},
      {{{50, 2}}, 0, "assertion: n1Min=0, n2Min=0"},
      {{{50, 1}}, 0, "n=1"},
  };
  for (const Case& c : cases) {
    Threshold t;
    for (auto [grey, count] : c.samples)
      for (int i = 0; i < count; ++i) t.add(grey);
    // -7 marks the output as untouched: a failed calculate must not write a threshold.
    int32_t threshold = -7;
    traceClearError();
    if (c.error) {
      EXPECT_EQ(t.calculate(threshold), -1);
      EXPECT_TRUE(errorStartsWith(c.error)) << errorText();
      EXPECT_EQ(threshold, -7);
    } else {
      ASSERT_EQ(t.calculate(threshold), 0);
      EXPECT_EQ(threshold, c.threshold);
    }
  }
}

TEST(Threshold, AgainstDirectComputation) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 200; ++trial) {
    Threshold t;
    std::vector<uint64_t> h(256, 0);
    // Two populations of spot means, with enough samples at 255 to pass
    // the range of 32-bit sums.
    const int dark = static_cast<int>(rng() % 80);
    const int light = 150 + static_cast<int>(rng() % 100);
    // In every tenth trial half of the 200000 samples are 255. Their squares alone add up to
    // 100000 * 65025, about 6.5e9, beyond the 4.29e9 that 32 bits hold.
    const int samples = trial % 10 == 0 ? 200000 : 50 + static_cast<int>(rng() % 2000);
    std::normal_distribution<double> d1(dark, 8), d2(light, 12);
    for (int i = 0; i < samples; ++i) {
      int v = static_cast<int>(std::lround(i % 3 == 0 ? d1(rng) : d2(rng)));
      if (trial % 10 == 0 && i % 2 == 0) v = 255;
      // The tails of both distributions reach outside the grey range, and h has only 256 entries.
      v = std::clamp(v, 0, 255);
      t.add(v);
      ++h[static_cast<size_t>(v)];
    }
    int32_t threshold = 0;
    ASSERT_EQ(t.calculate(threshold), 0);
    EXPECT_EQ(threshold, directThreshold(h)) << "trial " << trial;
    EXPECT_GT(threshold, dark);
  }
}

TEST(GaussNV, TableAndAreas) {
  TRACE_SCOPE("test");
  // alphaN01 gives the area above x, so -1 yields 0.84135. For 0.29 the expected 0.38974 is the
  // tail at 0.28: 0.29 * 100 lies just below 29 in binary, and cutting it gives entry 28. Beyond
  // the last entry, 4.09, the result is 0 or 1.
  struct Tail {
    double x;
    float q;
  } tails[] = {{0, 0.5f},       {-1, 0.84135f}, {4.1, 0.0f},     {-4.1, 1.0f},      {0.29, 0.38974f},
               {0.5, 0.30853f}, {1.0, 0.15865f}, {1.96, 0.025f}, {3.0, 0.00135f},  {4.09, 0.00002f}};
  for (const Tail& t : tails) EXPECT_FLOAT_EQ(GaussNV::alphaN01(t.x), t.q) << t.x;
  // The whole table against erfc: rounded, or cut at the listed hundredths.
  int cut = 0;
  for (int k = 0; k < 410; ++k) {
    const double q = 0.5 * std::erfc(k / 100.0 / std::sqrt(2.0));
    const double rounded = std::floor(q * 1e5 + 0.5) / 1e5;
    const double entry = GaussNV::tableQ(k);
    EXPECT_TRUE(std::fabs(entry - rounded) < 1e-12 || std::fabs(entry - (rounded - 1e-5)) < 1e-12) << k;
    cut += std::fabs(entry - rounded) > 1e-12;
  }
  // Each entry may be the rounded value or one unit less in the fifth decimal. Fixing the number
  // of lower ones catches an entry that changes from one form to the other.
  EXPECT_EQ(cut, 43);
  GaussNV a(0, 1);
  GaussNV b(2, 1);
  float area = 0;
  // The two densities cross at 1, one deviation from either mean. The common area is the two outer
  // tails, 2 * 0.15865 = 0.3173, whichever distribution is asked.
  ASSERT_EQ(a.commonArea(b, area), 0);
  EXPECT_NEAR(area, 0.3173f, 1e-6);
  ASSERT_EQ(b.commonArea(a, area), 0);
  EXPECT_NEAR(area, 0.3173f, 1e-6);
  int n = 0;
  double s1 = 0, s2 = 0;
  GaussNV wide(0, 4);
  GaussNV narrow(3, 1);
  a.interSect(b, n, s1, s2);
  EXPECT_EQ(n, 1);
  EXPECT_DOUBLE_EQ(s1, 1.0);
  wide.interSect(narrow, n, s1, s2);
  EXPECT_EQ(n, 2);
  // Different spreads give two crossings. They are checked by their meaning, equal densities,
  // instead of by listed positions.
  for (double s : {s1, s2}) EXPECT_NEAR(wide.density(s), narrow.density(s), 1e-12);
  traceClearError();
  // Identical curves have no separate crossing point, so n is 0 and commonArea reports failure
  // instead of an area of 1.
  EXPECT_EQ(a.commonArea(a, area), -1);
  EXPECT_TRUE(errorStartsWith("n=0 not yet handled"));
  // Two roots come larger first, a double root counts once, and a = 0 falls back to the linear
  // equation: 2x - 4 = 0 gives 2. A root is compared only when n says it is set.
  struct Quad {
    double a, b, c;
    int n;
    double x1, x2;
  } quads[] = {{1, -3, 2, 2, 2, 1}, {1, 2, 1, 1, -1, 0}, {1, 0, 1, 0, 0, 0}, {0, 2, -4, 1, 2, 0}, {0, 0, 1, 0, 0, 0}};
  for (const Quad& q : quads) {
    double x1 = 0, x2 = 0;
    solveQuadratic(q.a, q.b, q.c, n, x1, x2);
    EXPECT_EQ(n, q.n);
    if (n >= 1) {
      EXPECT_DOUBLE_EQ(x1, q.x1);
    }
    if (n == 2) {
      EXPECT_DOUBLE_EQ(x2, q.x2);
    }
  }
}

namespace {
// Adapter that offers gvMean the pixel access it calls. It keeps a reference, so the image must
// outlive it.
class ImagePixels {
 public:
  explicit ImagePixels(MatrixImage& image) : image_(image) {}
  uint32_t GetPixelRCBL(int32_t row, int32_t column) { return image_.GetPixelRCBL(row, column); }

 private:
  MatrixImage& image_;
};
}  // namespace

TEST(CenterIndexRCBL, WeightsAndGreyMeans) {
  TRACE_SCOPE("test");
  CenterIndexRCBL c;
  bool ok = false;
  // The spot width 0.5 becomes n = 25 hundredths to each side of the centre, a window of 51.
  ASSERT_EQ(c.cnvFunc2GVMean(0.5f, ok), 0);
  EXPECT_TRUE(ok);
  EXPECT_EQ(c.n, 25);
  // The zone tells which neighbour the window touches. From rest 10 it reaches down to -15, into
  // the pixel before (0); from 80 up to 105, into the pixel after (2); around 50 it stays inside
  // (1).
  EXPECT_EQ(c.zone(10), 0);
  EXPECT_EQ(c.zone(80), 2);
  EXPECT_EQ(c.zone(50), 1);
  // Rest 10 in both axes: own 36, neighbour 15.
  EXPECT_EQ(c.entry(0, 0, 10, 10), (CenterIndexRCBL::Entry{36 * 36, 36 * 15, 15 * 15, 15 * 36}));
  // Row rest 80 (own 45, above 6), column rest 50.
  EXPECT_EQ(c.entry(2, 1, 80, 50), (CenterIndexRCBL::Entry{45 * 51, 6 * 51, 0, 0}));
  // Width 1.2 is too large: ok turns false while the call still returns 0, and n is held at 49. A
  // window of at most 99 hundredths touches no more than two pixels per axis, which is why four
  // weights suffice.
  ASSERT_EQ(c.cnvFunc2GVMean(1.2f, ok), 0);
  EXPECT_FALSE(ok);
  EXPECT_EQ(c.n, 49);
  // The weighted sum against a direct overlap count on a random 3 x 3 patch.
  ASSERT_EQ(c.cnvFunc2GVMean(0.37f, ok), 0);
  MatrixImage image;
  ASSERT_TRUE(image.resizeImage(3, 3, 8));
  std::mt19937 rng(8);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) image.setPixel(x, y, rng() % 256);
  ImagePixels pixels(image);
  const int ss = 2 * c.n + 1;
  for (int rr = 0; rr < 100; rr += 7)
    for (int cr = 0; cr < 100; cr += 3) {
      int64_t want = 0;
      // Every hundredth of the window counts the grey of the pixel it falls in. The result is the
      // undivided sum, 37 * 37 = 1369 times the mean, so whole numbers can be compared exactly.
      for (int i = rr - c.n; i <= rr + c.n; ++i)
        for (int j = cr - c.n; j <= cr + c.n; ++j) {
          const int row = 1 + (i < 0 ? -1 : i >= 100 ? 1 : 0);
          const int col = 1 + (j < 0 ? -1 : j >= 100 ? 1 : 0);
          want += image.GetPixelRCBL(row, col);
        }
      EXPECT_EQ(c.gvMean(1, 1, rr, cr, pixels), want) << rr << "," << cr;
    }
  EXPECT_EQ(ss, 37);
  int32_t rests[2] = {-1, -1};
  c.toRestIndex(3.999, 2.5, rests);
  EXPECT_EQ(rests[0], 99);
  EXPECT_EQ(rests[1], 50);
  CenterIndexRCBL c16;
  // With 16 steps per pixel the fraction is cut, not rounded: 0.5 * 16 = 8, and 0.1234 * 16 = 1.97
  // gives 1.
  c16.Z = 16;
  c16.last = 15;
  c16.toRestIndex(2.5, 7.1234, rests);
  EXPECT_EQ(rests[0], 8);
  EXPECT_EQ(rests[1], 1);
}

// The hundredths of a spot centre are the two decimals that "%.2f" prints
// (.00 read as .99 when the text lies above the value): the same for values
// right at and around the half hundredths, negative ones, values near whole
// numbers, huge ones and ones that print no digits.
TEST(CenterIndexRCBL, RestIndexesAsPrinted) {
  auto printed = [](double v) {
    char text[64];
    const int len = std::snprintf(text, sizeof text, "%.2f", v);
    // A text longer than the buffer, such as the 300 digits of 1e300, has no usable last decimals
    // here and counts as -1.
    if (len < 3 || len >= static_cast<int>(sizeof text)) return -1;
    int d = (text[len - 2] - '0') * 10 + (text[len - 1] - '0');
    // 3.999 prints as "4.00", above the value, and gives 99; 4.001 prints the same text but stays
    // 0. The comparison is made in float, so the double just below 4 equals 4 there and also stays
    // 0.
    if (d == 0 && std::strtof(text, nullptr) > static_cast<float>(v)) d = 99;
    return d;
  };
  std::vector<double> values = {0.0, -0.0, 0.005, 0.015, 0.125, 2.675, 1.005, 3.999, 4.0, -3.999, -0.004, -2.345,
                                1e7, 123456789.125, 1e300, -1e300, std::nan(""), INFINITY, -INFINITY,
                                std::nextafter(4.0, 0.0), std::nextafter(4.0, 8.0)};
  for (int k = 0; k < 4000; ++k) {
    const double half = (2 * k + 1) / 200.0;
    for (double v : {half, std::nextafter(half, 0.0), std::nextafter(half, 100.0), half + 1e-7, half - 1e-7,
                     k / 100.0, std::nextafter(k / 100.0, -1.0), -half})
      values.push_back(v);
  }
  std::mt19937_64 random(54);
  std::uniform_real_distribution<double> page(-100.0, 4000.0);
  for (int k = 0; k < 20000; ++k) values.push_back(page(random));
  CenterIndexRCBL c;
  for (double v : values) {
    int32_t rests[2] = {-1, -1};
    // Passing v and -v together checks both signs and both output slots with one list.
    c.toRestIndex(v, -v, rests);
    EXPECT_EQ(rests[0], printed(v)) << std::setprecision(17) << v;
    EXPECT_EQ(rests[1], printed(-v)) << std::setprecision(17) << -v;
  }
}

TEST(Rectangles, SizesAndRegions) {
  PixRect empty;
  EXPECT_EQ(empty.width(), 0);
  EXPECT_EQ(empty.height(), 0);
  // Pixel rectangles include their last row and column: width 5 from 0 ends at 4. FRect below has
  // no such step, so height 3 from 2 ends at 5.
  empty.setSize(5, 3);
  EXPECT_EQ(empty.x1, 4);
  EXPECT_EQ(empty.y1, 2);
  PixRect r(10, 10, 20, 30);
  // The arguments are left, top, width and height, so the bottom edge is 2 + 5 - 1 = 6.
  setRect(r, 1, 2, 4, 5);
  EXPECT_EQ(r.x0, 1);
  EXPECT_EQ(r.y0, 2);
  EXPECT_EQ(r.x1, 4);
  EXPECT_EQ(r.y1, 6);
  FRect f(1, 2, 1, 2);
  f.setSize(2.5, 3);
  EXPECT_DOUBLE_EQ(f.width(), 2.5);
  EXPECT_DOUBLE_EQ(f.y1, 5.0);
  char text[32];
  EXPECT_STREQ((FPoint{-2.7, 3.9}).toText(text, sizeof text), "(-2,3)");
  MatrixCode code;
  code.setNumberOfSpotRows(3);
  for (int i = 0; i < 3; ++i) code.resizeSpotRow(i, 7);
  std::vector<SpotRegion> regions;
  EXPECT_EQ(calculateRegions(code, regions), 0);
  ASSERT_EQ(regions.size(), 1u);
  // A region's last row and column are inclusive indexes: 2 and 6 for 3 rows of 7 spots.
  EXPECT_EQ(regions[0].lstrow, 2);
  EXPECT_EQ(regions[0].lstcol, 6);
}
