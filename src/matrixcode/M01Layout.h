#pragma once
// The M01 layout with meta meshes (WMM): markers on the tilted lattice, the
// calibration block beside the upper-left marker, meta spots in one, two or
// four meshes of the marker net, data spots everywhere else; and the 44-bit
// meta-info record that describes a code.
#include <vector>

#include "matrixcode/Geometry.h"
#include "matrixcode/M01CodeWord.h"
#include "matrixcode/MatrixCode.h"

// The meta-info interface of a code layout; the plain variant has none.
class MatrixCodeMetaInfo : public virtual MatrixCode {
 public:
  // Meta spots are reserved up to this count, then the rest of that row is skipped.
  static constexpr int kMetaSpotLimit = 560;

  virtual int packMetaInfo(BitVector&) { return 0; }
  virtual int unpackMetaInfo(BitVector&) { return 0; }
  virtual int nMetaInfoBits() { return 0; }

  int calcMetaMeshPattern();
  int nMetaMeshesVer(int& n);
  int nMetaMeshesHor(int& n);
  int MetaMeshes(int& n);
  int minMtxWidMrk(int& w);
  int fstMetaMeshRow();
  // The meta region as one frame: e1 = nmh (3U, -U), e2 = nmv (U, 3U),
  // origin at the centre of the marker at row 3U, column U ((column, row)).
  int spotMatrix2metaMesh(CoordinateSystem2D& system);
  // One frame per mesh, meshes numbered as the readers do.
  int spotMatrix2metaMeshes(std::vector<CoordinateSystem2D>& systems);
  int reserveMetaSpots();

  // The minimum layout of the meta-mesh pattern (mrkKSUnitSpt set).
  int allocMinSpotMatrix();
  // The code's width, then marker rows until the data spots hold the payload.
  int completeSpotMatrix();

  DefinedInt metaInfoPattern;
  int32_t nMetaSpots = 0;
};

class MatrixCodeWMM : public virtual MatrixImage, public virtual MatrixCode, public virtual MatrixCodeMetaInfo {
 public:
  static constexpr int maxSpotSize() { return 8; }
  static constexpr int maxSpotGap() { return 7; }
  static constexpr int maxMrkSizSpt() { return 19; }
  static constexpr int kMetaInfoBits = 44;

  int paintMarker(int row, int column) override;
  int paintCalibrationSpots() override;
  int packMetaInfo(BitVector& bits) override;
  int unpackMetaInfo(BitVector& bits) override;
  int nMetaInfoBits() override { return kMetaInfoBits; }
};
