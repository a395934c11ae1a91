// The fuzzy decoder's driver: the candidate search over orientations and
// locator parameter sets, one candidate up to the meta-info, the data stage,
// and the matrix extent and spot pitch read from the spot-centre grid.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "core/ErrorInfo.h"
#include "core/Exceptions.h"
#include "core/Trace.h"
#include "matrixcode/DMatrixCode.h"
#include "matrixcode/ErrorRecord.h"
#include "matrixcode/M01Reader.h"

namespace {

const LocatorParameters kLocatorParameterSets[2] = {{50, 5, 1, 5, 3}, {100, 5, 1, 10, 6}};

struct PositionText {
  char text[32];
  PositionText(int x, int y) { std::snprintf(text, sizeof text, "(%d,%d)", x, y); }
};

// Centre of a grid cell from its pixel column and sixteenths.
bool spotCenterX(const SptCenter& cell, double& x) {
  TRACE_SCOPE("DSpot::getCenter");
  if (cell.x == -1) return TRACE_ERROR("Spotvalue undefined"), false;
  x = cell.x + (cell.cntIdx / 16 + 0.5) / 16.0;
  return true;
}

}  // namespace

int DMatrixCodeWMM::decode(ByteVec& payload, int& posnr, ProgressInfo* progress) {
  TRACE_SCOPE("DMatrixCodeWMM::decode");
  std::unique_ptr<ProgressInfo> dataProgress;
  if (progress != nullptr) dataProgress = std::make_unique<ProgressInfo>(*progress, 0.3, 1.0);

  int lastX = -1;
  int lastY = -1;
  bool found = false;

  if (traceIsOnFor("recognize-mrknet")) {
    M01Reader reader(*this);
    TRACE_LINE();
    if (!reader.recognizeNet(progress)) return -1;
  }
  TRACE_LINE();
  if (initTraceMrkMsh() == -1 || initTraceMrkScan() == -1) return -1;
  setOutOfRangeMode(MatrixImage::kThrow);

  // Every candidate of both parameter sets on the image as it stands now:
  // 1 a candidate got the meta-info, 0 none did, -1 a failure that ends the search.
  auto searchOrientation = [&]() -> int {
    for (int set = 0; set < 2; ++set) {
      TRACE("nParmSet=%d", set);
      // A page narrower than the set's mesh holds no code of that scale.
      if (getWidth() < kLocatorParameterSets[set].meshW || getHeight() <= 0) {
        TRACE("%d x %d page narrower than meshW=%d", getWidth(), getHeight(), kLocatorParameterSets[set].meshW);
        continue;
      }
      std::unique_ptr<SpotmatrixLocator> locator;
      TRACE_LINE();
      if (newSpotmatrixLocator(kLocatorParameterSets[set], locator) == -1) return -1;
      for (int locret = 0;; ++locret) {
        TRACE("locret=%d", locret);
        int row = 0;
        int column = 0;
        uint8_t more = 0;
        TRACE_LINE();
        if (nextSpotmatrixLocation(*locator, row, column, more) == -1) return -1;
        if (!more) break;
        const int x = column;
        const int y = getHeight() - row - 1;
        if (x == lastX && y == lastY) continue;
        lastX = x;
        lastY = y;
        TRACE("at (%d,%d)", x, y);
        try {
          TRACE_LINE();
          if (uptoMetaInfo(x, y) == 0) return 1;
          TRACE("uptoMetaInfo failed at %s, error=%s", PositionText(x, y).text, traceGetError());
          if (traceHasErrorTag("ErrNot2Recover")) return -1;
        } catch (const EscapeException&) {
          throw;
        } catch (const OutOfRangeException&) {
          TRACE("out-of-range exception");
        } catch (...) {
          TRACE("unhandled exception");
        }
      }
    }
    return 0;
  };

  posnr = 0;
  // The quarter turns alone start from the half turn.
  if (orientationSearch == kQuarterTurnsOnly && nOrientations == 2) nextPosnr(posnr);
  // At most four orientations, whatever the orientation step does.
  for (int round = 0; round < 4 && posnr < 4 && !found && orientationSearch != kQuarterTurnsOnly; ++round) {
    TRACE("posnr=%d", posnr);
    searchPosnr = posnr;
    const int searched = searchOrientation();
    if (searched == -1) return -1;
    found = searched == 1;
    if (!found) nextPosnr(posnr);
  }
  // A page delivered sideways: the two quarter turns that the constructed
  // orientations leave out, from the half turn the image stands at.
  if (!found && nOrientations == 2 && orientationSearch != kConstructedOnly) {
    posnr = 2;
    for (nextQuarterPosnr(posnr); posnr < 4 && !found;) {
      TRACE("posnr=%d", posnr);
      searchPosnr = posnr;
      const int searched = searchOrientation();
      if (searched == -1) return -1;
      found = searched == 1;
      if (!found) nextQuarterPosnr(posnr);
    }
  }
  if (!found) {
    TRACE_ERROR("no spotmatrix found");
    TRACE("no spotmatrix found");
    traceAddErrorTag("MatrixNotFound");
    return -1;
  }
  try {
    TRACE_LINE();
    if (initTraceSptCls() == -1) return -1;
    TRACE_LINE();
    if (decodeDataMeshes(payload, dataProgress.get()) == -1) {
      TRACE("could not decode data, error=%s", traceGetError());
      // Data spots that cannot be placed or told apart (a centre off the
      // page, one grey value for all): the page shows no readable code.
      if (!traceHasErrorTag("MatrixIncomplete") && !traceHasErrorTag("MatrixTooManyBitErrors"))
        traceAddErrorTag("MatrixNotFound");
      return -1;
    }
  } catch (const OutOfRangeException&) {
    // Own text first: setting a text clears the tags.
    const std::string cause = traceGetError();
    TRACE_ERROR("matrix incomplete: %s", cause.substr(0, cause.find('@')).c_str());
    traceAddErrorTag("MatrixIncomplete");
    TRACE("matrix incomplete");
    return -1;
  }
  TRACE("matrix decoded at %s", PositionText(lastX, lastY).text);
  return 0;
}

int DMatrixCodeWMM::uptoMetaInfo(double x, double y) {
  TRACE_SCOPE("uptoMetaInfo");
  int rc = -1;
  TRACE("upperLeft%s", PositionText(static_cast<int>(x), static_cast<int>(y)).text);
  auto reached = [this](int32_t stage) {
    if (stage <= bestStage) return;
    bestStage = stage;
    if (stage < kUpperLeftMarker) return;
    // Back through the orientation's turns: a half turn mirrors both axes, a
    // quarter turn (posnr 1 or 3) is not mapped.
    const bool half = searchPosnr == 2;
    bestX = searchPosnr % 2 != 0 ? -1 : half ? getWidth() - 1 - ulMrkCenter.x : ulMrkCenter.x;
    bestY = searchPosnr % 2 != 0 ? -1 : half ? getHeight() - 1 - ulMrkCenter.y : ulMrkCenter.y;
  };
  reached(kLocated);
  std::vector<CalSptEntry> calSptMesh;
  std::vector<BilinearTransformation> metaMeshes;
  CoordinateSystem2D metaSpotCount;
  bool gotMetaInfo = false;
  TRACE_LINE();
  if (getUpperLeftMarkerXYUL(x, y, ulMrkCenter, innerMrkW, innerMrkH, markerSize) == 0) {
    TRACE("ulMrkCenter(%d,%d), mrkSize=%d", static_cast<int>(ulMrkCenter.x), static_cast<int>(ulMrkCenter.y),
          markerSize);
    reached(kUpperLeftMarker);
    TRACE_LINE();
    if (outerMeasureOfULMrkXYUL(ulMrkCenter.x, ulMrkCenter.y, (innerMrkW + innerMrkH) / 2, outerMrkW, outerMrkH) ==
        0) {
      reached(kMarkerFrame);
      const float spotSizEstim = (outerMrkH + outerMrkW - innerMrkH - innerMrkW) / 4;
      TRACE("innerMrkH=%f, innerMrkW=%f, outerMrkH=%f, outerMrkW=%f, spotSizEstim=%f", innerMrkH, innerMrkW,
            outerMrkH, outerMrkW, spotSizEstim);
      for (int attempt = 1; attempt <= 2 && !gotMetaInfo; ++attempt) {
        // The scale of this attempt alone: an earlier candidate or attempt
        // measured somewhere else.
        rDstSpt.clear();
        rSpotSize.clear();
        calSptMesh.clear();
        if (spotSizEstim > 3.0f || attempt == 2) {
          attempt = 2;
          TRACE_LINE();
          if (!getCalibrationSpots(ulMrkCenter, calSptMesh)) break;
        } else {
          TRACE_LINE();
          if (getCalibrationSpots(ulMrkCenter, 2.0, calSptMesh) == -1) continue;
        }
        TRACE("estimate distance between spots, calSptMesh.size()=%d", static_cast<int>(calSptMesh.size()));
        TRACE_LINE();
        if (calSpots2dstSpt(calSptMesh) == -1) continue;
        TRACE("estimate markerSize in spots");
        TRACE_LINE();
        if (getMrkSizSpt() == -1) continue;
        TRACE("estimate spotSize");
        TRACE_LINE();
        if (getSpotSize() == -1) continue;
        mrkKSUnitSpt = mrkSizSpt;
        TRACE("calculate integral bounds of marker");
        TRACE_LINE();
        if (calcMrkPixRect() == -1) continue;
        TRACE("mrkSizSpt=%d", mrkSizSpt.value);
        TRACE_LINE();
        if (calcMetaMeshPattern() == -1) continue;
        metaMeshes.clear();
        TRACE_LINE();
        if (locateMetaMeshes(ulMrkCenter, innerMrkW, innerMrkH, metaMeshes, 1) == -1) break;
        TRACE("found meta-meshes");
        TRACE_LINE();
        if (calcMetaSpotCnt(metaMeshes, metaSpotCount) == -1) continue;
        TRACE_LINE();
        if (classifyMetaSpotsWMM(attempt) == -1) continue;
        TRACE_LINE();
        if (extractMetaInfo(1) == -1) continue;
        TRACE("got meta-info");
        gotMetaInfo = true;
      }
      TRACE_LINE();
      if (gotMetaInfo && resetMarginSpots(metaSpotCount) == 0) rc = 0;
    }
  }
  calSptMesh.clear();
  metaMeshes.clear();
  TRACE("rc=%d", rc);
  if (rc == -1) TRACE("%s", ErrorManager::getReport().toString().c_str());
  return rc;
}

int DMatrixCodeWMM::decodeDataMeshes(ByteVec& payload, ProgressInfo* progress) {
  TRACE_SCOPE("decodeDataMeshes");
  TRACE_LINE();
  if (completeSpotMatrix() == -1 || buildMarkerNet() == -1 || calcMrkPixRectWithMetaInfo() == -1) return -1;
  if (progress != nullptr) progress->set(1, 2);
  TRACE_LINE();
  if (locateMarkerCenters() == -1 || calcMrkRadiusSpt() == -1 || calcMrkRadiusPix() == -1) return -1;
  if (progress != nullptr) progress->set(3, 4);
  TRACE_LINE();
  if (calculateSpotCentersWMM() == -1 || !adjustForVerticalCompression() || reCalculateSpotSize() == -1) return -1;
  if (progress != nullptr) progress->set(1, 1);
  TRACE_LINE();
  if (classifySpotsWMM() == -1) return -1;
  TRACE_LINE();
  int extracted = extractData(true, payload);
  if (extracted == -1 && !spotAreaMeans && traceHasErrorTag("MatrixTooManyBitErrors")) {
    // Once more with each spot's grey over its area; the first failure is
    // what is reported when this one fails too.
    const ErrorRecord first;
    payload.clear();
    spotAreaMeans = true;
    TRACE("spots by their area means");
    TRACE_LINE();
    extracted = classifySpotsWMM() == 0 ? extractData(true, payload) : -1;
    spotAreaMeans = false;
    if (extracted == -1 && traceHasErrorTag("MatrixTooManyBitErrors")) {
      payload.clear();
      TRACE("spots by the pixels at their lattice centres");
      TRACE_LINE();
      extracted = classifySpotsOnLattice() == 0 ? extractData(true, payload) : -1;
      if (extracted == -1 && scaledFrom != nullptr) {
        payload.clear();
        TRACE("spots by the pixels at their lattice centres on the page scaled from");
        TRACE_LINE();
        extracted = classifySpotsOnLattice(scaledFrom) == 0 ? extractData(true, payload) : -1;
      }
    }
    if (extracted == -1) first.restore();
  }
  if (extracted == -1) {
    payload.clear();
    // The comparison is a diagnostic: the extraction's error and its tag
    // stay what the caller reports.
    const ErrorRecord failure;
    TRACE_LINE();
    compareData(payload);
    failure.restore();
    return -1;
  }
  TRACE_LINE();
  if (compareData(payload) == -1) return -1;
  TRACE_LINE();
  if (errorCorrectionStatistics() == -1) return -1;
  ByteVec header;
  int result = -1;
  TRACE_LINE();
  if (extractHeader(payload, header)) {
    if (traceScope_.enabled() && !header.empty())
      traceWriteHexDump(&traceScope_.scope, header.data(), static_cast<int32_t>(header.size()));
    result = 0;
  }
  return result;
}

bool DMatrixCodeWMM::getMatrixArea(PixRect& area) {
  TRACE_SCOPE("DMatrixCodeWMM::getMatrixArea");
  const size_t R = spotRows.size();
  const size_t C = R > 0 ? spotRows[0].size() : 0;
  // The grid cell at a layout position; a cell the grid lacks counts as not computed.
  auto cell = [this](size_t r, size_t c) -> const SptCenter* {
    if (r >= sptCenters.size() || c >= sptCenters[r].size() || sptCenters[r][c].x == -1) return nullptr;
    return &sptCenters[r][c];
  };
  if (C < 1) return TRACE_ERROR("Can't determine bottom"), false;
  bool haveBottom = false;
  int32_t bottom = 0;
  for (size_t c = 0; c < spotRows[R - 1].size(); ++c)
    if (const SptCenter* p = cell(R - 1, c); p != nullptr && (!haveBottom || p->y > bottom)) {
      bottom = p->y;
      haveBottom = true;
    }
  if (!haveBottom) return TRACE_ERROR("Can't determine bottom"), false;
  int32_t top = bottom;
  for (size_t c = 0; c < C; ++c)
    if (const SptCenter* p = cell(0, c); p != nullptr && p->y < top) top = p->y;
  if (top == bottom) return TRACE_ERROR("Can't determine top"), false;
  int32_t right = -1;
  for (size_t r = 0; r < R; ++r)
    if (const SptCenter* p = cell(r, C - 1); p != nullptr && p->x > right) right = p->x;
  if (right == -1) return TRACE_ERROR("Can't determine right"), false;
  int32_t left = right;
  for (size_t r = 0; r < R; ++r)
    if (const SptCenter* p = cell(r, 0); p != nullptr && p->x < left) left = p->x;
  if (left == right) return TRACE_ERROR("Can't determine left"), false;
  area = PixRect(left, top, right, bottom);
  return true;
}

bool DMatrixCodeWMM::sampleSpotMeshConst(float& spotPitch) {
  TRACE_SCOPE("DMatrixCodeWMM::sampleSpotMeshConst");
  spotPitch = 0;
  double sum = 0;
  int n = 0;
  const size_t C = spotRows.empty() ? 0 : spotRows[0].size();
  const std::vector<SptCenter> none;
  const std::vector<SptCenter>& row = sptCenters.empty() ? none : sptCenters[0];
  for (size_t j = 0; j + 1 < C; ++j) {
    if (j + 1 >= row.size()) break;
    if (row[j].x < 0 || row[j + 1].x < 0) continue;
    double left = 0;
    double right = 0;
    if (!spotCenterX(row[j], left) || !spotCenterX(row[j + 1], right)) return false;
    if (left >= right) return TRACE_ERROR("left=%f>=%f=right", left, right), false;
    sum += right - left;
    ++n;
  }
  if (n < 10) return TRACE_ERROR("Sample too small, n=%d", n), false;
  spotPitch = static_cast<float>(sum / n);
  return true;
}
