#pragma once
// The spot matrix of one M01 code: rows of spots with kind and colour, and
// the code's parameters, each with its defined flag. Readers rebuild the
// expected layout from the meta-info with the building operations and then
// fill in the colours they classify. The page image is a shared (virtual)
// base so that a decoder built on several layers has exactly one.
#include <cstdint>
#include <string>
#include <vector>

#include "matrixcode/Geometry.h"
#include "matrixcode/MatrixImage.h"

enum SpotKind : int32_t {
  kSpotFree = 0,
  kSpotMarker = 1,
  kSpotData = 2,
  kSpotMeta = 4,
  kSpotCalibration = 8,
  kSpotAbsent = 16,
};

struct MatrixSpot {
  int32_t kind = kSpotFree;
  int32_t value = 0;  // 0 white, 1 black
  int32_t xPos = 0;
  bool operator==(const MatrixSpot&) const = default;
};

// A parameter with its defined flag.
struct DefinedInt {
  int32_t value = 0;
  bool defined = false;
  void set(int32_t v) noexcept {
    value = v;
    defined = true;
  }
  void clear() noexcept {
    value = 0;
    defined = false;
  }
};

struct DefinedFloat {
  float value = 0;
  bool defined = false;
  void set(float v) noexcept {
    value = v;
    defined = true;
  }
};

class MatrixCode : public virtual MatrixImage {
 public:
  // Spots a layout may hold when there is no page image to bound it.
  static constexpr int64_t kMaxSpotsWithoutImage = int64_t{1} << 22;

  MatrixCode() = default;
  ~MatrixCode() override = default;

  // The marker of the plain variant, which M01 codes do not use: -1.
  virtual int paintMarker(int row, int column);
  virtual void setNumberOfSpotRows(int n);
  virtual void resizeSpotRow(int row, int n);
  virtual void clearSpotRow(int row);
  virtual int paintCalibrationSpots() { return 0; }

  int sptMtxHgt() const noexcept { return static_cast<int>(spotRows.size()); }
  bool hasSpot(int row, int column) const noexcept;
  void setSpot(int row, int column, int kind, int value) noexcept;
  void setWhiteMrkSpot(int row, int column) noexcept { setSpot(row, column, kSpotMarker, 0); }
  void setBlackMrkSpot(int row, int column) noexcept { setSpot(row, column, kSpotMarker, 1); }
  void setWhiteCalSpot(int row, int column) noexcept { setSpot(row, column, kSpotCalibration, 0); }
  void setBlackCalSpot(int row, int column) noexcept { setSpot(row, column, kSpotCalibration, 1); }
  int getSpotKind(int row, int column) const noexcept;

  int initSpotRows(int firstRow, int lastRow);
  int getDataSpots(int firstRow, int lastRow, int& count);
  int allocMrkRow(int& markerRow, int& count);
  // Paints the markers of marker row j from column fromColumn on.
  int paintMarkerRow(int markerRow, int fromColumn);
  // -1 when a matrix of rows x columns spots could not lie in the page image.
  int checkLayoutSize(int64_t rows, int64_t columns);
  // The data spots the code's nDataBytes and redundancy need.
  int calcNeededBits(int& nNeededBits);
  void traceSpotMatrix(int firstRow, int lastRow, int firstColumn, int lastColumn);

  // "name undefined" unless defined.
  static int need(const DefinedInt& parameter, const char* name);

  // mrkRadiusSpt = (mrkSizSpt - 1) / 2.
  int calcMrkRadiusSpt();
  // The marker (row, column) of the marker net unit that holds a spot.
  int ulSpt2MrkKS(int spotRow, int spotColumn, int& markerRow, int& markerColumn);
  // A point in the layout's marker coordinate system, rounded to whole units.
  void spt2MrkKS(const FPoint& point, FPoint& out) const;

  DefinedInt spotSize;
  DefinedInt dstSpt;
  DefinedInt spotShift;
  DefinedInt mrkSizSpt;
  DefinedInt mtxWidMrk;
  DefinedInt sptMtxWid;
  DefinedInt mtxHghMrk;
  int32_t spotRowPeriod = 1;
  DefinedInt mrkKSUnitSpt;
  DefinedFloat mrkRadiusSpt;
  CoordinateSystem2D mrkKS;  // marker coordinates of the plain variant's painter
  int32_t mrkColPitchSpt = 0;
  int32_t mrkColPeriod = 10;
  int32_t mrkColShift = 7;
  DefinedInt fstMetaMeshSR;
  DefinedInt nDataBytes;
  DefinedInt redundancy;
  std::string orgDataFile;
  int32_t nAllocedBits = 0;

  std::vector<std::vector<MatrixSpot>> spotRows;
};

// Visits the spots of rows first..last, columns first..last, row by row and
// each row left to right, whose kind has a bit of the mask: the reading order.
class SptIterator {
 public:
  SptIterator(const MatrixCode& code, int firstRow, int lastRow, int firstColumn, int lastColumn, int mask);
  // The whole matrix.
  SptIterator(const MatrixCode& code, int mask);
  bool next(int& row, int& column);

 private:
  const MatrixCode& code_;
  int lastRow_, firstColumn_, lastColumn_, mask_;
  int row_, column_;
};
