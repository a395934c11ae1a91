#pragma once
// Grey-value activity of page rectangles: an integral table in which every
// cell holds the summed absolute differences of each pixel to its lower and
// left neighbours below and left of it, so that any rectangle costs four
// look-ups; the mean activity of a rectangle; and the stripe scans that
// learn a background level and find where the activity falls off.
// Positions are (row from the bottom, column).
#include <cstdint>
#include <vector>

#include "core/RefCounted.h"
#include "matrixcode/DMatrixCode.h"

class GVIntegralTable : public RefCounted {
 public:
  GVIntegralTable(int firstRow, int firstCol, int nCols, int nRows);
  // The same zero table in the given storage (its allocation is reused).
  GVIntegralTable(int firstRow, int firstCol, int nCols, int nRows, std::vector<double>&& storage);
  // A window of the table whose first cell is (originRow, originCol): each
  // pixel's activity is the one it has there (the origin's row has no lower
  // neighbour, its column no left one), so every rectangle inside the window
  // sums as it does in that table.
  GVIntegralTable(int firstRow, int firstCol, int nCols, int nRows, int originRow, int originCol,
                  std::vector<double>&& storage);
  double& at(int r, int c) noexcept {
    return values[static_cast<size_t>(r - firstRow) * static_cast<size_t>(nCols) + static_cast<size_t>(c - firstCol)];
  }
  int maxRow() const noexcept { return firstRow + nRows - 1; }
  int maxCol() const noexcept { return firstCol + nCols - 1; }

  int32_t firstRow, firstCol, nCols, nRows;
  int32_t originRow, originCol;
  std::vector<double> values;
};

class GVEntropieIntegral {
 public:
  // A table above this many cells is refused by the callers.
  static constexpr int64_t kMaxCells = int64_t{1} << 26;

  GVEntropieIntegral(int firstRow, int firstCol, int nCols, int nRows, const int stepSize[2], const int meshSize[2]);
  // The same in the given storage.
  GVEntropieIntegral(int firstRow, int firstCol, int nCols, int nRows, const int stepSize[2], const int meshSize[2],
                     std::vector<double>&& storage);
  // A window of the integral whose first cell is (originRow, originCol).
  GVEntropieIntegral(int firstRow, int firstCol, int nCols, int nRows, int originRow, int originCol,
                     const int stepSize[2], const int meshSize[2], std::vector<double>&& storage);

  // A source that is a MatrixImage of 1, 8 or 24 bits is read by rows from
  // its buffer, others pixel by pixel; the table is the same either way.
  int integrateEntropie(PixelSource& image);
  int gvEntropie(int r1, int c1, int r2, int c2, double& sum);
  int gvRelativEntropie(int r1, int c1, int r2, int c2, double& sum, double& mean);
  int minEntropieInStripeDown(int firstCol, int width, int startRow);
  int detectEdgeInStripeUp(int firstCol, int width, int startRow, uint8_t& found, int& edgeRow, int limit);
  int detectEdgeInStripeDown(int firstCol, int width, int startRow, uint8_t& found, int& edgeRow);
  int detectEdgeInStripeLeft(int firstRow, int height, int startCol, uint8_t& found, int& edgeCol, int limit);
  int detectEdgeInStripeRight(int firstRow, int height, int startCol, uint8_t& found, int& edgeCol);
  float getThreshold(int pass) const noexcept { return static_cast<float>(threshold[pass]); }

  GVIntegralTable table;
  int32_t stepSize[2];
  int32_t meshSize[2];
  double threshold[2] = {0, 0};

 private:
  enum Direction { kUp, kDown, kLeft, kRight };
  int scanPass(Direction d, int pass, int lo, int extent, int start, uint8_t& found, int& edge, int& lastAbove);
  int twoPass(Direction d, int lo, int extent, int start, uint8_t& found, int& edge);
};
