// Spot classification of the fuzzy decoder: one global two-class threshold
// over the grey means at the spot centres, then thresholds per context (the
// number of black 4-neighbours), repeated while spots keep changing, since
// ink that spreads from black neighbours darkens a white spot.
#include <algorithm>
#include <array>
#include <cinttypes>
#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/Trace.h"
#include "matrixcode/DMatrixCode.h"
#include "matrixcode/ErrorRecord.h"
#include "matrixcode/GreyMean.h"
#include "matrixcode/NumericsMatrix.h"
#include "matrixcode/NumericsThreshold.h"

namespace {
constexpr int kMaxPasses = 10;
constexpr int kContexts = 5;
// A context needs both colours and at least this many spots for a threshold.
constexpr int64_t kMinContextSpots = 9;
// The side of a spot's area, as a share of the pitch
// (spots are three quarters of it in the layouts printed).
constexpr double kBinarySpotShare = 0.75;

const char* colourName(int value) { return value == 1 ? "black" : "white"; }

// The spot's centre for trace lines: the picture pixel that shows it while
// the picture is on, else the page position.
std::string centreText(DMatrixCodeWMM& d, const SptCenter& cell) {
  if (d.diagSwitches & kDiagSpotClassification) {
    const PixelPoint p = d.sptClsPicture.fpoint2pixel(FPoint{cell.rx, cell.ry});
    return "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
  }
  std::ostringstream text;
  text << "(" << cell.rx << "," << cell.ry << ")";
  return text.str();
}

void markSpot(DMatrixCodeWMM& d, const SptCenter& cell, int value) {
  if ((d.diagSwitches & kDiagSpotClassification) == 0) return;
  if (value == 1)
    d.sptClsPicture.setRedPoint(FPoint{cell.rx, cell.ry});
  else
    d.sptClsPicture.setGreenPoint(FPoint{cell.rx, cell.ry});
}

// The spot exists in the spot matrix and in both per-spot tables.
bool spotInTables(const DMatrixCodeWMM& d, int row, int col) {
  if (row < 0 || col < 0) return false;
  const auto r = static_cast<size_t>(row);
  const auto c = static_cast<size_t>(col);
  return r < d.spotRows.size() && c < d.spotRows[r].size() && r < d.sptCenters.size() && c < d.sptCenters[r].size() &&
         r < d.sptSamples.size() && c < d.sptSamples[r].size();
}

// The pixel (row from the bottom, column) whose rest indexes the sample
// holds: pixel row H - 1 - y and column x. A rest index that was rounded up
// into the next pixel (near 0 while the exact centre lies in the upper half
// of the pixel: a centre on a whole row number, or just below a whole column
// number) belongs to that next pixel.
void samplePixel(const SptCenter& cell, const SptSample& sample, int32_t height, int32_t& row, int32_t& col) {
  row = height - 1 - cell.y;
  col = cell.x;
  const double rowPart = 1.0 - (cell.ry - cell.y);  // inside pixel row, from its lower edge
  const double colPart = cell.rx - cell.x;
  if (sample.subRow < 50 && rowPart >= 0.5) ++row;
  if (sample.subCol < 50 && colPart >= 0.5) ++col;
}

int lastColumnOfRowZero(const DMatrixCodeWMM& d) { return d.spotRows.empty() ? -1 : static_cast<int>(d.spotRows[0].size()) - 1; }
}  // namespace

// ---- meta spots ----------------------------------------------------------------

int DMatrixCodeWMM::classifyMetaSpotsWMM(int calibrationMode) {
  TRACE_SCOPE("DMatrixCodeWMM::classifyMetaSpotsWMM");
  if (calibrationMode > 1) {
    TRACE_LINE();
    if (initTraceSptCls() != 0) return -1;
  }
  TRACE_LINE();
  if (preClassifyMetaSpotsWMM() != 0) return -1;
  TRACE_LINE();
  return reClassifyMetaSpotsWMM(calibrationMode);
}

int DMatrixCodeWMM::preClassifyMetaSpotsWMM() {
  TRACE_SCOPE("DMatrixCodeWMM::preClassifyMetaSpotsWMM");
  SptIterator it(*this, fstMetaMeshSR.value, sptMtxHgt() - 1, 0, lastColumnOfRowZero(*this), kSpotMeta);
  TRACE_LINE();
  if (preClassifySpotsWMM(it) != 0) return -1;
  if (diagSwitches & kDiagSpotClassification) sptClsPicture.saveAs("spot-classification", diagDir, "tr_msptcl0");
  return 0;
}

int DMatrixCodeWMM::reClassifyMetaSpotsWMM(int calibrationMode) {
  TRACE_SCOPE("DMatrixCodeWMM::reClassifyMetaSpotsWMM");
  SptIterator it(*this, fstMetaMeshSR.value, sptMtxHgt() - 1, 0, lastColumnOfRowZero(*this), kSpotMeta);
  TRACE_LINE();
  if (reClassifySpotsWMM(it) != 0) return -1;
  if (diagSwitches & kDiagSpotClassification)
    sptClsPicture.saveAs("spot-classification", diagDir, "tr_msptcl-" + std::to_string(calibrationMode));
  return 0;
}

// ---- data spots ----------------------------------------------------------------

int DMatrixCodeWMM::classifySpotsWMM() {
  TRACE_SCOPE("DMatrixCodeWMM::classifySpotsWMM");
  TRACE_LINE();
  if (preClassifySpotsWMM() != 0) return -1;
  // One region list per classification, not one more region per call.
  regions.clear();
  TRACE_LINE();
  if (calculateRegions(*this, regions) != 0) return -1;
  TRACE_LINE();
  return reClassifySpotsWMM();
}

int DMatrixCodeWMM::preClassifySpotsWMM() {
  TRACE_SCOPE("DMatrixCodeWMM::preClassifySpotsWMM");
  SptIterator it(*this, kSpotData);
  TRACE_LINE();
  if (preClassifySpotsWMM(it) != 0) return -1;
  if (diagSwitches & kDiagSpotClassification) sptClsPicture.saveAs("spot-classification", diagDir, "tr_sptcl0");
  return 0;
}

int DMatrixCodeWMM::preClassifySpotsWMM(SptIterator& iterator) {
  TRACE_SCOPE("DMatrixCodeWMM::preClassifySpotsWMM");
  if (!rSpotSize.defined()) return TRACE_ERROR("rSpotSize undefined");
  const double size = rSpotSize.mean();
  CenterIndexRCBL kernel;
  kernel.Z = 100;
  kernel.last = 99;
  bool ok = true;
  TRACE_LINE();
  if (kernel.cnvFunc2GVMean(static_cast<float>(size), ok) != 0) return -1;
  if (!ok) TRACE("spotSize %f too big, set to 0.99", size);
  const int32_t ss = 2 * kernel.n + 1;
  const int32_t divisor = ss * ss;
  // The spot's area: a share of the pitch, at least a pixel.
  const double pitch = rDstSpt.defined() ? rDstSpt.mean() : size;
  const double binarySide = std::max(1.0, kBinarySpotShare * pitch);

  const SptIterator first = iterator;
  Threshold histogram;
  SptIterator it = first;
  int r = 0;
  int c = 0;
  while (it.next(r, c)) {
    if (!spotInTables(*this, r, c)) return TRACE_ERROR("spot (%d,%d) without centre", r, c);
    const SptCenter& cell = sptCenters[static_cast<size_t>(r)][static_cast<size_t>(c)];
    SptSample& sample = sptSamples[static_cast<size_t>(r)][static_cast<size_t>(c)];
    int32_t row = 0;
    int32_t col = 0;
    samplePixel(cell, sample, height, row, col);
    if (spotAreaMeans) {
      sample.gvMean = squareGreyMean(*this, width, height, cell.rx, cell.ry, binarySide, bpp == 1 ? whiteValue() : 255u);
    } else {
      const int32_t sum = kernel.gvMean(row, col, sample.subRow, sample.subCol, *this);
      // Grey values beyond 0..255 (not a grey page) stay inside the histogram.
      sample.gvMean = std::clamp<int32_t>(sum / divisor, 0, 255);
    }
    TRACE("(%d,%d), %s, gvMean=%d", r, c, centreText(*this, cell).c_str(), sample.gvMean);
    histogram.add(sample.gvMean);
  }
  int32_t threshold = 0;
  TRACE_LINE();
  if (histogram.calculate(threshold) != 0) return -1;
  SptIterator again = first;
  while (again.next(r, c)) {
    const int value = sptSamples[static_cast<size_t>(r)][static_cast<size_t>(c)].gvMean < threshold ? 1 : 0;
    spotRows[static_cast<size_t>(r)][static_cast<size_t>(c)].value = value;
    markSpot(*this, sptCenters[static_cast<size_t>(r)][static_cast<size_t>(c)], value);
  }
  return 0;
}

// ---- re-classification by context ------------------------------------------------

int DMatrixCodeWMM::reClassifySpotsWMM() {
  TRACE_SCOPE("DMatrixCodeWMM::reClassifySpotsWMM");
  int64_t previous = 0;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    int64_t total = 0;
    for (const SpotRegion& region : regions) {
      SptIterator it(*this, region.fstrow, region.lstrow, region.fstcol, region.lstcol, kSpotData);
      int changed = 0;
      TRACE_LINE();
      if (reClassifySpotsWMM(it, pass, changed) != 0) return -1;
      total += changed;
    }
    TRACE("nReclassified=%" PRId64, total);
    if (total == 0 || (pass > 0 && total == previous)) break;
    previous = total;
  }
  if (diagSwitches & kDiagSpotClassification) sptClsPicture.saveAs("spot-classification", diagDir, "tr_sptcl");
  return 0;
}

int DMatrixCodeWMM::reClassifySpotsWMM(SptIterator& iterator) {
  TRACE_SCOPE("DMatrixCodeWMM::reClassifySpotsWMM");
  int previous = 0;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    SptIterator it = iterator;
    int changed = 0;
    TRACE_LINE();
    if (reClassifySpotsWMM(it, pass, changed) != 0) break;
    if (pass > 0 && changed >= previous) break;
    previous = changed;
  }
  return 0;
}

int DMatrixCodeWMM::reClassifySpotsWMM(SptIterator& iterator, int pass, int& nChanged) {
  TRACE_SCOPE("DMatrixCodeWMM::reClassifySpotsWMM");
  nChanged = 0;
  Threshold h[kContexts];
  int64_t white[kContexts] = {};
  int64_t black[kContexts] = {};
  const SptIterator first = iterator;
  SptIterator it = first;
  int r = 0;
  int c = 0;
  while (it.next(r, c)) {
    if (!spotInTables(*this, r, c)) return TRACE_ERROR("spot (%d,%d) without centre", r, c);
    SptSample& sample = sptSamples[static_cast<size_t>(r)][static_cast<size_t>(c)];
    if (pass == 0) {
      int count = 0;
      countBlackNeighbours(r, c, count);
      sample.nBlackNeighbours = static_cast<uint8_t>(count);
    }
    const int i = std::min<int>(sample.nBlackNeighbours, kContexts - 1);
    h[i].add(sample.gvMean);
    if (spotRows[static_cast<size_t>(r)][static_cast<size_t>(c)].value == 1)
      ++black[i];
    else
      ++white[i];
  }
  bool degenerate[kContexts];
  int32_t thresh[kContexts] = {};
  const bool tracing = traceScope_.enabled();
  for (int i = 0; i < kContexts; ++i) {
    degenerate[i] = white[i] == 0 || black[i] == 0 || white[i] + black[i] < kMinContextSpots;
    if (!degenerate[i]) {
      TRACE_LINE();
      if (h[i].calculate(thresh[i]) != 0) return -1;
    }
    if (tracing) {
      TRACE("thresh[%d]=%d, n=%" PRId64 "%s", i, thresh[i], h[i].n, degenerate[i] ? ", degeneriert" : "");
      uint64_t running = 0;
      for (int v = 0; v < 256; ++v) {
        running += h[i].counts[v];
        TRACE("%03d: %5" PRIu64 " %5" PRIu64, v, h[i].counts[v], running);
      }
    }
  }
  int changed = 0;
  SptIterator again = first;
  while (again.next(r, c)) {
    const SptSample& sample = sptSamples[static_cast<size_t>(r)][static_cast<size_t>(c)];
    const int i = std::min<int>(sample.nBlackNeighbours, kContexts - 1);
    if (degenerate[i]) continue;
    const int value = sample.gvMean < thresh[i] ? 1 : 0;
    MatrixSpot& spot = spotRows[static_cast<size_t>(r)][static_cast<size_t>(c)];
    if (value == spot.value) continue;
    spot.value = value;
    ++changed;
    // Later spots of this pass already see the new context.
    updateNeighbourCounts(r, c, value);
    const SptCenter& cell = sptCenters[static_cast<size_t>(r)][static_cast<size_t>(c)];
    TRACE("reclassify %s to %s", centreText(*this, cell).c_str(), colourName(value));
    markSpot(*this, cell, value);
  }
  nChanged = changed;
  return 0;
}

// ---- the last classification: pixels at the lattice centres --------------------------

namespace {
// A page scaled without smoothing (moire) leaves spots of one or two pixels
// whose gaps come and go: the marker net's centres wander by up to a pixel
// there, so a sample at such a centre, or a mean around it, takes in a
// neighbour's pixel. The centres of a lattice fitted to all of them are
// exact to a few tenths, and the pixel that holds such a centre is the
// spot's own. Blur mixes into that pixel the ink of the pixels around it;
// their spots are known from the lattice, so a spot is the colour whose
// predicted grey is nearer to the pixel's.

// A data spot: the grey of its pixel and the spot that owns each of the
// eight pixels around it (none: a gap between spots).
struct LatticeSpot {
  int32_t row = 0, col = 0;
  int32_t grey = 0;
  std::array<int32_t, 8> ownerRow{}, ownerCol{};
  std::array<bool, 8> owned{};
};
// The eight pixels around a spot's pixel: four sharing an edge, then four
// sharing a corner.
constexpr int kAroundX[8] = {-1, 1, 0, 0, -1, 1, -1, 1};
constexpr int kAroundY[8] = {0, 0, -1, 1, -1, -1, 1, 1};
constexpr int kLatticePasses = 10;

// The grey (0..255) of the pixel (x, y) from the top, kept on the page.
int32_t pixelGrey(DMatrixCodeWMM& d, int32_t x, int32_t y) {
  x = std::clamp(x, 0, d.width - 1);
  y = std::clamp(y, 0, d.height - 1);
  const uint32_t white = d.bpp == 1 ? d.whiteValue() : 255u;
  const uint32_t v = std::min<uint32_t>(d.GetPixelRCBL(d.height - 1 - y, x), white);
  return white == 0 ? 255 : static_cast<int32_t>(255 * v / white);
}
}  // namespace

int DMatrixCodeWMM::classifySpotsOnLattice(const ScaledFrom* from) {
  TRACE_SCOPE("DMatrixCodeWMM::classifySpotsOnLattice");
  // x and y of spot (column c, row r) as a0 + a1 c + a2 r + a3 c r over all
  // computed centres.
  double n[4][4] = {};
  double sx[4] = {};
  double sy[4] = {};
  int64_t centres = 0;
  for (size_t r = 0; r < sptCenters.size(); ++r)
    for (size_t c = 0; c < sptCenters[r].size(); ++c) {
      const SptCenter& cell = sptCenters[r][c];
      if (cell.x == -1) continue;
      const double phi[4] = {1.0, static_cast<double>(c), static_cast<double>(r), static_cast<double>(c * r)};
      for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) n[i][j] += phi[i] * phi[j];
        sx[i] += phi[i] * cell.rx;
        sy[i] += phi[i] * cell.ry;
      }
      ++centres;
    }
  if (centres < 16) return TRACE_ERROR("%lld spot centres", static_cast<long long>(centres));
  double a[4] = {};
  double b[4] = {};
  TRACE_LINE();
  if (solveEquation4(n[0], n[1], n[2], n[3], sx, a) != 0 || solveEquation4(n[0], n[1], n[2], n[3], sy, b) != 0)
    return -1;
  TRACE("x=%f%+f c%+f r%+f cr, y=%f%+f c%+f r%+f cr", a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3]);
  // The ink of a spot covers this share of the pitch each way.
  const double share = spotSize.defined && dstSpt.defined && dstSpt.value > 0
                           ? static_cast<double>(spotSize.value) / dstSpt.value
                           : kBinarySpotShare;
  // Where the lattice point (c, r) lies on the pixels read: this page's,
  // or those it was scaled from, through the turns made since it was given
  // (each quarter turn took the point (x, y) from (height - y, x) before it).
  const int32_t readWidth = from != nullptr ? from->width : width;
  const int32_t readHeight = from != nullptr ? from->height : height;
  auto place = [&](double c, double r, double& x, double& y) {
    x = a[0] + a[1] * c + a[2] * r + a[3] * c * r;
    y = b[0] + b[1] * c + b[2] * r + b[3] * c * r;
    if (from == nullptr) return;
    int32_t h = height, w = width;
    for (int32_t turn = 0; turn < quarterTurns; ++turn) {
      const double before = h - y;
      y = x, x = before;
      std::swap(w, h);
    }
    const double* m = from->m;
    const double gx = m[0] + m[1] * x + m[2] * y;
    y = m[3] + m[4] * x + m[5] * y;
    x = gx;
  };
  auto greyAt = [&](int32_t x, int32_t y) {
    if (from == nullptr) return pixelGrey(*this, x, y);
    x = std::clamp(x, 0, from->width - 1);
    y = std::clamp(y, 0, from->height - 1);
    return static_cast<int32_t>(from->values[static_cast<size_t>(y) * from->width + x]);
  };
  if (from != nullptr && (from->width < 1 || from->height < 1 || from->values == nullptr))
    return TRACE_ERROR("no pixels to read");
  std::vector<LatticeSpot> spots;
  Threshold histogram;
  SptIterator it(*this, kSpotData);
  int r = 0;
  int c = 0;
  while (it.next(r, c)) {
    if (!spotInTables(*this, r, c)) return TRACE_ERROR("spot (%d,%d) without centre", r, c);
    double x = 0, y = 0, xNext = 0, yNext = 0, xBelow = 0, yBelow = 0;
    place(c, r, x, y);
    // Pixel offsets to spot offsets: the inverse of the lattice's
    // derivatives (exact differences, the lattice being linear in c and in r).
    place(c + 1, r, xNext, yNext);
    place(c, r + 1, xBelow, yBelow);
    const bool onThisPage = from == nullptr;
    const double xc = onThisPage ? a[1] + a[3] * r : xNext - x, xr = onThisPage ? a[2] + a[3] * c : xBelow - x;
    const double yc = onThisPage ? b[1] + b[3] * r : yNext - y, yr = onThisPage ? b[2] + b[3] * c : yBelow - y;
    const double det = xc * yr - xr * yc;
    if (!(std::fabs(det) >= 0.25)) return TRACE_ERROR("lattice of %f pixels a spot", det);
    if (!std::isfinite(x) || !std::isfinite(y)) return TRACE_ERROR("spot (%d,%d) off the lattice", r, c);
    LatticeSpot spot;
    spot.row = r, spot.col = c;
    // A centre off the page takes the page's edge pixel.
    const auto px = static_cast<int32_t>(std::floor(std::clamp(x, -1.0, static_cast<double>(readWidth))));
    const auto py = static_cast<int32_t>(std::floor(std::clamp(y, -1.0, static_cast<double>(readHeight))));
    spot.grey = greyAt(px, py);
    for (int k = 0; k < 8; ++k) {
      const double dx = px + kAroundX[k] + 0.5 - x, dy = py + kAroundY[k] + 0.5 - y;
      const double dc = (yr * dx - xr * dy) / det, dr = (xc * dy - yc * dx) / det;
      // A pixel next to the spot's lies within a spot or two of it; one
      // farther off (a centre off the page) is taken for no spot's.
      const double oc = std::round(std::clamp(dc, -2.0, 2.0)), orow = std::round(std::clamp(dr, -2.0, 2.0));
      spot.owned[k] = std::fabs(dc - oc) < share / 2 && std::fabs(dr - orow) < share / 2;
      spot.ownerRow[k] = r + static_cast<int32_t>(orow);
      spot.ownerCol[k] = c + static_cast<int32_t>(oc);
    }
    histogram.add(spot.grey);
    spots.push_back(spot);
  }
  int32_t threshold = 0;
  TRACE_LINE();
  if (histogram.calculate(threshold) != 0) return -1;
  auto valueAt = [&](int32_t row, int32_t col) {
    if (row < 0 || col < 0 || static_cast<size_t>(row) >= spotRows.size() ||
        static_cast<size_t>(col) >= spotRows[static_cast<size_t>(row)].size())
      return 0;  // the white margin
    return spotRows[static_cast<size_t>(row)][static_cast<size_t>(col)].value == 1 ? 1 : 0;
  };
  for (const LatticeSpot& spot : spots)
    spotRows[static_cast<size_t>(spot.row)][static_cast<size_t>(spot.col)].value = spot.grey < threshold ? 1 : 0;
  // The model's terms for a spot of the colour own: 1, own, the inked pixels
  // sharing an edge with its pixel, those sharing a corner.
  auto terms = [&](const LatticeSpot& spot, int own, double phi[4]) {
    phi[0] = 1, phi[1] = own, phi[2] = 0, phi[3] = 0;
    for (int k = 0; k < 8; ++k) {
      if (!spot.owned[k]) continue;
      const bool self = spot.ownerRow[k] == spot.row && spot.ownerCol[k] == spot.col;
      phi[k < 4 ? 2 : 3] += self ? own : valueAt(spot.ownerRow[k], spot.ownerCol[k]);
    }
  };
  for (int pass = 0; pass < kLatticePasses; ++pass) {
    double m[4][4] = {};
    double g[4] = {};
    for (const LatticeSpot& spot : spots) {
      double phi[4];
      terms(spot, valueAt(spot.row, spot.col), phi);
      for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) m[i][j] += phi[i] * phi[j];
        g[i] += phi[i] * spot.grey;
      }
    }
    double beta[4] = {};
    {
      // All spots of one colour, or no ink around any: the classification
      // by the threshold stands.
      const ErrorRecord before;
      if (solveEquation4(m[0], m[1], m[2], m[3], g, beta) != 0) {
        before.restore();
        break;
      }
    }
    // Ink darkens its pixel.
    if (!(beta[1] < 0)) break;
    int changed = 0;
    for (const LatticeSpot& spot : spots) {
      double black[4], white[4];
      terms(spot, 1, black);
      terms(spot, 0, white);
      double greyBlack = 0, greyWhite = 0;
      for (int i = 0; i < 4; ++i) greyBlack += beta[i] * black[i], greyWhite += beta[i] * white[i];
      const int value = std::fabs(spot.grey - greyBlack) < std::fabs(spot.grey - greyWhite) ? 1 : 0;
      MatrixSpot& cell = spotRows[static_cast<size_t>(spot.row)][static_cast<size_t>(spot.col)];
      if (value == cell.value) continue;
      cell.value = value;
      ++changed;
    }
    TRACE("pass %d: grey=%f%+f ink%+f edge%+f corner, %d changed", pass, beta[0], beta[1], beta[2], beta[3], changed);
    if (changed == 0) break;
  }
  for (const LatticeSpot& spot : spots)
    markSpot(*this, sptCenters[static_cast<size_t>(spot.row)][static_cast<size_t>(spot.col)],
             spotRows[static_cast<size_t>(spot.row)][static_cast<size_t>(spot.col)].value);
  return 0;
}

// ---- neighbour counts --------------------------------------------------------------

namespace {
// Calls f(row, col) for every existing 4-neighbour: left, right, below, above.
template <class F>
void forEachNeighbour(const MatrixCode& code, int row, int col, F f) {
  const auto& rows = code.spotRows;
  const auto rowLength = [&](int r) { return static_cast<int>(rows[static_cast<size_t>(r)].size()); };
  if (col - 1 >= 0) f(row, col - 1);
  if (col + 1 < rowLength(row)) f(row, col + 1);
  if (row + 1 < code.sptMtxHgt() && col < rowLength(row + 1)) f(row + 1, col);
  if (row - 1 >= 0 && col < rowLength(row - 1)) f(row - 1, col);
}
}  // namespace

int DMatrixCodeWMM::countBlackNeighbours(int row, int col, int& count) {
  count = 0;
  if (row < 0 || col < 0 || row >= sptMtxHgt() || col >= static_cast<int>(spotRows[static_cast<size_t>(row)].size())) {
    TRACE_SCOPE("DMatrixCodeWMM::countBlackNeighbours");
    return TRACE_ERROR("spot (%d,%d) outside the matrix", row, col);
  }
  forEachNeighbour(*this, row, col, [&](int r, int c) {
    if (spotRows[static_cast<size_t>(r)][static_cast<size_t>(c)].value == 1) ++count;
  });
  return 0;
}

int DMatrixCodeWMM::updateNeighbourCounts(int row, int col, int newValue) {
  if (row < 0 || col < 0 || row >= sptMtxHgt() || col >= static_cast<int>(spotRows[static_cast<size_t>(row)].size())) {
    TRACE_SCOPE("DMatrixCodeWMM::updateNeighbourCounts");
    return TRACE_ERROR("spot (%d,%d) outside the matrix", row, col);
  }
  forEachNeighbour(*this, row, col, [&](int r, int c) {
    if (static_cast<size_t>(r) >= sptSamples.size() || static_cast<size_t>(c) >= sptSamples[static_cast<size_t>(r)].size())
      return;
    uint8_t& n = sptSamples[static_cast<size_t>(r)][static_cast<size_t>(c)].nBlackNeighbours;
    // A count that was never taken (a spot outside the classified range)
    // stays within 0..4.
    if (newValue == 1) {
      if (n < 4) ++n;
    } else if (n > 0) {
      --n;
    }
  });
  return 0;
}
