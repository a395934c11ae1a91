// The upper-left marker of a located code: the white hole that fits the
// candidate corner best, its outer size, and the code's scale from the
// calibration lattice.
#include <algorithm>
#include <cmath>

#include "core/Trace.h"
#include "matrixcode/DMatrixCode.h"
#include "matrixcode/FuzzyEdgeScanner.h"

// Measures the upper-left marker in steps that pass results on through member fields. The best
// white square gives the centre and inner sizes, two edge searches from that centre give the outer
// sizes, and a lattice fit adds the spot pitch to rDstSpt. getMrkSizSpt needs all of these, and
// the later methods turn the pitch plus dstSpt, spotSize and mrkSizSpt into a spot size and pixel
// bounds. The XYUL methods flip y with height - y and hand over to their RCBL partners, which work
// in rows and columns.
int DMatrixCodeMarker::getUpperLeftMarkerXYUL(double x, double y, FPoint& center, float& innerW, float& innerH,
                                              int& size) {
  TRACE_SCOPE("getUpperLeftMarkerXYUL");
  FPoint rc;
  TRACE_LINE();
  if (getUpperLeftMarkerRCBL(static_cast<int>(std::floor(height - y)), static_cast<int>(std::floor(x)), rc, innerW,
                             innerH, size) != 0)
    return -1;
  // rc carries the row in x and the column in y, so this swaps the axes and flips back: with
  // height 100, rc (30.5, 12) becomes (12, 69.5).
  center = FPoint{rc.y, height - rc.x};
  ulMrkCenter = center;
  innerMrkW = innerW;
  innerMrkH = innerH;
  markerSize = size;
  return 0;
}

int DMatrixCodeMarker::getUpperLeftMarkerRCBL(int row, int column, FPoint& centerRC, float& innerW, float& innerH,
                                              int& size) {
  TRACE_SCOPE("getUpperLeftMarkerRCBL");
  const int H = height;
  int llRow = row - 10;
  int llCol = column - 10;
  int rows = 20;
  int cols = 20;
  // The window covers row - 10 to row + 9 and is cut at the last row: H = 100 and row = 95 give
  // clipX = 5, leaving the 15 rows 85 to 99.
  const int clipX = row + 10 - H;
  if (clipX > 0) rows = 20 - clipX;
  const int clipY = 10 - column;
  if (clipY > 0) {
    llCol = 0;
    cols = 20 - clipY;
  }
  // A cut of 20 or more leaves the window empty, which happens from row H + 10 upwards or column
  // -10 downwards.
  if (clipX >= 20 || clipY >= 20) return TRACE_ERROR("out-of-range(%d,%d)", row, column);
  TRACE("ulRectll(%d,%d) ,width=%d,height=%d, ulOfAOMRE(%d,%d), clipX=%d, clipY=%d, height=%d, width=%d", llRow, llCol,
        cols, rows, row, column, clipX, clipY, H, width);
  MarginIntegrals mi;
  TRACE_LINE();
  if (mi.integrals2s(*this, llRow, llCol, cols, rows, 6) != 0) return -1;
  bool any = false;
  int bestRow = 0;
  int bestCol = 0;
  for (int r = llRow; r < llRow + rows; ++r)
    for (int c = llCol; c < llCol + cols; ++c) {
      uint8_t better = 0;
      TRACE_LINE();
      if (mi.ulmrgness(r, c, *this, better) != 0) return -1;
      // No score is compared here; the last cell that ulmrgness flags is the one that stays.
      if (better) {
        any = true;
        bestRow = r;
        bestCol = c;
        TRACE("new bestUL(%d,%d)", c, H - 1 - r);
      }
    }
  if (!any) return TRACE_ERROR("uggh");
  TRACE("bestUL(%d,%d)", bestCol, H - 1 - bestRow);
  const int sr0 = std::max(bestRow - 8, 0);
  const int sr1 = std::min(bestRow + 1, H - 1);
  const int sc0 = std::max(bestCol - 2, 0);
  const int sc1 = std::min(bestCol + 7, width - 1);
  TRACE("lastULWC(%d,%d), searchRect=ll(%d,%d) ,width=%d,height=%d", bestCol, H - 1 - bestRow, sr0, sc0,
        sc1 - sc0 + 1, sr1 - sr0 + 1);
  bool found = false;
  int32_t bestDiff = 0;
  {
    // Squares may leave the image, for example r = 0 with ms = 18 starts at row -17, so the search
    // runs under the kWhite out-of-range mode.
    OutOfRangeScope oor(*this, MatrixImage::kWhite);
    for (int ms = 5; ms <= 18; ++ms)
      for (int r = sr0; r <= sr1; ++r)
        for (int c = sc0; c <= sc1; ++c) {
          int32_t diff = 0;
          double cr = 0;
          double cc = 0;
          float w = 0;
          float h = 0;
          uint8_t defined = 0;
          int weakest = 0;
          WhiteRectSample sample;
          TRACE_LINE();
          // Cell (r, c) is the square's corner with the highest row and lowest column, so growing
          // ms extends it towards lower rows and higher columns.
          if (sampleWhiteRectangle(r - ms + 1, c, ms, ms, diff, cr, cc, w, h, defined, weakest, *this, sample) != 0)
            return -1;
          if (!defined) continue;
          // The strict comparison keeps the earlier square on a tie, hence the smaller ms; the
          // first defined one is taken whatever its diff.
          if (!found || diff > bestDiff) {
            found = true;
            bestDiff = diff;
            centerRC = FPoint{cr, cc};
            innerW = w;
            innerH = h;
            size = ms;
            TRACE("maxGVD=%d, bestMS=%d, bestUL(%d,%d), mrkCenter(%f,%f)", diff, ms, c, H - 1 - r, cc, H - cr);
          }
        }
  }
  if (!found) return TRACE_ERROR("marker not found");
  TRACE("upperLeftMarker((%f,%f)), markerSize=%d", centerRC.y, H - centerRC.x, size);
  return 0;
}

int DMatrixCodeMarker::outerMeasureOfULMrkXYUL(double x, double y, float innerSize, float& outerW, float& outerH) {
  TRACE_SCOPE("outerMeasureOfULMrkXYUL");
  TRACE_LINE();
  if (outerMeasureOfULMrkRCBL(height - y, x, innerSize, outerW, outerH) != 0) return -1;
  outerMrkW = outerW;
  outerMrkH = outerH;
  return 0;
}

int DMatrixCodeMarker::outerMeasureOfULMrkRCBL(double row, double column, float d, float& outerW, float& outerH) {
  TRACE_SCOPE("outerMeasureOfULMrkRCBL");
  const int L = static_cast<int>(std::floor(d + 0.5));
  OutOfRangeScope oor(*this, MatrixImage::kWhite);
  // Starts one pixel inside the hole's rounded corner: row 50, column 40 and d = 10 give (54, 36).
  RCPoint start{static_cast<int>(std::floor(row + d / 2 + 0.5)) - 1, static_cast<int>(std::floor(column - d / 2 + 0.5)) + 1};
  TRACE("start(%d,%d)", start.row, start.column);
  RCPoint best;
  float coverage = 0;
  uint8_t found = 0;
  TRACE_LINE();
  if (locateStrongestEdge(start, RCPoint{1, 0}, 7, kHorBlack2White, L, best, coverage, found, *this) != 0) return -1;
  if (!found) return TRACE_ERROR("no edge");
  // Only one side is measured and doubled about the centre: an edge at 57 + 0.5 with row 50 gives
  // 15.
  outerH = static_cast<float>(2 * (best.row + coverage - row));
  TRACE("pos(%d,%d), coverage=%f, center(%f,%f), h=%f", best.row, best.column, coverage, row, column, outerH);
  start = RCPoint{static_cast<int>(std::floor(row - d / 2 + 0.5)), static_cast<int>(std::floor(column - d / 2 + 0.5))};
  TRACE_LINE();
  // The walk runs towards lower columns, while the edge kind reads in rising column order, so
  // leaving the black frame counts as white to black.
  if (locateStrongestEdge(start, RCPoint{0, -1}, 7, kVerWhite2Black, L, best, coverage, found, *this) != 0) return -1;
  if (!found) return TRACE_ERROR("no edge");
  // Coverage counts back from the pixel's high side: best.column 32 with coverage 0.25 puts the
  // edge at 32.75.
  const double left = best.column + 1 - coverage;
  outerW = static_cast<float>(2 * (column - left));
  TRACE("left=%f, coverage=%f, w=%f", left, coverage, outerW);
  return 0;
}

int DMatrixCodeMarker::calSpots2dstSpt(const std::vector<CalSptEntry>& mesh) {
  TRACE_SCOPE("calSpots2dstSpt");
  Matrix X(3, 30);
  Vector y(30, 0.0);
  for (const CalSptEntry& e : mesh) {
    // Cell (0,0) would give k = -1; the other 15 cells of the 4 x 4 lattice fill the 30 equations
    // exactly.
    if (e.row < 0 || e.col < 0 || e.row > 3 || e.col > 3 || (e.row == 0 && e.col == 0))
      return TRACE_ERROR("bad calibration mesh. row=%d, col=%d", e.row, e.col);
    const int k = e.col + 4 * e.row - 1;
    // Each entry adds x = b0 + b2 * col and y = b1 + b2 * row, so both axes share one pitch; a
    // repeated cell overwrites its earlier equations.
    X(2 * k, 0) = 1;
    X(2 * k, 1) = 0;
    X(2 * k, 2) = e.col;
    y[static_cast<size_t>(2 * k)] = e.x;
    X(2 * k + 1, 0) = 0;
    X(2 * k + 1, 1) = 1;
    X(2 * k + 1, 2) = e.row;
    y[static_cast<size_t>(2 * k + 1)] = e.y;
  }
  Vector b;
  TRACE_LINE();
  if (lsqEstimate(X, y, b) != 0 || b.size() < 3) return -1;
  TRACE("2*dstSpt=%f", b[2]);
  // One lattice step spans two spot distances, so a fitted b[2] of 12 adds a pitch of 6.
  rDstSpt.add(b[2] / 2);
  calOrigin = FPoint{b[0], b[1]};
  return 0;
}

int DMatrixCodeMarker::getMrkSizSpt() {
  TRACE_SCOPE("getMrkSizSpt");
  if (!rDstSpt.defined() || rDstSpt.mean() <= 0) return TRACE_ERROR("rDstSpt undefined");
  const double mrkSiz = (innerMrkW + innerMrkH + outerMrkW + outerMrkH) / 4.0;
  TRACE("innerMrkW=%f, innerMrkH=%f, outerMrkW=%f, outerMrkH=%f", innerMrkW, innerMrkH, outerMrkW, outerMrkH);
  // The mean of inner and outer size runs between the middles of the frame's sides; 12 pixels at
  // pitch 2 are 6 steps, hence 7 spots.
  mrkSizSpt.set(static_cast<int>(std::floor(mrkSiz / rDstSpt.mean() + 0.5)) + 1);
  TRACE("mrkSiz=%f, rDstSpt=%f, mrkSizSpt=%d", mrkSiz, rDstSpt.mean(), mrkSizSpt.value);
  return 0;
}

int DMatrixCodeWMM::getSpotSize() {
  TRACE_SCOPE("DMatrixCodeWMM::getSpotSize");
  if (!rDstSpt.defined()) return TRACE_ERROR("rDstSpt undefined");
  rSpotSize.add(0.9);
  return 0;
}

int DMatrixCodeMarker::reCalculateSpotSize() {
  TRACE_SCOPE("reCalculateSpotSize");
  if (need(spotSize, "spotSize") != 0 || need(dstSpt, "dstSpt") != 0) return -1;
  if (!rDstSpt.defined()) return TRACE_ERROR("rDstSpt undefined");
  if (dstSpt.value <= 0) return TRACE_ERROR("dstSpt=%d", dstSpt.value);
  // Drops the provisional value from getSpotSize so that it cannot influence the new one.
  rSpotSize.clear();
  rSpotSize.add(rDstSpt.mean() * spotSize.value / dstSpt.value);
  return 0;
}

namespace {
void pixRectBounds(double lo, double hi, int32_t& minRect, int32_t& maxRect) {
  minRect = static_cast<int32_t>(std::floor(lo)) + 1;
  // A bound within 0.1 of a whole pixel is widened by one: lo 7.5 gives 8 but 7.05 gives 7, and hi
  // 9.5 gives 11 but 9.95 gives 12.
  if (lo - std::floor(lo) < 0.1) --minRect;
  maxRect = static_cast<int32_t>(std::ceil(hi)) + 1;
  if (std::ceil(hi) - hi < 0.1) ++maxRect;
}
}  // namespace

int DMatrixCodeMarker::calcMrkPixRect() {
  TRACE_SCOPE("calcMrkPixRect");
  pixRectBounds(std::min(innerMrkW, innerMrkH), std::max(innerMrkW, innerMrkH), minMrkPixRect, maxMrkPixRect);
  return 0;
}

int DMatrixCodeMarker::calcMrkPixRectWithMetaInfo() {
  TRACE_SCOPE("calcMrkPixRectWithMetaInfo");
  if (!rDstSpt.defined()) return TRACE_ERROR("rDstSpt undefined");
  if (need(dstSpt, "dstSpt") != 0 || need(mrkSizSpt, "mrkSizSpt") != 0 || need(spotSize, "spotSize") != 0) return -1;
  if (dstSpt.value <= 0) return TRACE_ERROR("dstSpt=%d", dstSpt.value);
  // The hole is the marker's centre-to-centre span less one spot, scaled to pixels: dstSpt 4,
  // mrkSizSpt 7, spotSize 3 and pitch 6 give (24 - 3) * 6 / 4 = 31.5, hence bounds 32 and 33.
  const float s = static_cast<float>((dstSpt.value * (mrkSizSpt.value - 1) - spotSize.value) * rDstSpt.mean() / dstSpt.value);
  pixRectBounds(s, s, minMrkPixRect, maxMrkPixRect);
  TRACE("minMrkPixRect=%d, maxMrkPixRect=%d", minMrkPixRect, maxMrkPixRect);
  return 0;
}
