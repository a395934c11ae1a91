#pragma once
// How a scanner delivered a code: the most active region of the page, the
// skew of its spot grid, its spot pitch and the share of isolated specks;
// and the page made upright, of the nominal pitch and without specks, for a
// second search when the page as delivered gave no code.
#include <complex>
#include <cstdint>
#include <vector>

#include "matrixcode/MatrixImage.h"

struct ScanFrame {
  bool found = false;  // a region of code-like activity
  // The region in page pixels (top-left origin), right and bottom exclusive.
  int32_t x0 = 0;
  int32_t y0 = 0;
  int32_t x1 = 0;
  int32_t y1 = 0;
  double skewDegrees = 0;  // grid axes against the page's, -45 to 45, clockwise as seen
  double coherence = 0;    // how much sharper the projections are at that skew than on average (0: not at all)
  double pitch = 0;        // pixels from spot to spot; 0 when no period stands out
  double pitchU = 0;       // the same along each grid axis alone (a fax page's rows and
  double pitchV = 0;       // columns differ); 0 when not measured
  double speckShare = 0;   // isolated black or white pixels per pixel of the region
};

// The grey values of an 8-bit page (a 24-bit page's low byte, a 1-bit
// page's bits as 0 and 255), rows from the top.
struct GreyRaster {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> values;
  uint8_t at(int32_t x, int32_t y) const { return values[static_cast<size_t>(y) * width + x]; }
};
void greyRasterOf(const MatrixImage& page, GreyRaster& out);
// The page's columns x0 .. x1 - 1 of rows y0 .. y1 - 1 (from the top), as
// grey; the rectangle is kept inside the page.
void greyRasterOf(const MatrixImage& page, GreyRaster& out, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// Row y (from the top) of the page as such grey values, width of them.
void greyRowOf(const MatrixImage& page, int32_t y, uint8_t* dst);

// The page's activity in tiles of tileSize() pixels, read from the page in
// place once. Its code region: found false when the page shows no region of
// code-like activity shaped like a code. seedX, seedY: a point of the page
// (top-left origin) where a marker was found, whose region is taken when
// the most active one is not shaped like a code; -1 for none. With pool
// above 1 the region is taken in tiles of pool x pool tiles (spots as large
// as a tile leave tiles inside a spot or a gap without activity).
class CodeActivity {
 public:
  explicit CodeActivity(const MatrixImage& page);
  // The region in frame's x0 .. y1; frame is left as it is when false.
  bool region(ScanFrame& frame, int32_t seedX, int32_t seedY, int32_t pool = 1) const;
  // In tiles of pool x pool tiles, the largest region of tiles of at least
  // a code's least activity that is shaped like a code (spots as large as
  // the tiles, beside text more active than the code); false for none of
  // 16 tiles and more.
  bool largestRegion(ScanFrame& frame, int32_t pool) const;
  static int32_t tileSize();

 private:
  void pooledTiles(int32_t pool, std::vector<double>& pooled) const;
  int32_t pageWidth = 0;
  int32_t pageHeight = 0;
  int32_t tilesAcross = 0;
  int32_t tilesDown = 0;
  std::vector<double> tiles;
};

// Skew, coherence, pitch and speck share of the region that
// CodeActivity found, on the page's grey raster.
void measureScanFrame(const GreyRaster& page, ScanFrame& frame);

// The pitch alone, along the page's own axes (no skew searched): a cheap
// look at a region that may hold an unturned code.
void measureUprightPitch(const GreyRaster& page, ScanFrame& frame);

// In-place radix-2 Fourier transform of a sequence whose length is a power
// of two.
void fourierTransform(std::vector<std::complex<double>>& a);

// Isolated pixels near black or white that differ from all four neighbours
// by more than a grey level of 96 (a speck inside a spot or a gap; features
// of two pixels and more stay).
bool isSpeck(const GreyRaster& page, int32_t x, int32_t y);
void removeSpecks(GreyRaster& page);

// Where a point of the normalized page lies on the page it was made from.
struct ScanTransform {
  double cx = 0, cy = 0;    // centre of the region on the page
  double ox = 0, oy = 0;    // the same point on the normalized page
  double cosA = 1, sinA = 0;
  double scale = 1;         // normalized pixels per page pixel, along the grid's rows
  double scaleV = 1;        // and along its columns
  void toPage(double u, double v, double& x, double& y) const {
    const double du = (u - ox) / scale;
    const double dv = (v - oy) / scaleV;
    x = cx + cosA * du - sinA * dv;
    y = cy + sinA * du + cosA * dv;
  }
};

// The frame's region with a white margin, turned back by skewDegrees and
// scaled by scale along the grid's rows and by scaleV along its columns, as
// an 8-bit grey page. False when the result would be empty or too large.
// Below scale 1 each pixel is the mean of several bilinear samples; with
// averaged false, one sample.
bool normalizeScanPage(const GreyRaster& page, const ScanFrame& frame, double skewDegrees, double scale,
                       double scaleV, int32_t margin, MatrixImage& out, ScanTransform& transform,
                       bool averaged = true);
