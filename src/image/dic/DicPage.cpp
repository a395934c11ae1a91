/*
 * Draws one page of an image into a bit matrix in two steps. The constructor takes over the page's
 * size and has the placed symbols add their runs to the rows; rendering walks those rows and
 * compares the ink of each covered pixel with a repeating table of thresholds. Pixels outside the
 * runs stay as the matrix has them, so a direct caller of renderBwLineSegments must bring a
 * prepared matrix.
 */
#include "image/dic/DicPage.h"

#include <algorithm>

#include "core/Trace.h"
#include "image/dic/DicException.h"

namespace {

// Thresholds by x mod 8 (rows) and matrix row mod 8 (columns).
constexpr int32_t kDither[8][8] = {
    {58, 82, 153, 247, 529, 717, 694, 600},  {294, 176, 270, 341, 388, 553, 576, 459},
    {447, 494, 659, 423, 329, 117, 211, 376}, {517, 753, 682, 635, 23, 47, 141, 235},
    {541, 729, 706, 612, 70, 94, 164, 258},  {400, 564, 588, 470, 306, 188, 282, 353},
    {317, 105, 200, 364, 435, 482, 647, 411}, {11, 35, 129, 223, 506, 741, 670, 623},
};

}  // namespace

DicPage::DicPage(DicImage& image, int32_t pageNr) {
  TRACE_SCOPE("DicPage::DicPage");
  if (pageNr < 0 || pageNr >= image.getNrOfPages()) return;
  const DicPageRecord& page = image.pages[static_cast<size_t>(pageNr)];
  width = page.width;
  height = page.height;
  resolution = page.resolution;
  // A negative height would become a huge size_t, hence the lower bound of 0.
  rows.assign(static_cast<size_t>(std::max(0, height)), LineSegmentList());
  for (const SymbolPlacement& p : page.placements) {
    if (p.symbolID < 0 || p.symbolID >= image.getNrOfSymbols())
      throw DicException("placement of symbol " + std::to_string(p.symbolID) + " outside " +
                         std::to_string(image.getNrOfSymbols()));
    image.symbols[static_cast<size_t>(p.symbolID)].addSymbolRows(p.x, p.y, image.chaincodes, image.colorTable, rows);
  }
}

void DicPage::render(BitMatrix& matrix, bool invert) {
  TRACE_SCOPE("DicPage::render");
  if (!matrix.resize(width, height, invert))
    throw DicException("page of " + std::to_string(width) + " x " + std::to_string(height) + " cannot be drawn");
  renderBwLineSegments(matrix, invert);
}

void DicPage::renderBwLineSegments(BitMatrix& matrix, bool invert) {
  TRACE_SCOPE("DicPage::renderBwLineSegments");
  const bool traced = traceScope_.enabled();
  const int32_t H = static_cast<int32_t>(rows.size());
  const int32_t mh = matrix.height();
  for (int32_t m = 0; m < H && m < mh; ++m) {
    // The rows are flipped: with 100 rows, matrix row 0 takes rows[99].
    const LineSegmentList& row = rows[static_cast<size_t>(H - 1 - m)];
    BitMatrix::Row& bits = matrix.row(m);
    const int32_t mw = bits.width;
    uint8_t* bytes = bits.bytes.data();
    for (size_t i = 0; i < row.segments.size(); ++i) {
      const LineSegment& s = row.segments[i];
      int32_t r = (s.ink >> 16) & 255, g = (s.ink >> 8) & 255, b = s.ink & 255;
      if (invert) {
        r = 255 - r;
        g = 255 - g;
        b = 255 - b;
      }
      if (traced && m < 300 && i < 10)
        TRACE("y=%d, i=%d, xStart=%d, xEnd=%d, rgb=(%d,%d,%d)", m, static_cast<int>(i), s.xStart, s.xEnd, r, g, b);
      // The sum runs from 0 to 765 and the thresholds from 11 to 753, so paper (0) clears every
      // bit and black (765) sets every bit. A grey with ink 128 per channel gives 384 and sets
      // only the bits whose threshold is lower.
      const int32_t sum = r + g + b;
      // xEnd is inclusive; a row of width 0 gives -1 here and draws nothing.
      const int32_t end = std::min<int32_t>(s.xEnd, mw - 1);
      for (int32_t x = s.xStart; x <= end; ++x) {
        const uint8_t mask = static_cast<uint8_t>(1u << (x & 7));
        if (sum > kDither[x & 7][m & 7])
          bytes[x >> 3] |= mask;
        else
          bytes[x >> 3] &= static_cast<uint8_t>(~mask);
      }
    }
  }
}

// The resolution is given as a fraction per inch: 300 becomes 3000 / 10 on both axes.
Image::PhysicalDimension DicPage::getPhysicalDimension() const {
  Image::PhysicalDimension d;
  d.unit = Image::PhysicalDimension::kInch;
  d.xNumerator = resolution * 10;
  d.xDenominator = 10;
  d.yNumerator = resolution * 10;
  d.yDenominator = 10;
  return d;
}
