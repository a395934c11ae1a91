// The base marker locator: the top and bottom edge of the bright marker
// area as short horizontal runs above and below the estimate, paired by the
// marker height; the dark local minima between them must form the "21"
// pattern (two points above, three below, interleaved), which is fitted by
// least squares.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "core/Trace.h"
#include "matrixcode/DMatrixCode.h"
#include "matrixcode/DiagnosticImage.h"

namespace {

// Saturates instead of wrapping, so a 64-bit difference outside the int32 range ends at the
// nearest limit: 3000000000 becomes 2147483647.
int32_t toInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// One horizontal edge run of a given length around a column.
class EdgeScanner {
 public:
  // Upward: the row rises over the row above (a top edge); downward: over
  // the row below. Always 0; found tells whether a run of siz - 1 edge
  // columns was found.
  static int scanEdge(MatrixImage& image, int32_t x, int32_t y, int32_t siz, bool& found,
                      DMatrixCode::EdgeCandidate& candidate, bool upward) {
    TRACE_SCOPE("EdgeScanner::scanEdge");
    TRACE("siz=%d, x=%d, y=%d", siz, x, y);
    found = false;
    // Taking the brighter of the row itself and the next row on the bright side keeps the full
    // height of a blurred edge. With 40 above, 120 here and 200 below, the upward strength is 200
    // - 40 = 160, not 80.
    auto strength = [&](int32_t xx) -> int64_t {
      const int64_t g = image.getPixel(xx, y);
      if (upward) return std::max<int64_t>(g, image.getPixel(xx, y + 1)) - image.getPixel(xx, y - 1);
      return std::max<int64_t>(g, image.getPixel(xx, y - 1)) - image.getPixel(xx, y + 1);
    };
    const int64_t s = strength(x);
    if (s < 1) {
      TRACE("gvd=%d", toInt32(s));
      return 0;
    }
    // left and right name the next column not yet taken on either side, and sl and sr hold the
    // strengths there. The values stay in column order, which is why a step to the left inserts at
    // the front.
    std::vector<int32_t> values{toInt32(s)};
    int32_t left = x - 1;
    int32_t right = x + 1;
    int64_t sl = strength(left);
    int64_t sr = strength(right);
    // The run holds right - left - 1 columns, so for siz = 5 the gap grows from 2 to 5 in three
    // steps and four values result.
    while (right - left < siz) {
      // The run grows towards the stronger neighbour, and to the right on a tie. The scan
      // therefore gives up only when neither side has a positive strength, not at the first weak
      // column on one side.
      if (sr < sl) {
        if (sl < 1) {
          TRACE("lgvd=%d, left=%d", toInt32(sl), left);
          return 0;
        }
        values.insert(values.begin(), toInt32(sl));
        --left;
        sl = strength(left);
      } else {
        if (sr < 1) {
          TRACE("rgvd=%d, right=%d", toInt32(sr), right);
          return 0;
        }
        values.push_back(toInt32(sr));
        ++right;
        sr = strength(right);
      }
    }
    found = true;
    candidate.values = std::move(values);
    // This is the column just left of the run: values[k] belongs to column x + 1 + k. The
    // alignment and the drawing in locateMarker count on this offset.
    candidate.x = left;
    candidate.y = y;
    candidate.sum = 0;
    for (int32_t v : candidate.values) candidate.sum += v;
    return 0;
  }
};

// Bounds siz and with it the cost of a search: siz limits the rows scanned, the columns in a run
// and the minima mask, which has at most siz x siz bytes.
constexpr int32_t kMaxMarkerHeight = 1024;

}  // namespace

// Of two list neighbours on adjacent rows the one with the smaller sum goes, and on equal sums the
// earlier one. Only list neighbours are compared, so the entries must come in row order; the
// direction does not matter because the distance is taken without its sign.
void DMatrixCode::thinEdgeCandidates(std::vector<EdgeCandidate>& list) {
  for (size_t i = 0; i + 1 < list.size(); ++i) {
    if (std::abs(int64_t{list[i].y} - list[i + 1].y) != 1) continue;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(list[i].sum > list[i + 1].sum ? i + 1 : i));
  }
}

// Collects index pairs whose edges lie about a marker height apart and whose runs start at most
// one column apart. d counts the rows strictly between the two edges and may run from siz - 1 to
// siz + 2. For siz = 20 and a top at row 100, bottoms at rows 120 to 123 qualify.
void DMatrixCode::pairEdgeCandidates(const std::vector<EdgeCandidate>& tops, const std::vector<EdgeCandidate>& bottoms,
                                     int siz, std::vector<EdgeCandidatePair>& pairs) {
  for (size_t t = 0; t < tops.size(); ++t)
    for (size_t b = 0; b < bottoms.size(); ++b) {
      const int64_t d = int64_t{bottoms[b].y} - tops[t].y - 1;
      if (d < siz - 1) continue;
      // Needs bottoms in rising row order: once one is too far down, the later ones are too far as
      // well.
      if (d > siz + 2) break;
      if (std::abs(int64_t{bottoms[b].x} - tops[t].x) <= 1) pairs.push_back(EdgeCandidatePair{t, b});
    }
}

// Walks the pairs once, keeping a best pair and whether it is still undisputed. A pair of middling
// strength puts the decision in doubt, and a later pair that clearly beats the best settles it
// again. winner is written only on success.
int DMatrixCode::selectWinner(const std::vector<EdgeCandidatePair>& pairs, const std::vector<EdgeCandidate>& bottoms,
                              const std::vector<EdgeCandidate>& tops, size_t& winner) {
  TRACE_SCOPE("selectWinner");
  if (pairs.empty()) return TRACE_ERROR("no winner");
  auto bot = [&](size_t i) { return bottoms[pairs[i].bottom].sum; };
  auto top = [&](size_t i) { return tops[pairs[i].top].sum; };
  bool haveBest = true;
  size_t best = 0;
  int64_t g = std::max(bot(0), top(0));
  TRACE("bot.gvd=%d, top.gvd=%d", toInt32(bot(0)), toInt32(top(0)));
  for (size_t i = 1; i < pairs.size(); ++i) {
    TRACE("bot.gvd=%d, top.gvd=%d", toInt32(bot(i)), toInt32(top(i)));
    // A new best must have both edges stronger than the stronger edge of the old best. Against a
    // best of 500 and 600, the pair 700 and 650 takes over; 300 and 550 raises doubt because 500 <
    // 550; 300 and 400 changes nothing. After a doubt g keeps its value, so the bar for a later
    // pair stays at 600.
    if (bot(i) > g && top(i) > g) {
      haveBest = true;
      best = i;
      g = std::max(bot(i), top(i));
    } else if (haveBest && std::min(bot(best), top(best)) < std::max(bot(i), top(i))) {
      TRACE("bbot.gvd=%d, btop.gvd=%d", toInt32(bot(best)), toInt32(top(best)));
      haveBest = false;
    }
  }
  if (!haveBest) return TRACE_ERROR("no winner");
  winner = best;
  return 0;
}

// Going on from the pair just decided finds the same pairs as starting
// again from the first (a removal makes no new pair), and only the eight
// positions around a minimum can hold its twin: eight look-ups a minimum.
void DMatrixCode::removeTwinMinima(std::vector<LocalMinimum>& minima) {
  if (minima.size() < 2) return;
  std::map<std::pair<int32_t, int32_t>, size_t> at;
  for (size_t i = 0; i < minima.size(); ++i) at.emplace(std::pair{minima[i].x, minima[i].y}, i);
  std::vector<uint8_t> removed(minima.size(), 0);
  // Grey sum of the 3 x 3 block, the tie-break between two touching minima of equal value.
  auto sum9 = [&](const LocalMinimum& m) {
    int64_t s = 0;
    for (int32_t dx = -1; dx <= 1; ++dx)
      for (int32_t dy = -1; dy <= 1; ++dy) s += MatrixImage::getPixel(m.x + dx, m.y + dy);
    return s;
  };
  std::vector<size_t> later;
  for (size_t i = 0; i < minima.size(); ++i) {
    if (removed[i]) continue;
    later.clear();
    for (int32_t dy = -1; dy <= 1; ++dy)
      for (int32_t dx = -1; dx <= 1; ++dx) {
        if (dx == 0 && dy == 0) continue;
        auto k = at.find(std::pair{minima[i].x + dx, minima[i].y + dy});
        // Pairs with an earlier index were already decided when that index was visited.
        if (k != at.end() && k->second > i) later.push_back(k->second);
      }
    // The look-ups come in neighbour order. Sorting brings back list order, which matters because
    // a minimum that has been removed takes no part in later decisions.
    std::sort(later.begin(), later.end());
    for (size_t k : later) {
      if (removed[k] || minima[k].value != minima[i].value) continue;
      // The minimum with the larger block sum stays, and on equal sums the earlier one. Once
      // minimum i itself is out, it must not remove further neighbours, hence the break.
      if (sum9(minima[i]) < sum9(minima[k])) {
        removed[i] = 1;
        break;
      }
      removed[k] = 1;
    }
  }
  // Compacts in place and keeps the order, on which qMatch21Pat relies to find the upper two
  // points first.
  size_t n = 0;
  for (size_t i = 0; i < minima.size(); ++i)
    if (!removed[i]) minima[n++] = minima[i];
  minima.resize(n);
}

// Checks the pattern and also reorders p for lsqMatch21Pat: the upper two from left to right, then
// the lower three from left to right. The first two entries must already be the upper ones, which
// holds because locateMarker collects minima row by row. Upper columns 12 and 20 with lower
// columns 8, 16 and 24 pass, since 8 <= 12 <= 16 <= 20 <= 24.
int DMatrixCode::qMatch21Pat(std::vector<FPoint>& p) {
  TRACE_SCOPE("qMatch21Pat");
  if (p.size() != 5) return TRACE_ERROR("#-spots=%d", static_cast<int>(p.size()));
  if (p[0].x > p[1].x) std::swap(p[0], p[1]);
  const float upper = static_cast<float>(std::max(p[0].y, p[1].y));
  for (size_t i = 2; i < 5; ++i)
    if (!(p[i].y > upper)) return TRACE_ERROR("horizontale Gruppierung inkonsistent");
  std::sort(p.begin() + 2, p.end(), [](const FPoint& a, const FPoint& b) { return a.x < b.x; });
  if (traceScope_.enabled())
    for (size_t i = 0; i < 5; ++i) TRACE("sptCenter[%d]=(%f,%f)", static_cast<int>(i), p[i].x, p[i].y);
  // Equal columns pass. The negated form makes a NaN coordinate fail as well.
  if (!(p[0].x >= p[2].x)) return TRACE_ERROR("!0>2");
  if (!(p[0].x <= p[3].x)) return TRACE_ERROR("!3>0");
  if (!(p[3].x <= p[1].x)) return TRACE_ERROR("!1>3");
  if (!(p[1].x <= p[4].x)) return TRACE_ERROR("!4>1");
  return 0;
}

// Fits point i to origin + step * (a[i], b[i]), where the origin is the left upper point. Each
// point gives one equation for x and one for y, ten in all for the three unknowns origin x, origin
// y and step. Points (12,10), (20,10), (8,18), (16,18), (24,18) give origin (12,10), step 4 and
// centre (16,14). The order of the points must be the one qMatch21Pat leaves.
int DMatrixCode::lsqMatch21Pat(const std::vector<FPoint>& points, FPoint& origin, double& step, FPoint& center) {
  TRACE_SCOPE("lsqMatch21Pat");
  static const double a[5] = {0, 2, -1, 1, 3};
  static const double b[5] = {0, 0, 2, 2, 2};
  if (points.size() != 5) return TRACE_ERROR("#-spots=%d", static_cast<int>(points.size()));
  Matrix X(3, 10);
  Vector y(10);
  for (int i = 0; i < 5; ++i) {
    X(2 * i, 0) = 1;
    X(2 * i, 1) = 0;
    X(2 * i, 2) = a[i];
    y[static_cast<size_t>(2 * i)] = points[static_cast<size_t>(i)].x;
    X(2 * i + 1, 0) = 0;
    X(2 * i + 1, 1) = 1;
    X(2 * i + 1, 2) = b[i];
    y[static_cast<size_t>(2 * i + 1)] = points[static_cast<size_t>(i)].y;
  }
  Vector est;
  if (lsqEstimate(X, y, est) != 0) return -1;
  if (est.size() != 3) return TRACE_ERROR("lsqEstimate gave %d values", static_cast<int>(est.size()));
  origin = FPoint{est[0], est[1]};
  step = est[2];
  if ((diagSwitches & kDiagMarker) != 0 && mrkScanPicture.width > 0)
    for (int i = 0; i < 5; ++i) mrkScanPicture.setBluePoint(FPoint{est[0] + a[i] * step, est[1] + b[i] * step});
  // Reached only after a completed fit, so a rejected pattern adds nothing to rDstSpt.
  rDstSpt.add(step);
  // The pattern spans -1 to 3 steps across and 0 to 2 steps down from the origin, so its middle is
  // one step right and one step down.
  center = FPoint{origin.x + step, origin.y + step};
  return 0;
}

// Adds four samples to each list: the diagonal neighbours to samples[0], the direct neighbours to
// samples[1] and the pixel under the point to samples[2]. A sample pairs blackness, 0 for grey 255
// and 1 for grey 0, with an offset from the point.
int DMatrixCode::sampleSE(std::vector<SpreadSample> (&samples)[3], const FPoint& point) {
  TRACE_SCOPE("DMatrixCode::sampleSE");
  const double x = point.x;
  const double y = point.y;
  // Offset of the point from the centre of its pixel. For x = 10.7 it is 0.2, so the right
  // neighbour, whose centre is 11.5, lies 1 - 0.2 = 0.8 away.
  const double fx = x - std::trunc(x) - 0.5;
  const double fy = y - std::trunc(y) - 0.5;
  const int32_t i = static_cast<int32_t>(std::floor(x));
  const int32_t j = static_cast<int32_t>(std::floor(y));
  auto blackness = [&](int32_t px, int32_t py) {
    return (255.0 - static_cast<double>(MatrixImage::getPixel(px, py))) / 255.0;
  };
  TRACE("x=%f, y=%f", x, y);
  // Offsets of a pixel's centre from the point, for pixel (i + di, j + dj).
  auto record = [&](int di, int dj) { return SpreadSample{blackness(i + di, j + dj), di - fx, dj - fy}; };
  for (const auto& d : {std::pair{-1, -1}, std::pair{1, -1}, std::pair{-1, 1}, std::pair{1, 1}})
    samples[0].push_back(record(d.first, d.second));
  for (const auto& d : {std::pair{0, -1}, std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, 1}})
    samples[1].push_back(record(d.first, d.second));
  // The pixel itself in its four mirror positions, so that it weighs as
  // much as each ring of neighbours.
  const double gv = blackness(i, j);
  for (const auto& m : {std::pair{1, 1}, std::pair{-1, 1}, std::pair{1, -1}, std::pair{-1, -1}})
    samples[2].push_back(SpreadSample{gv, m.first * -fx, m.second * -fy});
  TRACE("x=%f, y=%f, dist=%f, gv=%f", x, y, fx * fx + fy * fy, gv);
  return 0;
}

// Each stage narrows the result of the one before and an empty or ambiguous result ends the
// search, so the order is fixed. center is written only at the very end; on failure the caller's
// value stays.
int DMatrixCode::locateMarker(const FPoint& estimate, FPoint& center, bool& suspect, int&, MrkMeasures&) {
  TRACE_SCOPE("locateMarker");
  suspect = false;
  if (!rMrkHeight.defined()) return TRACE_ERROR("marker height undefined");
  const double meanHeight = std::floor(rMrkHeight.mean() + 0.5);
  // The search window is siz x siz pixels: bounded by the page and a limit.
  if (!(meanHeight >= 2 && meanHeight <= std::min(height, kMaxMarkerHeight))) return TRACE_ERROR("marker height %f out of range", meanHeight);
  // The range test above has to come first: it also refuses NaN, so the conversion fits an int32
  // and siz is at least 2.
  const int32_t siz = static_cast<int32_t>(meanHeight);
  // The limit of 1e9 leaves room in an int32 for the rounding and for adding or subtracting siz
  // afterwards.
  if (!std::isfinite(estimate.x) || !std::isfinite(estimate.y) || std::fabs(estimate.x) > 1e9 || std::fabs(estimate.y) > 1e9)
    return TRACE_ERROR("estimate out of range");
  const int32_t x0 = static_cast<int32_t>(std::floor(estimate.x + 0.5));
  const int32_t y0 = static_cast<int32_t>(std::floor(estimate.y + 0.5));
  TRACE("start(%d,%d)", x0, y0);
  const bool diag = (diagSwitches & kDiagMarker) != 0;
  if (diag && markerCopy) markerCopy->setPixel(x0, y0, 128);

  MatrixImage& image = *this;
  std::vector<EdgeCandidate> tops, bottoms;
  bool found = false;
  EdgeCandidate cand;
  // Both scans begin on the estimate's own row and move away from it, so tops is in falling and
  // bottoms in rising row order.
  for (int32_t y = y0; y >= std::max(0, y0 - siz); --y) {
    EdgeScanner::scanEdge(image, x0, y, siz, found, cand, true);
    if (found) tops.push_back(cand);
  }
  for (int32_t y = y0; y <= std::min(height - 1, y0 + siz); ++y) {
    EdgeScanner::scanEdge(image, x0, y, siz, found, cand, false);
    if (found) bottoms.push_back(cand);
  }
  thinEdgeCandidates(tops);
  thinEdgeCandidates(bottoms);

  std::vector<EdgeCandidatePair> pairs;
  pairEdgeCandidates(tops, bottoms, siz, pairs);
  if (pairs.empty()) return TRACE_ERROR("no top/bottom-Pair");
  size_t winner = 0;
  // A single pair wins without any comparison of strengths.
  if (pairs.size() > 1 && selectWinner(pairs, bottoms, tops, winner) != 0) {
    if (diag && markerCopy) {
      for (const EdgeCandidatePair& p : pairs) {
        const EdgeCandidate& t = tops[p.top];
        const EdgeCandidate& b = bottoms[p.bottom];
        for (size_t k = 0; k < t.values.size(); ++k) markerCopy->setPixel(t.x + 1 + static_cast<int32_t>(k), t.y, 126);
        for (size_t k = 0; k < b.values.size(); ++k) markerCopy->setPixel(b.x + 1 + static_cast<int32_t>(k), b.y, 128);
      }
      saveDiagnosticImage(*markerCopy, "marker", diagDir, "tr_mrk", "bmp");
    }
    return -1;
  }
  EdgeCandidate t = tops[pairs[winner].top];
  EdgeCandidate b = bottoms[pairs[winner].bottom];

  // Align the two runs to one column.
  if (b.x == t.x - 1) {
    if (b.values.front() < t.values.back())
      b.x += 1;
    else
      t.x -= 1;
  } else if (b.x == t.x + 1) {
    if (t.values.front() < b.values.back())
      t.x += 1;
    else
      b.x -= 1;
  }
  const int32_t X0 = t.x;

  // Local minima of the window between the edges.
  const int32_t wy0 = t.y + 2;
  const int32_t nRows = b.y - t.y - 3;
  std::vector<LocalMinimum> minima;
  if (nRows > 0) {
    // A set entry means that a darker neighbour is already known, which spares that pixel its own
    // test.
    std::vector<uint8_t> mask(static_cast<size_t>(nRows) * static_cast<size_t>(siz), 0);
    auto inWindow = [&](int32_t x, int32_t y) { return x >= X0 && x < X0 + siz && y >= wy0 && y < wy0 + nRows; };
    auto maskAt = [&](int32_t x, int32_t y) -> uint8_t& {
      return mask[static_cast<size_t>(y - wy0) * static_cast<size_t>(siz) + static_cast<size_t>(x - X0)];
    };
    for (int32_t y = wy0; y < wy0 + nRows; ++y)
      for (int32_t x = X0; x < X0 + siz; ++x) {
        if (maskAt(x, y)) {
          TRACE("luschig");
          continue;
        }
        const int64_t v = image.getPixel(x, y);
        bool rejected = false;
        for (int32_t nx = x - 1; nx <= x + 1 && !rejected; ++nx)
          for (int32_t ny = y - 1; ny <= y + 1; ++ny) {
            if (nx == x && ny == y) continue;
            const int64_t n = image.getPixel(nx, ny);
            // Only a strictly darker neighbour rejects, so a flat minimum two pixels wide yields
            // two entries; removeTwinMinima reduces them to one.
            if (n < v) {
              rejected = true;
              break;
            }
            // The mark holds even if this pixel is rejected later, since its neighbour is brighter
            // than it either way.
            if (n > v && inWindow(nx, ny)) maskAt(nx, ny) = 1;
          }
        if (!rejected) minima.push_back(LocalMinimum{x, y, toInt32(v)});
      }
  }

  removeTwinMinima(minima);

  // Each minimum's 3 x 3 centre of darkness.
  std::vector<FPoint> points;
  for (const LocalMinimum& m : minima) {
    // Mean position weighted by 255 - grey; the added 0.5 turns pixel indexes into pixel centres.
    // If columns 10 and 11 carry darkness 200 and 100, x is 10.33 + 0.5 = 10.83.
    double sw = 0, sx = 0, sy = 0;
    for (int32_t dx = -1; dx <= 1; ++dx)
      for (int32_t dy = -1; dy <= 1; ++dy) {
        const double w = 255.0 - static_cast<double>(image.getPixel(m.x + dx, m.y + dy));
        sw += w;
        sx += w * (m.x + dx);
        sy += w * (m.y + dy);
      }
    // No darkness to weigh (a white plateau): the pixel's own centre.
    points.push_back(sw != 0 ? FPoint{sx / sw + 0.5, sy / sw + 0.5} : FPoint{m.x + 0.5, m.y + 0.5});
  }

  if (qMatch21Pat(points) != 0) {
    if (diag) {
      if (mrkScanPicture.width > 0) mrkScanPicture.saveAs("marker", diagDir, "tr_mrkz");
      if (markerCopy) saveDiagnosticImage(*markerCopy, "marker", diagDir, "tr_mrk", "bmp");
    }
    return -1;
  }
  FPoint origin, mrkCenter;
  double step = 0;
  if (lsqMatch21Pat(points, origin, step, mrkCenter) != 0) return -1;
  TRACE("mrkCnt(%f,%f)", mrkCenter.x, mrkCenter.y);
  // Sampling waits until pattern and fit are accepted, so that rejected spots do not enter
  // seSamples.
  for (const FPoint& p : points)
    if (sampleSE(seSamples, p) != 0) return -1;
  center = mrkCenter;
  return 0;
}
