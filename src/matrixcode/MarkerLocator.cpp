// Marker location from an estimate: the white hole found by region growing,
// measured by its edges and refined over slightly larger rectangles; the
// marker radius; the steps between neighbouring markers of the net.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/Trace.h"
#include "matrixcode/DMatrixCode.h"
#include "matrixcode/FuzzyEdgeScanner.h"

namespace {
int64_t grey(MatrixImage& image, int row, int column) { return image.GetPixelRCBL(row, column) & 0xFF; }

// The hole around centre (top-origin) measured along its centre row and
// column: on each side the crossing of the grey half-way between the centre
// pixel and the darkest pixel scanned, pixel centres at +0.5. Five parallel
// scans per side, the nearest crossing wins: a scan through a gap of the
// dotted frame reaches further. False when a side has no crossing within
// reach pixels.
bool scanHole(MatrixImage& image, const FPoint& centre, int reach, float& left, float& right, float& top,
              float& bottom) {
  const int x0 = static_cast<int>(std::floor(centre.x));
  const int y0 = static_cast<int>(std::floor(centre.y));
  auto at = [&](int x, int y) { return static_cast<double>(image.getPixel(x, y) & 0xFF); };
  const double white = at(x0, y0);
  double black = white;
  const int dirs[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
  for (const auto& d : dirs)
    for (int side = -2; side <= 2; ++side)
      for (int k = 1; k <= reach; ++k) black = std::min(black, at(x0 + side * d[1] + k * d[0], y0 + side * d[0] + k * d[1]));
  const double mid = (white + black) / 2;
  double dist[4];
  for (int i = 0; i < 4; ++i) {
    const int dx = dirs[i][0], dy = dirs[i][1];
    bool found = false;
    for (int side = -2; side <= 2; ++side) {
      const int sx = x0 + side * dy;
      const int sy = y0 + side * dx;
      for (int k = 0; k < reach; ++k) {
        const double a = at(sx + k * dx, sy + k * dy);
        const double b = at(sx + (k + 1) * dx, sy + (k + 1) * dy);
        if (a < mid) break;
        if (b < mid) {
          const double e = k + (a - mid) / (a - b);
          if (!found || e < dist[i]) dist[i] = e;
          found = true;
          break;
        }
      }
    }
    if (!found) return false;
  }
  left = static_cast<float>(x0 + 0.5 - dist[0]);
  right = static_cast<float>(x0 + 0.5 + dist[1]);
  top = static_cast<float>(y0 + 0.5 - dist[2]);
  bottom = static_cast<float>(y0 + 0.5 + dist[3]);
  return true;
}
}  // namespace

// A position as a pixel of the marker picture when that picture is on.
static const char* markerPosText(DMatrixCode& d, const FPoint& p, char* buffer, unsigned size) {
  if ((d.diagSwitches & kDiagMarker) != 0 && d.mrkScanPicture.width > 0) {
    const PixelPoint q = d.mrkScanPicture.fpoint2pixel(p);
    std::snprintf(buffer, size, "(%d,%d)", q.x, q.y);
    return buffer;
  }
  return p.toText(buffer, size);
}

// ---- region growing ---------------------------------------------------------------

int DMatrixCodeMarker::narrowWhiteMarkerRCBL(double row, double column, double& centerRow, double& centerColumn,
                                             int& llRow, int& llColumn, int& w, int& h) {
  TRACE_SCOPE("narrowWhiteMarkerRCBL");
  int r0 = static_cast<int>(row);
  int c0 = static_cast<int>(column);
  w = 1;
  h = 1;
  // A hole cannot be larger than the page: that bounds the growth when
  // reads outside the image answer a colour.
  const int target = std::min(maxMrkPixRect - 2, std::max(width, height) + 2);
  do {
    int64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    if (w <= h)
      for (int r = r0; r < r0 + h; ++r) {
        s0 += grey(*this, r, c0 - 1);
        s1 += grey(*this, r, c0 + w);
      }
    if (w >= h)
      for (int c = c0; c < c0 + w; ++c) {
        s3 += grey(*this, r0 + h, c);
        s2 += grey(*this, r0 - 1, c);
      }
    int side = 0;  // 0 left, 1 right, 3 up, 2 down
    if (w == h) {
      int64_t best = s0;
      if (s1 > best) best = s1, side = 1;
      if (s3 > best) best = s3, side = 3;
      if (s2 > best) best = s2, side = 2;
    } else if (w < h) {
      side = s1 > s0 ? 1 : 0;
    } else {
      side = s2 > s3 ? 2 : 3;
    }
    switch (side) {
      case 0:
        --c0;
        ++w;
        break;
      case 1:
        ++w;
        break;
      case 3:
        ++h;
        break;
      default:
        --r0;
        ++h;
        break;
    }
  } while (w < target || h < target);
  centerRow = r0 + h / 2.0;
  centerColumn = c0 + w / 2.0;
  llRow = r0;
  llColumn = c0;
  return 0;
}

int DMatrixCodeMarker::narrowWhiteMarkerXYUL(const FPoint& start, FPoint& center, int& llX, int& llY, int& w, int& h) {
  TRACE_SCOPE("narrowWhiteMarkerXYUL");
  double cr = 0, cc = 0;
  int llRow = 0, llColumn = 0;
  TRACE_LINE();
  if (narrowWhiteMarkerRCBL(height - start.y, start.x, cr, cc, llRow, llColumn, w, h) != 0) return -1;
  center = FPoint{cc, height - cr};
  llX = llColumn;
  llY = height - 1 - llRow;
  return 0;
}

// ---- marker location --------------------------------------------------------------

int DMatrixCodeMarker::locateMarker(const FPoint& estimate, FPoint& center, bool& suspect, int& quality,
                                    MrkMeasures& measures) {
  TRACE_SCOPE("DMatrixCodeMarker::locateMarker");
  char b1[48], b2[48];
  measures = MrkMeasures();
  suspect = false;
  quality = 0;
  TRACE("start%s/(%f,%f), minMrkPixRect=%d, maxMrkPixRect=%d", markerPosText(*this, estimate, b1, sizeof b1),
        estimate.x, estimate.y, minMrkPixRect, maxMrkPixRect);
  FPoint ca, cb;
  int ax = 0, ay = 0, aw = 0, ah = 0;
  int bx = 0, by = 0, bw = 0, bh = 0;
  TRACE_LINE();
  if (narrowWhiteMarkerXYUL(estimate, ca, ax, ay, aw, ah) != 0 || narrowWhiteMarkerXYUL(ca, cb, bx, by, bw, bh) != 0) {
    TRACE("%s", traceGetError());
    return -1;
  }
  center = cb;
  const int dx = std::abs(bx - ax);
  const int dy = std::abs(by - ay);
  suspect = dx > 1 || dy > 1;
  if (dx > 2 || dy > 2) {
    quality = -256;
    TRACE("narrowings %d,%d apart: qual=%d", dx, dy, quality);
    return 0;
  }
  TRACE("narrowed%s, ll%s, %dx%d", markerPosText(*this, cb, b1, sizeof b1),
        markerPosText(*this, FPoint{double(bx), double(by)}, b2, sizeof b2), bw, bh);

  OutOfRangeScope white(*this, kWhite);
  WhiteRectSample best;
  int32_t gvd = 0;
  FPoint c;
  TRACE_LINE();
  if (sampleWhiteRectangleXYUL(bx, by, bw, bh, c, gvd, *this, best) != 0) {
    TRACE("%s", traceGetError());
    return -1;
  }
  quality = gvd;
  center = c;
  int llx = bx, lly = by, rw = bw, rh = bh;
  TRACE("gvd=%d, ul=%d, top=%d, ur=%d, right=%d, lr=%d, bot=%d, ll=%d, left=%d", gvd, best.ulDiff, best.topSum,
        best.urDiff, best.rightSum, best.lrDiff, best.bottomSum, best.llDiff, best.leftSum);

  // Rectangles that contain the narrowed one, grown to the left and downwards.
  const int C = minMrkPixRect > 7 ? 3 : 2;
  const int64_t L = int64_t{maxMrkPixRect} + C - 2;
  for (int sy = 0; sy <= C; ++sy)
    for (int sx = 0; sx >= -C; --sx)
      for (int gh = sy; gh <= C; ++gh)
        for (int gw = -sx; gw <= C; ++gw) {
          if (std::abs(gw - gh) > 1 || int64_t{bh} + gh > L || int64_t{bw} + gw > L) continue;
          WhiteRectSample sample;
          FPoint sc;
          TRACE_LINE();
          if (sampleWhiteRectangleXYUL(bx + sx, by + sy, bw + gw, bh + gh, sc, gvd, *this, sample) != 0) {
            TRACE("%s", traceGetError());
            return -1;
          }
          if (gvd <= quality) continue;
          quality = gvd;
          center = sc;
          best = sample;
          llx = bx + sx;
          lly = by + sy;
          rw = bw + gw;
          rh = bh + gh;
          TRACE("improved%s, ll=%s, %dx%d, gvd=%d", markerPosText(*this, center, b1, sizeof b1),
                markerPosText(*this, FPoint{double(llx), double(lly)}, b2, sizeof b2), rw, rh, gvd);
          TRACE("ul=%d, top=%d, ur=%d, right=%d, lr=%d, bot=%d, ll=%d, left=%d", best.ulDiff, best.topSum, best.urDiff,
                best.rightSum, best.lrDiff, best.bottomSum, best.llDiff, best.leftSum);
        }

  measures.measured = best.centreDefined;
  if (measures.measured) {
    measures.left = best.left;
    measures.right = best.right;
    measures.bottom = best.bottom;
    measures.top = best.top;
    const float wide = best.right - best.left;
    const float high = best.bottom - best.top;
    TRACE("right(%f)-left(%f)=%f, bottom(%f)-top(%f)=%f", best.right, best.left, wide, best.bottom, best.top, high);
    measures.compressed = wide - high > 1 ? 1 : 0;
  }
  // A squashed hole is lower than the rows the rectangles reach: their top
  // and bottom stay about as far apart as the sides, or a sharp hole is not
  // measured at all. The hole scanned along its centre lines tells a squashed
  // hole of a plausible width, at least half as high as wide; its top and
  // bottom (and unmeasured sides) are then taken from the scan. The centre
  // stays the rectangle's: the net walk steps from it.
  float sl = 0, sr = 0, st = 0, sb = 0;
  const int reach = std::max(0, std::min(maxMrkPixRect, std::max(width, height)));
  if (!measures.compressed && scanHole(*this, center, reach, sl, sr, st, sb)) {
    TRACE("scanned right(%f)-left(%f)=%f, bottom(%f)-top(%f)=%f", sr, sl, sr - sl, sb, st, sb - st);
    const float wide = sr - sl, high = sb - st;
    if (wide - high > 1 && wide >= minMrkPixRect - 2 && wide <= maxMrkPixRect && 2 * high >= wide) {
      if (!measures.measured) {
        measures.left = sl;
        measures.right = sr;
        measures.measured = 1;
      }
      measures.top = st;
      measures.bottom = sb;
      measures.compressed = 1;
    }
  }
  TRACE("best%s/(%f,%f), ll%s, h=%d, w=%d, qual=%d, suspect=%s, stauch=%s", markerPosText(*this, center, b1, sizeof b1),
        center.x, center.y, markerPosText(*this, FPoint{double(llx), double(lly)}, b2, sizeof b2), rh, rw, quality,
        suspect ? "true" : "false", measures.compressed ? "true" : "false");
  return 0;
}

// ---- marker radius ----------------------------------------------------------------

int MatrixCode::calcMrkRadiusSpt() {
  TRACE_SCOPE("calcMrkRadiusSpt");
  if (need(mrkSizSpt, "mrkSizSpt") != 0) return -1;
  mrkRadiusSpt.set(static_cast<float>((mrkSizSpt.value - 1) * 0.5));
  return 0;
}

int DMatrixCode::calcMrkRadiusPix() {
  TRACE_SCOPE("calcMrkRadiusPix");
  if (!mrkRadiusSpt.defined) return TRACE_ERROR("mrkRadiusSpt undefined");
  if (!rDstSpt.defined()) return TRACE_ERROR("rDstSpt undefined");
  mrkRadiusPix = static_cast<float>(rDstSpt.mean() * mrkRadiusSpt.value);
  return 0;
}

// ---- marker steps -----------------------------------------------------------------

FPoint DMatrixCode::toLRMrk(const MrkNode& node) {
  TRACE_SCOPE("toLRMrk");
  double sx = 0, sy = 0;
  int n = 0;
  if (node.ul != nullptr) {
    TRACE("mrk(%d,%d)", node.col, node.row);
    const MrkNode* u = node.ul;
    const MrkNode* const around[3] = {u, u->ll, u->ur};
    for (const MrkNode* r : around) {
      if (r == nullptr || r->ul == nullptr || r->unlocated || r->ul->unlocated) continue;
      sx += r->center.x - r->ul->center.x;
      sy += r->center.y - r->ul->center.y;
      ++n;
    }
  }
  if (n == 0) return FPoint{rMrkStepA.mean(), rMrkStepB.mean()};
  return FPoint{sx / n, sy / n};
}

FPoint DMatrixCode::lrRetryStep(int k) const {
  const RunningStat& a = rMrkStepA;
  const RunningStat& b = rMrkStepB;
  switch (k) {
    case 1:
      return FPoint{a.min, b.min};
    case 2:
      return FPoint{a.min, b.mean()};
    case 3:
      return FPoint{a.min, b.max};
    case 4:
      return FPoint{a.mean(), b.min};
    case 5:
      return FPoint{a.mean(), b.max};
    case 6:
      return FPoint{a.max, b.min};
    case 7:
      return FPoint{a.max, b.mean()};
    case 8:
      return FPoint{a.max, b.max};
    default:
      return FPoint{a.mean(), b.mean()};
  }
}

FPoint DMatrixCode::llRetryStep(int k) const {
  const FPoint p = lrRetryStep(k);
  return FPoint{-p.y, p.x};
}

FPoint DMatrixCode::urRetryStep(int k) const {
  const FPoint p = lrRetryStep(k);
  return FPoint{p.y, -p.x};
}

// ---- layout coordinates -----------------------------------------------------------

int MatrixCode::ulSpt2MrkKS(int spotRow, int spotColumn, int& markerRow, int& markerColumn) {
  TRACE_SCOPE("ulSpt2MrkKS");
  if (need(spotShift, "spotShift") != 0) return -1;
  if (spotShift.value != 0) return TRACE_ERROR("spotShift unsupported");
  if (need(mrkKSUnitSpt, "mrkKSUnitSpt") != 0) return -1;
  if (mrkKSUnitSpt.value <= 0) return TRACE_ERROR("mrkKSUnitSpt=%d", mrkKSUnitSpt.value);
  markerRow = spotRow / mrkKSUnitSpt.value;
  markerColumn = spotColumn / mrkKSUnitSpt.value;
  return 0;
}

void MatrixCode::spt2MrkKS(const FPoint& point, FPoint& out) const {
  double u = 0, v = 0;
  mrkKS.toLocal(point.x, point.y, u, v);
  out = FPoint{std::floor(u + 0.5), std::floor(v + 0.5)};
}
