#pragma once
// Grey means of spots whose centres lie anywhere inside a pixel: a centre is
// a pixel plus rest indexes (steps of 1/Z inside the pixel), the spot a
// square of 2n + 1 steps, and precomputed overlap weights turn at most four
// pixels into the spot's grey sum. Also the reader's rectangles and the
// region list of the spot classification.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "image/ImagePalette.h"
#include "matrixcode/MatrixCode.h"

class CenterIndexRCBL {
 public:
  // The weights of one entry, in the order its table names them.
  using Entry = std::array<int32_t, 4>;

  // Fills n and the nine tables for a spot of size pixels; ok is false when
  // it is larger than one pixel (n is then the largest that fits).
  int cnvFunc2GVMean(float size, bool& ok);
  // Weighted grey sum (divide by ss^2 for the mean); pixels answers
  // GetPixelRCBL(row, column), rows counted from the bottom.
  template <class Pixels>
  int32_t gvMean(int32_t row, int32_t col, int32_t rowRest, int32_t colRest, Pixels& pixels) const;
  void toRestIndex(double a, double b, int32_t rests[2]) const;
  int zone(int32_t rest) const noexcept;
  const Entry& entry(int zoneRow, int zoneCol, int32_t rowRest, int32_t colRest) const;

  int32_t n = 0;
  int32_t Z = 100;
  int32_t last = 99;
  // w[zr][zc], each Z x Z entries.
  std::vector<Entry> w[3][3];
};

template <class Pixels>
int32_t CenterIndexRCBL::gvMean(int32_t row, int32_t col, int32_t rowRest, int32_t colRest, Pixels& pixels) const {
  if (rowRest < 0 || rowRest >= Z || colRest < 0 || colRest >= Z) return 0;
  const int zr = zone(rowRest);
  const int zc = zone(colRest);
  const Entry& e = entry(zr, zc, rowRest, colRest);
  auto px = [&](int32_t r, int32_t c) { return static_cast<int32_t>(pixels.GetPixelRCBL(r, c)); };
  // Below and left for zone 0, above and right for zone 2.
  const int32_t dr = zr == 0 ? -1 : 1;
  const int32_t dc = zc == 0 ? -1 : 1;
  int32_t sum = e[0] * px(row, col);
  if (zr == 1 && zc == 1) return sum;
  if (zr == 1) return sum + e[1] * px(row, col + dc);
  if (zc == 1) return sum + e[1] * px(row + dr, col);
  if (zc == 0) return sum + e[1] * px(row, col - 1) + e[2] * px(row + dr, col - 1) + e[3] * px(row + dr, col);
  return sum + e[1] * px(row + dr, col) + e[2] * px(row, col + 1) + e[3] * px(row + dr, col + 1);
}

// Mean grey (0..255) of the square of side pixels centred on (x, y), page
// coordinates with rows from the top (pixel i covers [i, i + 1)); each pixel
// counts by its share of the square, pixels off the page not at all. white
// is the value of a white pixel (1 on a 1-bit page).
template <class Pixels>
int32_t squareGreyMean(Pixels& pixels, int32_t width, int32_t height, double x, double y, double side, uint32_t white) {
  const double h = side / 2;
  const int32_t c0 = std::max<int32_t>(0, static_cast<int32_t>(std::floor(x - h)));
  const int32_t c1 = std::min<int32_t>(width - 1, static_cast<int32_t>(std::floor(x + h)));
  const int32_t r0 = std::max<int32_t>(0, static_cast<int32_t>(std::floor(y - h)));
  const int32_t r1 = std::min<int32_t>(height - 1, static_cast<int32_t>(std::floor(y + h)));
  double sum = 0;
  double area = 0;
  for (int32_t r = r0; r <= r1; ++r) {
    const double wy = std::min<double>(r + 1, y + h) - std::max<double>(r, y - h);
    if (wy <= 0) continue;
    for (int32_t c = c0; c <= c1; ++c) {
      const double wx = std::min<double>(c + 1, x + h) - std::max<double>(c, x - h);
      if (wx <= 0) continue;
      sum += wx * wy * std::min<uint32_t>(pixels.GetPixelRCBL(height - 1 - r, c), white);
      area += wx * wy;
    }
  }
  if (area <= 0 || white == 0) return 255;
  return static_cast<int32_t>(std::lround(255.0 * sum / (area * white)));
}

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
