// The calibration spots beside the upper-left marker: a 4 x 4 lattice of
// cells from the marker's inner corner, found by sliding a pattern of dark
// squares (grid search) or by matching isolated dark extremes to the
// lattice (small spots). Pixels are top-origin (x, y); grey 0 is black.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/Trace.h"
#include "matrixcode/DMatrixCode.h"

namespace {
// The image counts its rows from the bottom, so the top-origin y is mirrored: with a height of
// 100, y = 0 reads row 99. The mask keeps the lowest byte as the grey.
int greyXY(PixelSource& image, int x, int y) {
  return static_cast<int>(image.GetPixelRCBL(image.getHeight() - 1 - y, x) & 0xFF);
}

// A candidate spot centre. dist is the larger of its x and y distances from the reference point,
// filled in by the caller of classify.
struct IsoSpot {
  double x = 0, y = 0;
  float dist = 0;
};

// "(x,y)" of a point's truncated coordinates, or with two decimals.
struct PointText {
  // snprintf cuts longer text to fit. The text lives inside the object, so a temporary's text
  // stays valid until the end of the traced statement.
  char text[64];
  PointText(double x, double y, bool decimals) {
    if (decimals)
      std::snprintf(text, sizeof text, "(%.2f,%.2f)", x, y);
    else
      std::snprintf(text, sizeof text, "(%d,%d)", static_cast<int>(x), static_cast<int>(y));
  }
};

// The lattice-cell arithmetic of one candidate, kept for the trace.
struct CellFit {
  double xoffs = 0, yoffs = 0, qx = 0, qy = 0;
  int row = 0, col = 0;
  // True only for a hit inside a square of the 4 x 4 lattice; until then row and col stay 0 or may
  // lie out of range.
  bool defined = false;
};

// Matches candidates to the lattice for one gap width d. refX and refY are the centre of cell
// (0,0) and must be set first; classify fills first and bound, which nextD then reads.
struct IsoSpots {
  static constexpr float kInfinity = 1000.0f;
  static constexpr float kEpsilon = 0.001f;
  double refX = 0, refY = 0;
  // Index of the nearest candidate in interval j, that is from bound[j-1] up to bound[j], or -1
  // for none. first[0] stays -1.
  int first[8];
  float bound[8];

  // s is the side of a square and d the gap between squares. With s = 4 and d = 2 the mesh is 6
  // and squares fill the first 0.667 of it: a candidate 7 right of refX gives xoffs 9 and qx 1.5,
  // so column 1, while one 3 to the right gives 0.833 and falls in the gap.
  CellFit fit(const IsoSpot& c, double d, double s) const {
    CellFit f;
    f.xoffs = s / 2 + (c.x - refX);
    f.yoffs = s / 2 + (c.y - refY);
    const double mesh = s + d;
    const double rel = s / mesh;
    f.qx = f.xoffs / mesh;
    f.qy = f.yoffs / mesh;
    // For a negative quotient trunc leaves a negative fraction, which passes the gap test; the
    // floor below then yields -1 or less and the range check rejects it.
    const double fx = f.qx - std::trunc(f.qx);
    const double fy = f.qy - std::trunc(f.qy);
    if (!(fx < rel && fy < rel)) return f;
    f.row = static_cast<int>(std::floor(f.qy));
    f.col = static_cast<int>(std::floor(f.qx));
    // Cell (0,0) is excluded because the marker's own corner lies there.
    f.defined = f.row >= 0 && f.row <= 3 && f.col >= 0 && f.col <= 3 && f.row + f.col >= 1;
    return f;
  }

  // The lattice cell of one candidate (traced).
  bool cell(const IsoSpot& c, double d, double s, int& row, int& col) const {
    TRACE_SCOPE("IsoSpots::classify");
    const CellFit f = fit(c, d, s);
    TRACE("center%s, xoffs=%f, yoffs=%f, qx=%f, qy=%f, defined=%s", PointText(c.x, c.y, true).text, f.xoffs, f.yoffs,
          f.qx, f.qy, f.defined ? "true" : "false");
    row = f.row;
    col = f.col;
    return f.defined;
  }

  // Counts the candidates that hit a cell at gap d; two in the same cell count twice. The
  // candidates must be sorted by rising dist, since the interval index only moves forward.
  int classify(const std::vector<IsoSpot>& candidates, double d, double s) {
    TRACE_SCOPE("IsoSpot::classify");
    // The bounds are the far and near edges of successive squares, measured from the centre of
    // square 0. With s = 4 and d = 2 they are 2, 4, 8, 10, 14, 16 and 20; the last one is a
    // catch-all 1000 further out.
    bound[0] = static_cast<float>(s / 2);
    bound[1] = static_cast<float>(s / 2 + d);
    bound[2] = static_cast<float>(1.5 * s + d);
    bound[3] = static_cast<float>(1.5 * s + 2 * d);
    bound[4] = static_cast<float>(2.5 * s + 2 * d);
    bound[5] = static_cast<float>(2.5 * s + 3 * d);
    bound[6] = static_cast<float>(3.5 * s + 3 * d);
    bound[7] = bound[6] + kInfinity;
    std::fill(first, first + 8, -1);
    int b = 0;
    for (size_t i = 0; i < candidates.size(); ++i) {
      int j = b;
      while (j < 8 && !(candidates[i].dist < bound[j])) ++j;
      if (j >= 8) break;
      if (j != b) first[j] = static_cast<int>(i);
      b = j;
    }
    int nMatch = 0;
    for (const IsoSpot& c : candidates) {
      int row = 0, col = 0;
      if (!cell(c, d, s, row, col)) continue;
      TRACE("row=%d, col=%d", row, col);
      ++nMatch;
    }
    TRACE("d=%f, nMatch=%d", d, nMatch);
    return nMatch;
  }

  // The next gap worth trying: the smallest one at which the nearest candidate of some interval
  // drops below that interval's lower bound. It needs the state of a classify call with the same
  // d, and gives kInfinity when no interval from 2 on is occupied.
  float nextD(const std::vector<IsoSpot>& candidates, float d) const {
    float next = kInfinity;
    for (int j = 2; j < 8; ++j) {
      if (first[j] < 0) continue;
      const float g = candidates[static_cast<size_t>(first[j])].dist;
      // k is how many gaps the lower bound contains, hence how fast it grows with d. With s = 4, d
      // = 2 and a candidate at 9, interval 3 starts at 8 and k is 1, so the result is 3.001 and
      // the bound passes 9.
      const int k = j <= 3 ? 1 : j <= 5 ? 2 : 3;
      next = std::min(next, d + (g - bound[j - 1]) / k + kEpsilon);
    }
    return next;
  }
};
}  // namespace

// Sums the grey over a rectangle with fractional edges, weighting border pixels by the part
// covered. From x = 2.25 to 4.5 the columns 2, 3 and 4 weigh 0.75, 1 and 0.5, together the width
// 2.25.
bool getBrightness(PixelSource& image, double x0, double y0, double x1, double y1, double& sum) {
  TRACE_SCOPE("getBrightness");
  const int ix0 = static_cast<int>(std::floor(x0));
  const int ix1 = static_cast<int>(std::floor(x1));
  const int iy0 = static_cast<int>(std::floor(y0));
  const int iy1 = static_cast<int>(std::floor(y1));
  auto weight = [](int i, int i0, int i1, double v0, double v1) {
    if (i == i0) return 1 - (v0 - i0);
    if (i == i1) return v1 - i1;
    return 1.0;
  };
  sum = 0;
  for (int y = iy0; y <= iy1; ++y) {
    const double wy = weight(y, iy0, iy1, y0, y1);
    for (int x = ix0; x <= ix1; ++x) sum += greyXY(image, x, y) * weight(x, ix0, ix1, x0, x1) * wy;
  }
  TRACE("(%f,%f), %f x %f, res=%f", x0, y0, x1 - x0, y1 - y0, sum);
  return true;
}

// Scores how well a 4 x 4 pattern of dark squares with its corner at ul fits: mean grey between
// the squares minus mean grey inside them. Black squares on white give 255, a uniform area 0.
bool evalTarget(PixelSource& image, const FPoint& ul, double s, double d, double& res) {
  TRACE_SCOPE("evalTarget");
  const double f = 4 * s + 3 * d;
  double B = 0;
  getBrightness(image, ul.x, ul.y, ul.x + f, ul.y + f, B);
  double S = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double b = 0;
      const double x = ul.x + j * (s + d);
      const double y = ul.y + i * (s + d);
      getBrightness(image, x, y, x + s, y + s, b);
      S += b;
    }
  // With s = 2 and d = 1 the pattern is 11 wide: 121 in area, 64 of it squares and 57 between. The
  // tests below avoid dividing by an empty area.
  const double squares = 16 * s * s;
  const double between = f * f - squares;
  res = (between > 0 ? (B - S) / between : 0) - (squares > 0 ? S / squares : 0);
  TRACE("ul(%f,%f), spotSize=%f, dist=%f, res=%f", ul.x, ul.y, s, d, res);
  return true;
}

// Centre of darkness of a pixel rectangle whose four bounds are inclusive. An entirely white or
// empty rectangle has no weight: the call fails and centre keeps its value.
bool getCentroid(PixelSource& image, int left, int top, int right, int bottom, FPoint& centre) {
  TRACE_SCOPE("Centroid::getCentroid");
  int64_t sw = 0, swx = 0, swy = 0;
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) {
      const int64_t w = 255 - greyXY(image, x, y);
      sw += w;
      swx += w * x;
      swy += w * y;
    }
  if (sw <= 0) {
    TRACE("Error at (%d, %d)", left, top);
    new PixelGraphic::Centroid::Error(left, top, right, bottom);  // the thread's error chain owns it
    return false;
  }
  // The half moves the result from pixel indices to pixel centres, so a single dark pixel at x = 7
  // gives 7.5.
  centre = FPoint{static_cast<double>(swx) / sw + 0.5, static_cast<double>(swy) / sw + 0.5};
  TRACE("res(%f,%f)", centre.x, centre.y);
  return true;
}

// Grid search: for each gap width it climbs to the best pattern position, keeps the best pair and
// takes one centroid per cell. Success gives 15 entries in row order; on failure mesh is left
// untouched.
bool DMatrixCodeWMM::getCalibrationSpots(const FPoint& ul, std::vector<CalSptEntry>& mesh) {
  TRACE_SCOPE("DMatrixCodeWMM::getCalibrationSpots");
  const double mrkSize = (outerMrkW + outerMrkH) / 2.0;
  // The spot size is the thickness of the marker's border. Outer sides of 28 and inner sides of 20
  // give s = 4 and h = 10, so the search starts 10 right of and below ul.
  const double s = (outerMrkW + outerMrkH - innerMrkW - innerMrkH) / 4.0;
  const double h = (innerMrkW + innerMrkH) / 4.0;
  const FPoint P0{ul.x + h, ul.y + h};
  const double step = s < 3 ? 0.2 : s < 4 ? 0.3 : 0.7;
  TRACE("UL(%f,%f), spotSize=%f, stepSize=%f", P0.x, P0.y, s, step);
  double bestDiff = 0;
  double bestDist = 0;
  FPoint bestPos;
  if (s > 0)
    for (int i = 1;; ++i) {
      const double dist = i * step;
      // Gaps go up to twice the spot size, as long as the pattern stays narrower than two markers.
      // With s = 4 and markers of 28 the step is 0.7 and the last gap tried is 7.7.
      if (dist > 2 * s || 2 * mrkSize <= 3 * dist + 4 * s) break;
      double r = 0;
      evalTarget(*this, P0, s, dist, r);
      FPoint P = P0;
      double dx = 0, dy = 0;
      bool givenUp = false;
      // Hill climbing in steps of 0.2: each round moves to the best scoring neighbour, and only to
      // a strictly better one, so it ends at a local maximum. The count merely caps the rounds.
      for (int climb = 0; climb < 10000; ++climb) {
        FPoint cand[4];
        int n = 0;
        if (dx < 0.0001) {
          cand[n++] = FPoint{P.x + 0.2, P.y};
          cand[n++] = FPoint{P.x - 0.2, P.y};
        } else {
          cand[n++] = FPoint{P.x + dx, P.y};
        }
        if (dy < 0.0001) {
          cand[n++] = FPoint{P.x, P.y + 0.2};
          cand[n++] = FPoint{P.x, P.y - 0.2};
        } else {
          cand[n++] = FPoint{P.x, P.y + dy};
        }
        int best = -1;
        double bestR = r;
        for (int k = 0; k < n; ++k) {
          double v = 0;
          evalTarget(*this, cand[k], s, dist, v);
          if (v > bestR) {
            bestR = v;
            best = k;
          }
        }
        if (best < 0) break;
        const FPoint old = P;
        P = cand[best];
        r = bestR;
        if (dx < 0.00001) dx = P.x - old.x;
        if (dy < 0.00001) dy = P.y - old.y;
        // A pattern that has drifted a full spot size from its start is dropped for this gap,
        // whatever its score.
        if (std::fabs(P.x - P0.x) >= s || std::fabs(P.y - P0.y) >= s) {
          givenUp = true;
          break;
        }
      }
      if (givenUp) continue;
      // The strict comparison keeps the smaller gap when scores tie.
      if (r > bestDiff) {
        bestDiff = r;
        bestDist = dist;
        bestPos = P;
        TRACE("new maximum, bestDiff=%f, dist=%f", bestDiff, dist);
      }
    }
  TRACE("bestDist=%f", bestDist);
  // Also reached when the spot size is not positive, as the search is then skipped and bestDiff
  // stays 0.
  if (bestDiff < 0.00001) {
    TRACE_ERROR("No solution");
    TRACE("rc=%s", "false");
    return false;
  }
  const double meshConst = s + bestDist;
  // Half a gap up and left, so that each square sits in the middle of its mesh cell. With s = 4
  // and a gap of 2, column 1 spans 5 to 11 from bestPos and its square 6 to 10.
  const FPoint U{bestPos.x - bestDist / 2, bestPos.y - bestDist / 2};
  TRACE("UL=(%f,%f), meshConst=%f", U.x, U.y, meshConst);
  std::vector<CalSptEntry> found;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) {
      if (row == 0 && col == 0) continue;
      TRACE("row=%d, col=%d", row, col);
      const double fx = U.x + col * meshConst;
      const double fy = U.y + row * meshConst;
      TRACE("firstX=%f, firstY=%f", fx, fy);
      const int left = static_cast<int>(std::ceil(fx));
      const int right = static_cast<int>(std::floor(fx + meshConst));
      const int top = static_cast<int>(std::ceil(fy));
      const int bottom = static_cast<int>(std::floor(fy + meshConst));
      TRACE("top=%d, left=%d, bottom=%d, right=%d", top, left, bottom, right);
      FPoint c;
      if (!getCentroid(*this, left, top, right, bottom, c)) {
        TRACE("rc=%s", "false");
        return false;
      }
      TRACE("center=(%f,%f)", c.x, c.y);
      found.push_back(CalSptEntry{row, col, c.x, c.y});
    }
  mesh = std::move(found);
  TRACE("rc=%s", "true");
  return true;
}

// Appends the centres of pixels in the window that have no smaller value among their eight
// neighbours. Neighbours are read one pixel beyond the window too, but only those inside it are
// marked.
int DMatrixCodeWMM::scanIsolatedSpots(int ox, int oy, int w, int h, std::vector<FPoint>& centres) {
  TRACE_SCOPE("scanIsolatedSpots");
  if (w <= 0 || h <= 0) return 0;
  // Marks pixels already known to have a smaller neighbour, so the scan can skip them. The mark
  // holds even if the pixel that set it turns out to be no extreme itself.
  std::vector<uint8_t> dominated(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  struct Extreme {
    int x, y;
    uint32_t v;
  };
  std::vector<Extreme> extremes;
  for (int y = oy; y < oy + h; ++y)
    for (int x = ox; x < ox + w; ++x) {
      TRACE("(%d,%d)", x, y);
      if (dominated[static_cast<size_t>(y - oy) * w + (x - ox)]) {
        TRACE("luschig");
        continue;
      }
      TRACE("!luschig");
      const uint32_t v = getPixel(x, y);
      bool smaller = false;
      for (int dx = -1; dx <= 1 && !smaller; ++dx)
        for (int dy = -1; dy <= 1; ++dy) {
          if (dx == 0 && dy == 0) continue;
          const uint32_t nv = getPixel(x + dx, y + dy);
          // Equal neighbours do not disqualify a pixel, so a flat spot yields several extremes,
          // which the twin pass thins out.
          if (nv < v) {
            TRACE("lusche");
            smaller = true;
            break;
          }
          if (nv > v && x + dx >= ox && x + dx < ox + w && y + dy >= oy && y + dy < oy + h) {
            dominated[static_cast<size_t>(y + dy - oy) * w + (x + dx - ox)] = 1;
            TRACE("(%d,%d) luschig", x + dx, y + dy);
          }
        }
      if (!smaller) {
        extremes.push_back(Extreme{x, y, v});
        TRACE("lokales Maximum");
      }
    }
  auto sum3 = [&](const Extreme& e) {
    int64_t s = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) s += getPixel(e.x + dx, e.y + dy);
    return s;
  };
  // Twins: equal values at most one pixel apart; the one with the darker
  // surrounding goes.
  size_t i = 0;
  while (i < extremes.size()) {
    bool erased = false;
    for (size_t j = i + 1; j < extremes.size(); ++j) {
      const Extreme& a = extremes[i];
      const Extreme& b = extremes[j];
      if (a.v != b.v || std::abs(a.x - b.x) > 1 || std::abs(a.y - b.y) > 1) continue;
      TRACE("erasing twin, localMaxima.size()=%d", static_cast<int>(extremes.size()));
      // The smaller sum is the darker surrounding; on equal sums the later one goes.
      const size_t ik = sum3(a) < sum3(b) ? i : j;
      TRACE("ik=%d", static_cast<int>(ik));
      if (ik >= extremes.size()) return TRACE_ERROR("uggh");
      extremes.erase(extremes.begin() + static_cast<std::ptrdiff_t>(ik));
      TRACE("erased twin, localMaxima.size()=%d", static_cast<int>(extremes.size()));
      erased = true;
      break;
    }
    // After an erasure i stays put, because the indices have shifted and the entry now at i must
    // be compared with all its successors again.
    if (!erased) ++i;
  }
  for (const Extreme& e : extremes) {
    double sw = 0, sx = 0, sy = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const double wv = 255.0 - static_cast<double>(getPixel(e.x + dx, e.y + dy));
        sw += wv;
        sx += wv * (e.x + dx);
        sy += wv * (e.y + dy);
      }
    // No darkness around it (a white plateau): no centre, no candidate.
    if (sw == 0) continue;
    const FPoint c{sx / sw + 0.5, sy / sw + 0.5};
    TRACE("cnt(%f,%f)", c.x, c.y);
    centres.push_back(c);
  }
  return 0;
}

// Small spots: matches isolated dark extremes to the lattice. Returns -1 if the scan fails, else
// 0, even when mesh ends up empty. Entries come by rising distance from the reference, and a cell
// may occur more than once.
int DMatrixCodeWMM::getCalibrationSpots(const FPoint& ul, double spotSize, std::vector<CalSptEntry>& mesh) {
  TRACE_SCOPE("getCalibrationSpots");
  const int ox = static_cast<int>(std::floor(ul.x + innerMrkW / 2)) - 1;
  const int oy = static_cast<int>(std::floor(ul.y + innerMrkH / 2)) - 1;
  // The window is about two and a half markers wide: sides of 28 give 70. The scan is capped at
  // 1000 pixels a side.
  const int L = static_cast<int>(std::floor((outerMrkW + outerMrkH) * 1.25 + 0.5));
  std::vector<FPoint> centres;
  TRACE_LINE();
  if (scanIsolatedSpots(ox, oy, std::min(L, 1000), std::min(L, 1000), centres) != 0) return -1;
  const double limX = ul.x + outerMrkW / 2.0 + 1;
  const double limY = ul.y + outerMrkH / 2.0 + 1;
  IsoSpots iso;
  // The middle of the marker's border, where cell (0,0) is centred. With ul.x = 100 and sides of
  // 20 and 28 it is 112.
  iso.refX = ul.x + (innerMrkW + outerMrkW) / 4.0;
  iso.refY = ul.y + (innerMrkH + outerMrkH) / 4.0;
  std::vector<IsoSpot> candidates;
  for (const FPoint& c : centres) {
    // Drops extremes belonging to the marker itself: a centre must lie at least one pixel past its
    // outer edge in x or y, here from 115 on with the same numbers.
    if (!(c.x >= limX || c.y >= limY)) continue;
    candidates.push_back(IsoSpot{c.x, c.y, static_cast<float>(std::max(std::fabs(c.x - iso.refX), std::fabs(c.y - iso.refY)))});
  }
  // classify and nextD both rely on this order.
  std::stable_sort(candidates.begin(), candidates.end(), [](const IsoSpot& a, const IsoSpot& b) { return a.dist < b.dist; });
  if (traceIsOn())
    for (const IsoSpot& c : candidates) TRACE("%s, %f", PointText(c.x, c.y, false).text, c.dist);
  const float dMax = static_cast<float>((L - 6) / 3.0);
  float d = 0.5f;
  float dBest = d;
  int nMatchBest = -1;
  while (d < dMax) {
    const int nMatch = iso.classify(candidates, d, spotSize);
    // Only a strictly higher count replaces the best, so the smallest gap wins a tie. Starting
    // from -1 lets the first gap count even with no match.
    if (nMatch > nMatchBest) {
      dBest = d;
      nMatchBest = nMatch;
    }
    const float next = iso.nextD(candidates, d);
    // Stops when no candidate can change its interval any more, or when rounding keeps the gap
    // from growing, which would otherwise loop forever.
    if (next >= IsoSpots::kInfinity || !(next > d)) break;
    d = next;
  }
  TRACE("dBest=%f, nMatchBest=%d", dBest, nMatchBest);
  // No spacing tried (a window of 7 pixels or less): no calibration spots.
  if (nMatchBest < 0) {
    mesh.clear();
    return 0;
  }
  mesh.clear();
  for (const IsoSpot& c : candidates) {
    int row = 0, col = 0;
    if (iso.cell(c, dBest, spotSize, row, col)) mesh.push_back(CalSptEntry{row, col, c.x, c.y});
  }
  if (traceIsOn())
    for (const CalSptEntry& e : mesh) TRACE("%d, %d, %s", e.row, e.col, PointText(e.x, e.y, false).text);
  return 0;
}
