#pragma once
// Grey means of spots whose centres lie anywhere inside a pixel: a centre is
// a pixel plus rest indexes (steps of 1/Z inside the pixel), the spot a
// square of 2n + 1 steps, and precomputed overlap weights turn at most four
// pixels into the spot's grey sum. Also the reader's rectangles and the
// region list of the spot classification.
#include <array>
#include <cstdint>
#include <vector>

#include "image/ImagePalette.h"
#include "matrixcode/MatrixCode.h"
#include "matrixcode/PixelSource.h"

class CenterIndexRCBL {
 public:
  // The weights of one entry, in the order its table names them.
  using Entry = std::array<int32_t, 4>;

  // Fills n and the nine tables for a spot of size pixels; ok is false when
  // it is larger than one pixel (n is then the largest that fits).
  int cnvFunc2GVMean(float size, bool& ok);
  // Weighted grey sum (divide by ss^2 for the mean).
  int32_t gvMean(int32_t row, int32_t col, int32_t rowRest, int32_t colRest, PixelSource& pixels) const;
  void toRestIndex(double a, double b, int32_t rests[2]) const;
  int zone(int32_t rest) const noexcept;
  const Entry& entry(int zoneRow, int zoneCol, int32_t rowRest, int32_t colRest) const;

  int32_t n = 0;
  int32_t Z = 100;
  int32_t last = 99;
  // w[zr][zc], each Z x Z entries.
  std::vector<Entry> w[3][3];
};

// The integer rectangle's setRect: first corner to (x, y), then the size.
void setRect(PixRect& rect, int32_t x, int32_t y, int32_t w, int32_t h);

class FRect {
 public:
  FRect() = default;
  FRect(double left, double top, double right, double bottom) : x0(left), y0(top), x1(right), y1(bottom) {}
  virtual ~FRect() = default;
  virtual double width() const { return x1 - x0; }
  virtual double height() const { return y1 - y0; }
  virtual void setSize(double w, double h) {
    x1 = x0 + w;
    y1 = y0 + h;
  }
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct SpotRegion {
  int32_t fstrow = 0, lstrow = 0, fstcol = 0, lstcol = 0;
};

// One region over the whole spot matrix.
int calculateRegions(const MatrixCode& code, std::vector<SpotRegion>& regions);
