#include "matrixcode/M01Layout.h"

#include <algorithm>
#include <string>

#include "core/DiagnosticText.h"
#include "core/Trace.h"

namespace {
// Absorbs rounding only: exact mesh coordinates are multiples of 1/(10 U nmh).
constexpr double kInsideTolerance = 0.001;
}  // namespace

// ---- meta-mesh pattern ------------------------------------------------------

int MatrixCodeMetaInfo::calcMetaMeshPattern() {
  TRACE_SCOPE("calcMetaMeshPattern");
  if (!mrkSizSpt.defined) {
    TRACE("mrkSizSpt undefined");
    return TRACE_ERROR("mrkSizSpt undefined");
  }
  if (mrkSizSpt.value < 4) return TRACE_ERROR("Markersize(%d)<minimum(%d)", mrkSizSpt.value, 4);
  metaInfoPattern.set(mrkSizSpt.value <= 5 ? 4 : mrkSizSpt.value <= 7 ? 2 : 1);
  return 0;
}

int MatrixCodeMetaInfo::nMetaMeshesVer(int& n) {
  if (need(metaInfoPattern, "metaInfoPattern") != 0) return -1;
  n = metaInfoPattern.value == 4 ? 2 : 1;
  return 0;
}

int MatrixCodeMetaInfo::nMetaMeshesHor(int& n) {
  if (need(metaInfoPattern, "metaInfoPattern") != 0) return -1;
  n = metaInfoPattern.value == 1 ? 1 : 2;
  return 0;
}

int MatrixCodeMetaInfo::MetaMeshes(int& n) {
  int v = 0;
  int h = 0;
  if (nMetaMeshesVer(v) != 0 || nMetaMeshesHor(h) != 0) return -1;
  n = v * h;
  return 0;
}

int MatrixCodeMetaInfo::minMtxWidMrk(int& w) {
  int v = 0;
  int h = 0;
  if (nMetaMeshesVer(v) != 0 || nMetaMeshesHor(h) != 0) return -1;
  w = v + 3 * h + 2;
  return 0;
}

int MatrixCodeMetaInfo::fstMetaMeshRow() {
  TRACE_SCOPE("fstMetaMeshRow");
  if (need(mrkKSUnitSpt, "mrkKSUnitSpt") != 0 || need(metaInfoPattern, "metaInfoPattern") != 0) return -1;
  fstMetaMeshSR.set(metaInfoPattern.value == 1 ? 2 * mrkKSUnitSpt.value : mrkKSUnitSpt.value);
  return 0;
}

int MatrixCodeMetaInfo::spotMatrix2metaMesh(CoordinateSystem2D& system) {
  TRACE_SCOPE("spotMatrix2metaMesh");
  if (need(mrkKSUnitSpt, "mrkKSUnitSpt") != 0 || need(mrkSizSpt, "mrkSizSpt") != 0) return -1;
  int nmv = 0;
  int nmh = 0;
  if (nMetaMeshesVer(nmv) != 0 || nMetaMeshesHor(nmh) != 0) return -1;
  const double u = mrkKSUnitSpt.value;
  const double half = (mrkSizSpt.value - 1) / 2.0;
  TRACE("nmv=%d, nmh=%d", nmv, nmh);
  TRACE("tour(%f,%f)", nmh * 3 * u, -nmh * u);
  TRACE("tolr(%f,%f)", nmv * u, nmv * 3 * u);
  TRACE("tomm(%f,%f)", u + half, 3 * u + half);
  TRACE_LINE();
  if (system.setBase(nmh * 3 * u, -nmh * u, nmv * u, nmv * 3 * u) != 0) return -1;
  system.setOrigin(u + half, 3 * u + half);
  return 0;
}

int MatrixCodeMetaInfo::spotMatrix2metaMeshes(std::vector<CoordinateSystem2D>& systems) {
  TRACE_SCOPE("spotMatrix2metaMeshes");
  if (need(mrkKSUnitSpt, "mrkKSUnitSpt") != 0 || need(mrkSizSpt, "mrkSizSpt") != 0) return -1;
  int nmv = 0;
  int nmh = 0;
  if (nMetaMeshesVer(nmv) != 0 || nMetaMeshesHor(nmh) != 0) return -1;
  const double u = mrkKSUnitSpt.value;
  const double half = (mrkSizSpt.value - 1) / 2.0;
  systems.assign(static_cast<size_t>(nmv * nmh), CoordinateSystem2D());
  for (int v = 0; v < nmv; ++v)
    for (int h = 0; h < nmh; ++h) {
      CoordinateSystem2D& system = systems[static_cast<size_t>(v * nmh + h)];
      TRACE_LINE();
      if (system.setBase(3 * u, -u, u, 3 * u) != 0) return -1;
      system.setOrigin(u + half + h * 3 * u + v * u, 3 * u + half - h * u + v * 3 * u);
    }
  return 0;
}

int MatrixCodeMetaInfo::reserveMetaSpots() {
  TRACE_SCOPE("reserveMetaSpots");
  TRACE_LINE();
  if (fstMetaMeshRow() != 0) return -1;
  CoordinateSystem2D system;
  TRACE_LINE();
  if (spotMatrix2metaMesh(system) != 0) return -1;
  nMetaSpots = 0;
  const bool tracing = traceScope_.enabled();
  for (int row = fstMetaMeshSR.value; row < sptMtxHgt(); ++row) {
    auto& spots = spotRows[static_cast<size_t>(row)];
    for (size_t c = 0; c < spots.size(); ++c) {
      if (spots[c].kind == kSpotMarker) continue;
      double u = 0;
      double v = 0;
      system.toLocal(static_cast<double>(c), static_cast<double>(row), u, v);
      if (tracing) TRACE("sr=%d, sc=%d, mmc(%f,%f)", row, static_cast<int>(c), u, v);
      if (u < -kInsideTolerance || u > 1 + kInsideTolerance || v < -kInsideTolerance || v > 1 + kInsideTolerance) continue;
      spots[c].kind = kSpotMeta;
      if (++nMetaSpots == kMetaSpotLimit) break;
    }
  }
  TRACE("nMetaSpots=%d", nMetaSpots);
  return 0;
}

// ---- building -----------------------------------------------------------------

int MatrixCodeMetaInfo::allocMinSpotMatrix() {
  TRACE_SCOPE("allocMinSpotMatrix");
  if (!mrkKSUnitSpt.defined || mrkKSUnitSpt.value <= 0) return TRACE_ERROR("mrkKSUnitSpt null");
  const int u = mrkKSUnitSpt.value;
  int nmv = 0;
  int w = 0;
  TRACE_LINE();
  if (nMetaMeshesVer(nmv) != 0 || minMtxWidMrk(w) != 0) return -1;
  const int h = 3 * nmv + 4;
  TRACE_LINE();
  if (checkLayoutSize(int64_t{u} * h, int64_t{u} * w) != 0) return -1;
  nAllocedBits = 0;
  mrkColPeriod = 10;
  mrkColShift = 7;
  mrkColPitchSpt = 10 * u;
  sptMtxWid.set(u * w);
  setNumberOfSpotRows(u * h);
  for (int r = 0; r < u * h; ++r) resizeSpotRow(r, sptMtxWid.value);
  TRACE_LINE();
  if (initSpotRows(0, u * h - 1) != 0) return -1;
  for (int j = 0; j < h; ++j) {
    TRACE_LINE();
    if (paintMarkerRow(j, 0) != 0) return -1;
  }
  TRACE_LINE();
  if (paintCalibrationSpots() != 0 || reserveMetaSpots() != 0) return -1;
  return getDataSpots(0, sptMtxHgt() - 1, nAllocedBits);
}

int MatrixCodeMetaInfo::completeSpotMatrix() {
  TRACE_SCOPE("completeSpotMatrix");
  int nNeededBits = 0;
  TRACE_LINE();
  if (calcNeededBits(nNeededBits) != 0) return -1;
  if (need(mtxWidMrk, "mtxWidMrk") != 0) return -1;
  if (!mrkKSUnitSpt.defined || mrkKSUnitSpt.value <= 0) return TRACE_ERROR("mrkKSUnitSpt undefined");
  const int u = mrkKSUnitSpt.value;
  int minimum = 0;
  TRACE_LINE();
  if (minMtxWidMrk(minimum) != 0) return -1;
  if (mtxWidMrk.value < minimum) return TRACE_ERROR("mtxWidMrk(%d)<minimum(%d)", mtxWidMrk.value, minimum);
  const int rowsNow = sptMtxHgt();
  TRACE_LINE();
  if (checkLayoutSize(rowsNow, int64_t{u} * mtxWidMrk.value) != 0) return -1;
  sptMtxWid.set(u * mtxWidMrk.value);
  const int oldLength = rowsNow > 0 ? static_cast<int>(spotRows[0].size()) : 0;
  const int markerRows = rowsNow / u;
  for (int r = 0; r < rowsNow; ++r) resizeSpotRow(r, sptMtxWid.value);
  if (rowsNow > 0 && sptMtxWid.value > oldLength) {
    // The new spots get their positions; the old ones keep kind and value.
    const int period = spotRowPeriod > 0 ? spotRowPeriod : 1;
    for (int r = 0; r < rowsNow; ++r)
      for (int c = oldLength; c < sptMtxWid.value; ++c)
        spotRows[static_cast<size_t>(r)][static_cast<size_t>(c)].xPos = (r % period) * spotShift.value + c * dstSpt.value;
  }
  for (int j = 0; j < markerRows; ++j) {
    TRACE_LINE();
    if (paintMarkerRow(j, oldLength) != 0) return -1;
  }
  getDataSpots(0, rowsNow - 1, nAllocedBits);
  int counter = markerRows - 1;
  while (nAllocedBits < nNeededBits) {
    TRACE_LINE();
    if (allocMrkRow(counter, nAllocedBits) != 0) return -1;
  }
  mtxHghMrk.set(counter + 1);
  TRACE("nAllocedBits=%d, nNeededBits=%d, mtxHghMrk=%d", nAllocedBits, nNeededBits, mtxHghMrk.value);
  if (traceScope_.enabled()) traceSpotMatrix(0, std::min(sptMtxHgt() - 1, 100), 0, std::min(sptMtxWid.value - 1, 100));
  return 0;
}

// ---- WMM painting and meta-info ---------------------------------------------

int MatrixCodeWMM::paintMarker(int row, int column) {
  TRACE_SCOPE("MatrixCodeWMM::paintMarker");
  if (need(mrkSizSpt, "mrkSizSpt") != 0) return -1;
  const int s = mrkSizSpt.value;
  for (int i = 0; i < s; ++i)
    for (int j = 0; j < s; ++j) {
      const bool ring = i == 0 || i == s - 1 || j == 0 || j == s - 1;
      setSpot(row + i, column + j, kSpotMarker, ring ? 1 : 0);
    }
  return 0;
}

int MatrixCodeWMM::paintCalibrationSpots() {
  TRACE_SCOPE("MatrixCodeWMM::paintCalibrationSpots");
  if (need(mrkSizSpt, "mrkSizSpt") != 0) return -1;
  const int s = mrkSizSpt.value;
  for (int r = 0; r <= s - 3; ++r) setWhiteCalSpot(r, s);
  for (int c = s; c <= s + 6; ++c) setWhiteCalSpot(s - 2, c);
  for (int c = s; c <= s + 6; ++c) setSpot(s - 1, c, kSpotCalibration, (c - s) % 2);
  for (int c = 0; c <= s - 3; ++c) setWhiteCalSpot(s, c);
  for (int r = s; r <= s + 6; ++r)
    for (int c = s - 2; c <= s + 6; ++c) setSpot(r, c, kSpotCalibration, (r - s) % 2 == 0 ? 0 : (c - s + 2) % 2);
  return 0;
}

int MatrixCodeWMM::packMetaInfo(BitVector& bits) {
  TRACE_SCOPE("packMetaInfo");
  if (need(spotSize, "spotSize") != 0 || need(dstSpt, "dstSpt") != 0 || need(mrkSizSpt, "mrkSizSpt") != 0) return -1;
  TRACE("spotSize=%d, nDataBytes=%d", spotSize.value, nDataBytes.value);
  const int first = bits.nBits();
  auto put = [&](int width, int64_t value) { bits.putBits(width, static_cast<uint32_t>(value) & ((1u << width) - 1u)); };
  put(12, int64_t{mtxWidMrk.value} - 6);
  put(3, int64_t{spotSize.value} - 1);
  put(3, int64_t{dstSpt.value} - spotSize.value);
  put(4, int64_t{mrkSizSpt.value} - 4);
  put(18, int64_t{nDataBytes.value} - 1);
  put(4, redundancy.value / 5);
  if (traceScope_.enabled()) {
    const int n = bits.nBits() - first;
    std::string text(static_cast<size_t>(n + n / 64 + 2), '\0');
    TRACE("\n%s", bitsToText(bits.bytes().data(), first, n, text.data(), text.size(), 64));
  }
  return 0;
}

int MatrixCodeWMM::unpackMetaInfo(BitVector& bits) {
  TRACE_SCOPE("unpackMetaInfo");
  const int first = bits.nBits();
  mtxWidMrk.set(static_cast<int>(bits.getBits(12)) + 6);
  spotSize.set(static_cast<int>(bits.getBits(3)) + 1);
  dstSpt.set(static_cast<int>(bits.getBits(3)) + spotSize.value);
  mrkSizSpt.set(static_cast<int>(bits.getBits(4)) + 4);
  nDataBytes.set(static_cast<int>(bits.getBits(18)) + 1);
  redundancy.set(static_cast<int>(bits.getBits(4)) * 5);
  if (traceScope_.enabled() && first + kMetaInfoBits <= 8 * bits.nBytes()) {
    std::string text(kMetaInfoBits + 4, '\0');
    TRACE("\n%s", bitsToText(bits.bytes().data(), first, kMetaInfoBits, text.data(), text.size(), 64));
  }
  TRACE("spotSize=%d, nDataBytes=%d, mrkSizSpt=%d, mtxWidMrk=%d", spotSize.value, nDataBytes.value, mrkSizSpt.value,
        mtxWidMrk.value);
  return 0;
}
