// The base marker locator by edges: thinning of adjacent runs, pairing by
// the marker height, the choice among pairs, the five-point order checks,
// the pattern fit, and the whole search on a drawn marker whose hole holds
// the "21" dot pattern.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/Trace.h"
#include "matrixcode/DMatrixCode.h"

namespace {

using Cand = DMatrixCode::EdgeCandidate;

Cand cand(int x, int y, int64_t sum) {
  Cand c;
  c.x = x;
  c.y = y;
  c.sum = sum;
  c.values = {static_cast<int32_t>(sum)};
  return c;
}

std::string error() { return traceGetError(); }
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A dark page with a bright square hole whose grey values fall towards the
// five dots of the pattern (origin o, step d): every hole pixel but a dot
// has a darker neighbour, so the dots are the only local minima.
struct MarkerPage {
  MatrixImage page;
  int holeX = 20, holeY = 20, hole = 17;
  std::vector<std::pair<int, int>> dots;

  MarkerPage(int ox, int oy, int d, const std::vector<std::pair<int, int>>& extraDots = {}) {
    page.resizeImage(60, 60, 8);
    static const int a[5] = {0, 2, -1, 1, 3};
    static const int b[5] = {0, 0, 2, 2, 2};
    for (int i = 0; i < 5; ++i) dots.emplace_back(ox + a[i] * d, oy + b[i] * d);
    dots.insert(dots.end(), extraDots.begin(), extraDots.end());
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 60; ++x) {
        uint32_t v = 30;
        if (x >= holeX && x < holeX + hole && y >= holeY && y < holeY + hole) {
          int best = 1 << 30;
          for (auto [dx, dy] : dots) best = std::min(best, (x - dx) * (x - dx) + (y - dy) * (y - dy));
          v = static_cast<uint32_t>(std::min(250, 100 + 3 * best));
        }
        page.setPixel(x, y, v);
      }
  }
};

}  // namespace

TEST(EdgeLocator, ThinningKeepsTheStrongerOfAdjacentRows) {
  struct Case {
    std::vector<Cand> in;
    std::vector<int> rowsLeft;
  } cases[] = {
      {{cand(5, 10, 40), cand(5, 9, 40)}, {9}},               // equal: the later stays
      {{cand(5, 10, 50), cand(5, 9, 40)}, {10}},              // the stronger stays
      {{cand(5, 10, 30), cand(5, 9, 40)}, {9}},
      {{cand(5, 10, 40), cand(5, 8, 40)}, {10, 8}},           // two rows apart: both
      {{cand(5, 30, 40), cand(5, 31, 40), cand(5, 33, 1)}, {31, 33}},  // downward lists too
      {{cand(5, 10, 40)}, {10}},
      {{}, {}},
  };
  for (Case& c : cases) {
    DMatrixCode::thinEdgeCandidates(c.in);
    std::vector<int> rows;
    for (const Cand& k : c.in) rows.push_back(k.y);
    EXPECT_EQ(rows, c.rowsLeft);
  }
}

TEST(EdgeLocator, PairsByMarkerHeight) {
  const int siz = 10;
  for (int d = siz - 3; d <= siz + 4; ++d) {
    std::vector<Cand> tops = {cand(7, 20, 100)};
    std::vector<Cand> bottoms = {cand(8, 20 + d + 1, 100)};
    std::vector<DMatrixCode::EdgeCandidatePair> pairs;
    DMatrixCode::pairEdgeCandidates(tops, bottoms, siz, pairs);
    const bool accepted = d >= siz - 1 && d <= siz + 2;
    EXPECT_EQ(pairs.size(), accepted ? 1u : 0u) << "distance " << d;
  }
  // Columns two apart do not pair; several tops and bottoms pair in list order.
  std::vector<DMatrixCode::EdgeCandidatePair> pairs;
  DMatrixCode::pairEdgeCandidates({cand(7, 20, 1)}, {cand(9, 31, 1)}, siz, pairs);
  EXPECT_TRUE(pairs.empty());
  DMatrixCode::pairEdgeCandidates({cand(7, 20, 1), cand(7, 19, 1)}, {cand(7, 29, 1), cand(6, 31, 1), cand(7, 40, 1)},
                                  siz, pairs);
  ASSERT_EQ(pairs.size(), 3u);
  // Top 0: bottom 0 is too close, bottom 2 too far (the search stops there).
  EXPECT_TRUE(pairs[0].top == 0 && pairs[0].bottom == 1);
  EXPECT_TRUE(pairs[1].top == 1 && pairs[1].bottom == 0);
  EXPECT_TRUE(pairs[2].top == 1 && pairs[2].bottom == 1);
}

TEST(EdgeLocator, WinnerAmongPairs) {
  TRACE_SCOPE("test");
  struct Case {
    std::vector<std::pair<int, int>> sums;  // (top, bottom) per pair
    int winner;                             // -1: "no winner"
  } cases[] = {
      {{{50, 60}}, 0},
      {{{50, 60}, {70, 80}}, 1},            // both sums above the best's larger one
      {{{50, 60}, {20, 30}}, 0},            // weaker in both: the best stays
      {{{50, 60}, {55, 30}}, -1},           // one sum above the best's smaller one: lost
      {{{50, 60}, {55, 30}, {90, 95}}, 2},  // a later stronger pair wins again
  };
  for (const Case& c : cases) {
    std::vector<Cand> tops, bottoms;
    std::vector<DMatrixCode::EdgeCandidatePair> pairs;
    for (const auto& [t, b] : c.sums) {
      pairs.push_back({tops.size(), bottoms.size()});
      tops.push_back(cand(5, 10, t));
      bottoms.push_back(cand(5, 20, b));
    }
    size_t winner = 99;
    const int rc = DMatrixCode::selectWinner(pairs, bottoms, tops, winner);
    if (c.winner < 0) {
      EXPECT_EQ(rc, -1);
      EXPECT_TRUE(startsWith(error(), "no winner")) << error();
    } else {
      ASSERT_EQ(rc, 0);
      EXPECT_EQ(winner, static_cast<size_t>(c.winner));
    }
  }
}

TEST(EdgeLocator, FivePointOrder) {
  TRACE_SCOPE("test");
  // Upper points 0 and 1, lower points 2 to 4; x order 2 < 0 < 3 < 1 < 4.
  const std::vector<FPoint> good = {{20, 10}, {10, 10}, {35, 16}, {5, 16}, {15, 16}};
  struct Case {
    std::vector<FPoint> points;
    const char* error;  // null: accepted
  } cases[] = {
      {good, nullptr},
      {{{10, 10}, {20, 10}, {5, 16}, {22, 16}, {35, 16}}, "!1>3"},  // points 3 and 1 swapped in x
      {{{10, 10}, {20, 10}, {12, 16}, {15, 16}, {35, 16}}, "!0>2"},
      {{{10, 10}, {20, 10}, {5, 16}, {8, 16}, {35, 16}}, "!3>0"},
      {{{10, 10}, {20, 10}, {5, 16}, {15, 16}, {18, 16}}, "!4>1"},
      {{{10, 10}, {20, 12}, {5, 16}, {15, 12}, {35, 16}}, "horizontale Gruppierung inkonsistent"},
      {{{10, 10}, {20, 10}, {5, 16}, {15, 16}}, "#-spots=4"},
  };
  for (const Case& c : cases) {
    std::vector<FPoint> p = c.points;
    const int rc = DMatrixCode::qMatch21Pat(p);
    if (c.error == nullptr) {
      ASSERT_EQ(rc, 0) << error();
      // Sorted: upper pair by x, then the lower three by x.
      EXPECT_TRUE(p[0].x == 10 && p[1].x == 20 && p[2].x == 5 && p[3].x == 15 && p[4].x == 35);
    } else {
      EXPECT_EQ(rc, -1);
      EXPECT_TRUE(startsWith(error(), c.error)) << c.error << " / " << error();
    }
  }
}

TEST(EdgeLocator, PatternFitGivesCentreAndStep) {
  TRACE_SCOPE("test");
  MatrixImage page;
  page.resizeImage(8, 8, 8);
  DMatrixCodeWMMX d(page);
  struct Case {
    double ox, oy, step;
  } cases[] = {{10, 20, 3}, {103.25, 47.5, 4.75}, {-2, 5, 1}};
  for (const Case& c : cases) {
    const std::vector<FPoint> points = {{c.ox, c.oy},
                                        {c.ox + 2 * c.step, c.oy},
                                        {c.ox - c.step, c.oy + 2 * c.step},
                                        {c.ox + c.step, c.oy + 2 * c.step},
                                        {c.ox + 3 * c.step, c.oy + 2 * c.step}};
    FPoint origin, centre;
    double step = 0;
    ASSERT_EQ(d.lsqMatch21Pat(points, origin, step, centre), 0) << error();
    EXPECT_NEAR(origin.x, c.ox, 1e-9);
    EXPECT_NEAR(origin.y, c.oy, 1e-9);
    EXPECT_NEAR(step, c.step, 1e-9);
    EXPECT_NEAR(centre.x, c.ox + c.step, 1e-9);
    EXPECT_NEAR(centre.y, c.oy + c.step, 1e-9);
  }
  EXPECT_EQ(d.rDstSpt.count, 3);
  EXPECT_NEAR(d.rDstSpt.mean(), (3 + 4.75 + 1) / 3, 1e-9);
}

// The twin removal against the plain form that starts again from the first
// pair after every removal, on random pages with many equal neighbours.
TEST(EdgeLocator, TwinRemovalAsIfStartedAgain) {
  TRACE_SCOPE("test");
  std::mt19937 rng(131);
  size_t removedTotal = 0;
  for (int round = 0; round < 40; ++round) {
    MatrixImage page;
    page.resizeImage(12, 12, 8);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 12; ++x) page.setPixel(x, y, 100 + rng() % 3);
    DMatrixCodeWMMX d(page);
    std::vector<DMatrixCode::LocalMinimum> minima;
    for (int y = 1; y < 11; ++y)
      for (int x = 1; x < 11; ++x)
        if (rng() % 2) minima.push_back({x, y, static_cast<int32_t>(rng() % 2)});
    std::shuffle(minima.begin(), minima.end(), rng);
    auto sum9 = [&](const DMatrixCode::LocalMinimum& m) {
      int64_t s = 0;
      for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy) s += page.getPixel(m.x + dx, m.y + dy);
      return s;
    };
    std::vector<DMatrixCode::LocalMinimum> plain = minima;
    for (bool again = true; again;) {
      again = false;
      for (size_t i = 0; i < plain.size() && !again; ++i)
        for (size_t k = i + 1; k < plain.size() && !again; ++k) {
          if (plain[i].value != plain[k].value || std::abs(plain[i].x - plain[k].x) > 1 ||
              std::abs(plain[i].y - plain[k].y) > 1)
            continue;
          plain.erase(plain.begin() + static_cast<std::ptrdiff_t>(sum9(plain[i]) < sum9(plain[k]) ? i : k));
          again = true;
        }
    }
    removedTotal += minima.size() - plain.size();
    d.removeTwinMinima(minima);
    ASSERT_EQ(minima.size(), plain.size()) << round;
    for (size_t i = 0; i < plain.size(); ++i) {
      EXPECT_EQ(minima[i].x, plain[i].x);
      EXPECT_EQ(minima[i].y, plain[i].y);
    }
  }
  EXPECT_GT(removedTotal, 200u);
}

TEST(EdgeLocator, LocatesADrawnMarker) {
  TRACE_SCOPE("test");
  struct Case {
    bool twinDot;
    double tolerance;
  } cases[] = {{false, 1e-9}, {true, 0.5}};
  for (const Case& c : cases) {
    // The twin makes the first dot two pixels wide.
    MarkerPage m(25, 25, 3, c.twinDot ? std::vector<std::pair<int, int>>{{26, 25}} : std::vector<std::pair<int, int>>{});
    DMatrixCodeWMMX d(m.page);
    d.rMrkHeight.add(m.hole);
    FPoint centre{-1, -1};
    bool suspect = true;
    int quality = 0;
    MrkMeasures measures;
    ASSERT_EQ(d.DMatrixCode::locateMarker(FPoint{28.7, 28.2}, centre, suspect, quality, measures), 0) << error();
    EXPECT_FALSE(suspect);
    // Dots at pixels (25 + 3a, 25 + 3b): the pattern centre is pixel (28, 28)'s middle.
    EXPECT_NEAR(centre.x, 28.5, c.tolerance);
    EXPECT_NEAR(centre.y, 28.5, c.tolerance);
    EXPECT_NEAR(d.rDstSpt.mean(), 3.0, c.tolerance);
    for (const auto& list : d.seSamples) EXPECT_EQ(list.size(), 20u);
    // The pixel of a dot is black-ish in the samples of itself.
    EXPECT_NEAR(d.seSamples[2][0].blackness, (255.0 - 100.0) / 255.0, 1e-9);
  }
}

TEST(EdgeLocator, LocatorFailures) {
  TRACE_SCOPE("test");
  struct Case {
    int height;  // the marker height given
    double x, y;
    std::vector<std::pair<int, int>> extraDots;
    const char* error;
  } cases[] = {
      {17, 28.5, 28.5, {}, nullptr},
      {12, 28.5, 28.5, {}, "no top/bottom-Pair"},  // the hole is higher than expected
      {17, 8.0, 8.0, {}, "no top/bottom-Pair"},    // far from the hole
      {17, 28.5, 28.5, {{29, 34}}, "#-spots=6"},   // a sixth dot in the hole
      {1, 28.5, 28.5, {}, "marker height"},
      {5000, 28.5, 28.5, {}, "marker height"},
  };
  for (const Case& c : cases) {
    MarkerPage m(25, 25, 3, c.extraDots);
    DMatrixCodeWMMX d(m.page);
    d.rMrkHeight.add(c.height);
    FPoint centre{-1, -1};
    bool suspect = true;
    int quality = 0;
    MrkMeasures measures;
    const int rc = d.DMatrixCode::locateMarker(FPoint{c.x, c.y}, centre, suspect, quality, measures);
    if (c.error == nullptr) {
      EXPECT_EQ(rc, 0) << error();
    } else {
      EXPECT_EQ(rc, -1);
      EXPECT_TRUE(startsWith(error(), c.error)) << c.error << " / " << error();
      EXPECT_EQ(centre.x, -1);  // the centre is left unset
    }
  }
}
