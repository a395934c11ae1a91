// The exact decoder: clean bilevel pages in which every spot and gap has a
// whole number of pixels. The upper-left marker is found pixel by pixel,
// the geometry counted off it, and every spot read from one pixel.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/Trace.h"
#include "matrixcode/DMatrixCode.h"
#include "matrixcode/DiagnosticImage.h"

namespace {
// These limits cut off the measuring runs below, so a large black or white area is given up after
// a bounded number of pixels.
constexpr int kMaxSpot = MatrixCodeWMM::maxSpotSize();
constexpr int kMaxGap = MatrixCodeWMM::maxSpotGap();
constexpr int kMaxMrk = MatrixCodeWMM::maxMrkSizSpt();

// The hole of a marker with n spots a side spans n - 2 spots and n - 1 gaps; this is that width
// for the largest marker and the widest gap.
int maxInnerDia(int s) { return s * (kMaxMrk - 2) + kMaxGap * (kMaxMrk - 1); }

// Counts over all scans of the process and is never reset, so only the first few spots are ever
// traced.
std::atomic<int> gSpotsTraced{0};

// Pixel tests in top-origin coordinates, as getPixel answers them (black
// is 0), read straight from the buffer; a read outside the page goes
// through the image's out-of-range handling.
struct XImage {
  // Copies the page's size, stride and buffer pointer, so the page must keep its buffer while this
  // object is in use.
  explicit XImage(MatrixImage& page)
      : image(page), w(page.width), h(page.height), pixels(page.pixels.data()), stride(page.stride), bpp(page.bpp) {}
  MatrixImage& image;
  int w, h;
  const unsigned char* pixels;
  int64_t stride;
  int bpp;
  [[gnu::always_inline]] bool black(int x, int y) {
    // The unsigned casts turn a negative coordinate into a huge one, so one comparison per axis
    // catches both ends.
    if (static_cast<uint32_t>(x) >= static_cast<uint32_t>(w) || static_cast<uint32_t>(y) >= static_cast<uint32_t>(h))
      return image.handleOOR(x, y) == 0;
    // Rows are stored bottom-up, so top-origin row y lies at stored row h - 1 - y.
    const unsigned char* p = pixels + (h - 1 - y) * stride;
    switch (bpp) {
      case 1:
        return ((p[x >> 3] >> (7 - (x & 7))) & 1) == 0;
      case 8:
        return p[x] == 0;
      case 24:
        return (p[3 * x] | p[3 * x + 1] | p[3 * x + 2]) == 0;
      default:
        return true;
    }
  }
  bool white(int x, int y) { return !black(x, y); }
};

// Takes the length of the black run down the diagonal as the spot size. On a marker corner that
// run ends at the hole or at the gap between spots; the rest of the square is left to the marker
// tests.
[[gnu::always_inline]] inline bool isSpot(XImage& im, int x, int y, int& spotSize) {
  int n = 0;
  while (x + n < im.w && y + n < im.h && im.black(x + n, y + n)) {
    if (++n > kMaxSpot) return false;
  }
  if (n == 0) return false;
  spotSize = n;
  return true;
}

// Tests a marker whose frame is solid: a black border s thick round a white square of innerDia.
// Every pixel has to match. A frame that reaches over the page edge runs into the out-of-range
// mode, which locateXMatrix sets to throw.
bool isMarkerCon(XImage& im, int x, int y, int s, int innerDia) {
  const int L = innerDia + 2 * s;
  for (int yy = y; yy < y + L; ++yy)
    for (int xx = x; xx < x + L; ++xx) {
      const bool hole = xx >= x + s && xx < x + s + innerDia && yy >= y + s && yy < y + s + innerDia;
      if (hole ? !im.white(xx, yy) : !im.black(xx, yy)) return false;
    }
  return true;
}

// kSeek: partial is set when the frame is whole but only one of the two
// neighbours confirms it.
template <bool kSeek>
bool isXMatrixCon(XImage& im, int x, int y, int s, bool& partial) {
  TRACE_SCOPE("isXMatrixCon");
  // The hole's first pixel, at (x + s, y + s), is where the diagonal run of isSpot ended, so
  // counting starts at 1 and the walk one column further on.
  int innerDia = 1;
  for (int c = x + s + 1;; ++c) {
    if (c >= im.w) return false;
    // The walk follows the last row of the top bar and the first row of the hole together; the bar
    // has to stay black until the hole ends.
    if (!im.black(c, y + s - 1)) return false;
    if (im.black(c, y + s)) break;
    if (++innerDia > maxInnerDia(s)) return false;
  }
  if (innerDia < 2 * s) return false;
  if (!isMarkerCon(im, x, y, s, innerDia)) return false;
  // The gap is not visible in a solid frame, so it is found from the lower neighbour. With gap 0
  // this point is the last pixel of that neighbour's hole; a gap moves the hole right and down,
  // and the point still lands inside it. With s=2, innerDia=7 and gap 1 the point is (x+19, y+41),
  // in a hole covering x+14..x+20 and y+38..y+44.
  int nx = x + 2 * innerDia + 3 * s - 1;
  int ny = y + 7 * s + 4 * innerDia - 1;
  TRACE("inner point of neighbour=(%d,%d)", nx, ny);
  // Walks left, then up, to the upper-left pixel of the neighbour's hole. More than innerDia steps
  // means that there is no such hole.
  for (int steps = 0; im.white(nx - 1, ny); --nx)
    if (++steps > innerDia) return false;
  for (int steps = 0; im.white(nx, ny - 1); --ny)
    if (++steps > innerDia) return false;
  TRACE("UpperLeft inside of Neighbour=(%d, %d)", nx, ny);
  // The offset between the two markers: in the example above the walk ends at (x+14, y+38), which
  // gives dX=12 and dY=36.
  const int dX = nx - s - x;
  const int dY = ny - s - y;
  const bool lower = isMarkerCon(im, x + dX, y + dY, s, innerDia);
  if (!lower && !kSeek) return false;
  // The right neighbour follows from the same offset, at (dX + dY, dY - dX): 48 and 24 in the
  // example, four and two times dX.
  const bool right = isMarkerCon(im, x + dX + dY, y + dY - dX, s, innerDia);
  if constexpr (kSeek) partial = lower != right;
  if (!lower || !right) return false;
  if (traceScope_.enabled())
    TRACE("found marker at (%d,%d), spotSize=%d, innerDia=%d, minInnerDia=%d, maxInnerDia=%d, inTraceRect=%s", x, y, s,
          innerDia, 2 * s, maxInnerDia(s), (x >= 49 && x <= 51 && y >= 3261 && y <= 3263) ? "true" : "false");
  return true;
}

// As isMarkerCon, but the border is made of separate spots s wide at a pitch of s + gap, and the
// gaps between them have to be white. The last spot of a side is whole only if innerDia + 2 * s +
// gap is a multiple of the pitch, which isXMatrixNotCon checks first.
bool isMarkerNotCon(XImage& im, int x, int y, int s, int gap, int innerDia) {
  const int L = innerDia + 2 * s;
  const int p = s + gap;
  for (int yy = y; yy < y + L; ++yy)
    for (int xx = x; xx < x + L; ++xx) {
      const bool hole = xx >= x + s && xx < x + s + innerDia && yy >= y + s && yy < y + s + innerDia;
      const bool spot = !hole && (xx - x) % p < s && (yy - y) % p < s;
      if (spot ? !im.black(xx, yy) : !im.white(xx, yy)) return false;
    }
  return true;
}

template <bool kSeek>
bool isXMatrixNotCon(XImage& im, int x, int y, int s, bool& partial) {
  TRACE_SCOPE("isXMatrixNotCon");
  int gap = 0;
  // isXMatrixGS has already seen white at x + s, so gap ends up at least 1 and the pitch is never
  // zero.
  while (im.white(x + s + gap, y))
    if (++gap > kMaxGap) return false;
  int innerDia = 0;
  // Row y + s + gap is the top row of the second row of spots. There white runs from the left spot
  // to the right one, which is the full width of the hole.
  while (im.white(x + s + innerDia, y + gap + s))
    if (++innerDia > maxInnerDia(s)) return false;
  // The bound is the hole of a marker with four spots a side: two spots and three gaps.
  if (innerDia < 3 * gap + 2 * s) return false;
  // M is the marker's width plus one gap, hence a whole number of pitches. With s=2, gap=1 and
  // innerDia=7, M is 12 and the pitch 3, so a side has 4 spots.
  const int M = innerDia + 2 * s + gap;
  if (M % (s + gap) != 0) return false;
  const int mrkSiz = M / (s + gap);
  if (x >= 49 && x <= 51 && y >= 3261 && y <= 3263)
    TRACE("at (%d,%d), mrkSiz=%d, spotSize=%d, gapBS=%d, innerDia=%d", x, y, mrkSiz, s, gap, innerDia);
  if (!isMarkerNotCon(im, x, y, s, gap, innerDia)) return false;
  TRACE("marker at (%d,%d)", x, y);
  // The neighbours lie at fixed multiples of M: the lower one at (M, 3M), the right one at (4M,
  // 2M). When seeking, the right one is tested even if the lower one fails, since either alone
  // makes a partial match.
  const bool lower = isMarkerNotCon(im, x + M, y + 3 * M, s, gap, innerDia);
  if (!lower && !kSeek) return false;
  const bool right = isMarkerNotCon(im, x + 4 * M, y + 2 * M, s, gap, innerDia);
  if constexpr (kSeek) partial = lower != right;
  return lower && right;
}

// Inlined into the scan, which calls it at every black pixel.
// traceSpots: the trace asks for the first spots found.
template <bool kSeek>
[[gnu::always_inline]] inline bool isXMatrixGS(XImage& im, int x, int y, bool traceSpots, bool& partial) {
  int s = 0;
  if (!isSpot(im, x, y, s)) return false;
  if (traceSpots && gSpotsTraced.load(std::memory_order_relaxed) < 4) {
    gSpotsTraced.fetch_add(1, std::memory_order_relaxed);
    tracePrintf("found spot of size %d at (%d,%d)", s, x, y);
  }
  // The pixel to the right of the corner spot in its top row decides the kind of marker: white
  // means separate spots, black a solid frame. At the page edge the solid test is called and fails
  // at once.
  if (x + s < im.w && im.white(x + s, y)) return isXMatrixNotCon<kSeek>(im, x, y, s, partial);
  return isXMatrixCon<kSeek>(im, x, y, s, partial);
}
}  // namespace

// ---- marker-pattern locator ----------------------------------------------------------

// The scan proper: the first position of a marker, and with kSeek the first
// partly confirmed one before it.
template <bool kSeek>
bool DMatrixCode::scanXMatrix(int& fx, int& fy) {
  // Positions are tried row by row from the top and left to right, so the corner returned is the
  // topmost one that passes, and the leftmost in its row.
  XImage im(*this);
  const bool traceSpots = traceIsOnFor("isXMatrixGS");
  const size_t rowBytes = static_cast<size_t>(stride);
  for (int y = 0; y < height; ++y) {
    const unsigned char* line = pixels.data() + static_cast<size_t>(height - 1 - y) * rowBytes;
    for (int x = 0; x < width; ++x) {
      // A white pixel is never the corner of a spot: the common case,
      // skipped a byte at a time where the depth allows.
      if (bpp == 8) {
        // In 8-bit pages black is the byte 0, so memchr jumps to the next black pixel or ends the
        // row.
        const void* hit = std::memchr(line + x, 0, static_cast<size_t>(width - x));
        if (hit == nullptr) break;
        x = static_cast<int>(static_cast<const unsigned char*>(hit) - line);
      } else if (bpp == 1) {
        while (x < width && (x & 7) == 0 && line[x >> 3] == 0xFF) x += 8;
        // The skip moves by whole bytes and can pass the end of a row whose width is not a
        // multiple of 8.
        if (x >= width) break;
      }
      if (storedPixel(height - 1 - y, x) != 0) continue;
      bool hit = false;
      // The try block encloses a single position: a candidate that reaches over the page edge is
      // dropped and the scan goes on with the next pixel.
      try {
        if constexpr (kSeek) {
          bool partial = false;
          hit = isXMatrixGS<true>(im, x, y, traceSpots, partial);
          // Only the first partial match is kept, with its row counted from the bottom as in
          // locateXMatrix. A throw during the neighbour tests leaves partial false, because it is
          // assigned after both have returned.
          if (partial && !hit && partialRow < 0) {
            partialRow = height - 1 - y;
            partialColumn = x;
          }
        } else {
          bool unused = false;
          hit = isXMatrixGS<false>(im, x, y, traceSpots, unused);
        }
      } catch (const OutOfRangeException&) {
        hit = false;
      }
      if (hit) {
        fx = x;
        fy = y;
        return true;
      }
    }
  }
  return false;
}

// Runs the scan and returns the corner with its row counted from the bottom: with height 100, a
// corner at y=10 gives row 89.
bool DMatrixCode::locateXMatrix(int& row, int& column) {
  TRACE_SCOPE("DMatrixCode::locateXMatrix");
  // The caller's mode is put back after the scan, because later reads, such as those in
  // classifySpotsWMMX, react to the page edge by it.
  const int32_t savedMode = outOfRangeMode;
  MatrixImage::setOutOfRangeMode(MatrixImage::kThrow);
  int fx = 0;
  int fy = 0;
  const bool found = seekPartial ? scanXMatrix<true>(fx, fy) : scanXMatrix<false>(fx, fy);
  if (partialRow >= 0) TRACE("partly confirmed marker at (%d,%d)", partialColumn, height - 1 - partialRow);
  MatrixImage::setOutOfRangeMode(savedMode);
  if (found) {
    TRACE("at (%d,%d)", fx, fy);
    row = height - 1 - fy;
    column = fx;
    return true;
  }
  if (traceIsOnFor("dump-if-m01-not-found")) {
    TRACE("Save img to %s", diagDir.c_str());
    DiagnosticImage dump;
    if (!dump.zoom(*this, PixRect(0, 0, width - 1, height - 1), 1))
      TRACE("Can't zoom image");
    else if (!dump.save("dump-if-m01-not-found", "tr-m01-not-found", "bmp"))
      TRACE("Can't save image");
  }
  TRACE_ERROR("Can't locate matrix");
  return false;
}

// ---- geometry ------------------------------------------------------------------------

bool DMatrixCodeWMMX::determineGapBetweenSpots(int ri, int ci, int s, int& gap) {
  TRACE_SCOPE("DMatrixCodeWMMX::determineGapBetweenSpots");
  auto inside = [&](int r, int c) { return r >= 0 && r < height && c >= 0 && c < width; };
  int c = ci;
  if (!inside(ri, c)) return TRACE_ERROR("out-of-range"), false;
  while (true) {
    if (!inside(ri, c + 1)) return TRACE_ERROR("out-of-range"), false;
    if (GetPixelRCBL(ri, c + 1) == 0) break;
    ++c;
  }
  const int inner = c - ci + 1;
  // Aims into the lower neighbour's hole; 64-bit sums keep large sizes from overflowing before the
  // range check.
  const int64_t rn = int64_t{ri} - 6 * int64_t{s} - 4 * int64_t{inner} + 1;
  int64_t cn = 2 * int64_t{s} + c + inner - 1;
  while (true) {
    if (rn < 0 || rn >= height || cn < 0 || cn >= width) return TRACE_ERROR("out-of-range"), false;
    if (GetPixelRCBL(static_cast<int>(rn), static_cast<int>(cn)) == 0) break;
    --cn;
  }
  // cn now stands on the last column of the neighbour's left bar. With s=2, gap 1 and a hole in
  // columns 2 to 8, c is 8, the walk goes from 18 to 13, and 13 - 4 - 8 = 1.
  gap = static_cast<int>(cn - 2 * s - c);
  return true;
}

// Measures spot size, pitch and spots per side from the corner pixel (r0, c0), which has to be
// black. Rows count from the bottom, so going down the page lowers r. ulCentreRC receives the row
// in x and the column in y.
int DMatrixCodeWMMX::getExactMarkerGeometry(int r0, int c0, FPoint& ulCentreRC) {
  TRACE_SCOPE("getExactMarkerGeometry");
  const int H = height;
  TRACE("ulMrk(%d,%d), black=%d", c0, H - 1 - r0, 0);
  auto inside = [&](int r, int c) { return r >= 0 && r < height && c >= 0 && c < width; };
  int ri = r0 - 1;
  int ci = c0 + 1;
  for (;; --ri, ++ci) {
    if (!inside(ri, ci)) return TRACE_ERROR("out-of-range");
    if (GetPixelRCBL(ri, ci) != 0) break;
  }
  TRACE("ulInside(%d,%d)", ci, H - 1 - ri);
  // The diagonal walk stops at the first white pixel, so the rows passed equal the spot size.
  const int s = r0 - ri;
  int p = 0;
  if (!inside(ri + 1, ci)) return TRACE_ERROR("out-of-range");
  // This pixel lies in the last row of the top bar, just right of the corner spot. White here
  // means separate spots, and the next black pixel in that row starts the second one, one pitch
  // from c0.
  if (GetPixelRCBL(ri + 1, ci) != 0) {
    mrkConnected = 0;
    int cb = ci;
    for (;; ++cb) {
      if (!inside(ri + 1, cb)) return TRACE_ERROR("out-of-range");
      if (GetPixelRCBL(ri + 1, cb) == 0) break;
    }
    p = cb - c0;
  } else {
    mrkConnected = 1;
    int gap = 0;
    TRACE_LINE();
    if (!determineGapBetweenSpots(ri, ci, s, gap)) return -1;
    TRACE("gapBS=%d", gap);
    p = s + gap;
  }
  TRACE("spotSize=%d, distanceBetweenSpots=%d", s, p);
  // With separate spots, row ri runs through a gap, so the hole cannot be measured there. The walk
  // down the corner spot's last column finds the next black row, which crosses the spots on both
  // sides of the hole.
  int rb = ri;
  for (;;) {
    --rb;
    if (!inside(rb, ci - 1)) return TRACE_ERROR("out-of-range");
    if (GetPixelRCBL(rb, ci - 1) == 0) break;
  }
  int cr = ci - 1;
  for (;;) {
    ++cr;
    if (!inside(rb, cr)) return TRACE_ERROR("out-of-range");
    if (GetPixelRCBL(rb, cr) == 0) break;
  }
  const int inner = cr - ci;
  // Centre of the hole in edge coordinates, where pixel r covers r to r + 1; the upper edge of the
  // hole is therefore ri + 1.
  ulCentreRC = FPoint{ri + 1 - inner / 2.0, ci + inner / 2.0};
  if (p <= 0) return TRACE_ERROR("distanceBetweenSpots=%d, spotSize=%d", p, s);
  // s + inner spans n - 1 pitches. With s=2, inner=7 and p=3 this is (2 + 7 - 3) / 3 + 2 = 4. The
  // test of p above keeps the division from failing.
  const int n = (s + inner - p) / p + 2;
  TRACE("innerCellsIP=%d", s + inner - p);
  if (n < 0) return TRACE_ERROR("mrkSizSpt=%d", n);
  if (s < 0) return TRACE_ERROR("spotSize=%d", s);
  if (p < s) return TRACE_ERROR("distanceBetweenSpots=%d, spotSize=%d", p, s);
  // The three sizes are stored only after all checks, while mrkConnected has been set by then even
  // if a later step fails.
  spotSize.set(s);
  dstSpt.set(p);
  mrkSizSpt.set(n);
  return 0;
}

// Checks the measured sizes against the page: the hole has to be white and the top side has to
// show its spots. The verdict is in isValid alone; the return value is 0 either way.
int DMatrixCodeWMMX::testExactMarkerGeometry(int r0, int c0, int& isValid) {
  TRACE_SCOPE("isValid");
  isValid = 0;
  const int s = spotSize.value;
  const int p = dstSpt.value;
  const int n = mrkSizSpt.value;
  // Outer width of the marker: s=2, p=3 and n=4 give 11, and the hole loop below then covers 11 -
  // 2 * 2 = 7 rows and columns.
  const int64_t outer = s + int64_t{p} * (n - 1);
  if (r0 >= height || r0 - outer + 1 < 0 || c0 < 0 || c0 + outer - 1 >= width) {
    TRACE_ERROR("out-of-range");
    TRACE("ll(%d,%d), outerSiz=%d, dstSpt=%d, spotSize=%d, mrkSizSpt=%d", static_cast<int>(r0 - outer + 1), c0,
          static_cast<int>(outer), p, s, n);
    return 0;
  }
  const int o = static_cast<int>(outer);
  for (int r = r0 - s; r >= r0 - o + s + 1; --r)
    for (int c = c0 + s; c <= c0 + o - s - 1; ++c)
      if (GetPixelRCBL(r, c) == 0) {
        TRACE("row=%d, col=%d, cv=%d, black=%d", r, c, 0, 0);
        return 0;
      }
  for (int r = r0; r >= r0 - s + 1; --r)
    for (int c = c0; c <= c0 + o - 1; ++c) {
      const uint32_t v = GetPixelRCBL(r, c);
      if (mrkConnected) {
        if (v != 0) {
          TRACE("row=%d, col=%d", r, c);
          return 0;
        }
      } else if (((c - c0) % p < s) != (v == 0)) {
        // With separate spots, a pixel has to be black exactly when its offset within the pitch is
        // below the spot size. The rows need no such test, as the loop stays within the top row of
        // spots.
        return 0;
      }
    }
  isValid = 1;
  return 0;
}

// ---- classification --------------------------------------------------------------------

int DMatrixCodeWMMX::classifySpotsWMMX(SptIterator& it) {
  TRACE_SCOPE("classifySpotsWMMX");
  int r = 0;
  int c = 0;
  while (it.next(r, c)) {
    const SptCenter& cell = sptCenters[static_cast<size_t>(r)][static_cast<size_t>(c)];
    const int black = getPixel(cell.x, cell.y) == 0 ? 1 : 0;
    spotRows[static_cast<size_t>(r)][static_cast<size_t>(c)].value = black;
    if (diagSwitches & kDiagSpotClassification) {
      if (black)
        sptClsPicture.setRedPoint(FPoint{cell.rx, cell.ry});
      else
        sptClsPicture.setGreenPoint(FPoint{cell.rx, cell.ry});
    }
  }
  return 0;
}

int DMatrixCodeWMMX::classifyMetaSpotsWMMX() {
  TRACE_SCOPE("DMatrixCodeWMMX::classifyMetaSpotsWMMX");
  // Without rows the last column is -1, which keeps spotRows[0] from being read.
  const int lastColumn = spotRows.empty() ? -1 : static_cast<int>(spotRows[0].size()) - 1;
  SptIterator it(*this, fstMetaMeshSR.value, sptMtxHgt() - 1, 0, lastColumn, kSpotMeta);
  classifySpotsWMMX(it);
  if (diagSwitches & kDiagSpotClassification) sptClsPicture.saveAs("spot-classification", diagDir, "tr_msptcl0");
  return 0;
}

// Reads the data spots from their upper-left pixels, on a grid that starts at the marker's corner
// (x0, y0), top-origin. With whole-pixel spots the pitch adds up without drift, so no centres are
// needed. It covers spotRows as they stand, hence its place after completeSpotMatrix.
int DMatrixCodeWMMX::classifySpotsWMMX(int x0, int y0) {
  TRACE_SCOPE("classifySpotsWMMX");
  const int64_t p = dstSpt.value;
  // Kept for spotShowsInk, which rebuilds the same grid and so depends on this call having been
  // made.
  dataX0 = x0;
  dataY0 = y0;
  for (size_t r = 0; r < spotRows.size(); ++r)
    for (size_t c = 0; c < spotRows[r].size(); ++c) {
      MatrixSpot& spot = spotRows[r][c];
      if ((spot.kind & kSpotData) == 0) continue;
      const int64_t x = x0 + static_cast<int64_t>(c) * p;
      const int64_t y = y0 + static_cast<int64_t>(r) * p;
      // Beyond the image: the image's reaction to a read outside it.
      uint32_t v = 0;
      // The position can exceed 32 bits. Clamping to -1 and to the width or height makes it fit
      // and still leaves it outside the page.
      if (x < 0 || y < 0 || x >= width || y >= height)
        v = handleOOR(static_cast<int32_t>(std::clamp<int64_t>(x, -1, width)), static_cast<int32_t>(std::clamp<int64_t>(y, -1, height)));
      else
        v = getPixel(static_cast<int32_t>(x), static_cast<int32_t>(y));
      spot.value = v == 0 ? 1 : 0;
    }
  return 0;
}

// Looks for black anywhere in the spot's square, where classification reads one pixel. The square
// is clipped to the page, so a spot wholly outside shows no ink.
bool DMatrixCodeWMMX::spotShowsInk(int row, int column) {
  const int64_t p = dstSpt.value;
  const int64_t side = spotSize.value;
  const int64_t x0 = dataX0 + column * p;
  const int64_t y0 = dataY0 + row * p;
  for (int64_t y = std::max<int64_t>(y0, 0); y < std::min<int64_t>(y0 + side, height); ++y)
    for (int64_t x = std::max<int64_t>(x0, 0); x < std::min<int64_t>(x0 + side, width); ++x)
      if (getPixel(static_cast<int32_t>(x), static_cast<int32_t>(y)) == 0) return true;
  return false;
}

// ---- the decode ------------------------------------------------------------------------

int DMatrixCodeWMMX::decodeWMMX(ByteVec& payload) {
  TRACE_SCOPE("decodeWMMX");
  TRACE_LINE();
  if (initTraceSptCnt() != 0 || initTraceSptCls() != 0) return -1;
  if (diagSwitches & kDiagSpotCenters) {
    std::string written;
    if (sptCntPicture.saveAs("spot-centers", diagDir, "tr_input", &written)) TRACE("wrote diag-img to %s", written.c_str());
  }
  int row = 0;
  int column = 0;
  TRACE_LINE();
  if (!locateXMatrix(row, column)) {
    traceAddErrorTag("MatrixNotFound");
    return -1;
  }
  // When seeking, a fully confirmed marker has to be found as well, but the decode starts from the
  // partly confirmed one met before it.
  if (seekPartial) {
    if (partialRow < 0) return TRACE_ERROR("no partly confirmed marker before (%d,%d)", column, height - 1 - row);
    row = partialRow;
    column = partialColumn;
  }
  TRACE("width()=%d, height()=%d, bpp=%d, upperLeft(%d,%d)", width, height, bpp, row, column);
  if (traceScope_.enabled())
    for (int x = 0; x < 5; ++x)
      for (int y = 0; y < 5; ++y) TRACE("Pixel(%d,%d)=%d", x, y, static_cast<int>(getPixel(x, y)));
  FPoint centre;
  TRACE_LINE();
  if (getExactMarkerGeometry(row, column, centre) != 0) return -1;
  TRACE("ulCenter(%d,%d)", static_cast<int>(centre.x), static_cast<int>(centre.y));
  int valid = 0;
  testExactMarkerGeometry(row, column, valid);
  // The return value of the test says nothing, so the verdict is taken from valid.
  if (!valid) {
    TRACE_ERROR("no spot-matrix");
    traceAddErrorTag("ErrNot2Recover");
    return -1;
  }
  rDstSpt.add(dstSpt.value);
  mrkKSUnitSpt.set(mrkSizSpt.value);
  spotShift.set(0);
  spotRowPeriod = 1;
  TRACE("calc metaMeshPattern");
  TRACE_LINE();
  if (calcMetaMeshPattern() != 0) return -1;
  // Turns the centre from (row, column) with a bottom origin into (x, y) with a top origin: at
  // height 100 a row of 90.5 becomes y=9.5.
  const FPoint ulXY{centre.y, height - centre.x};
  TRACE("locate metaMeshes");
  TRACE_LINE();
  if (locateMetaMeshes(ulXY, 0, 0, metaMeshList, 0) != 0) return -1;
  TRACE("instantiate CoordinateSystem2D");
  TRACE("calc metaspot centers");
  CoordinateSystem2D spotToMesh;
  TRACE_LINE();
  if (calcMetaSpotCnt(metaMeshList, spotToMesh) != 0) return -1;
  TRACE("classify metaSpots");
  TRACE_LINE();
  if (classifyMetaSpotsWMMX() != 0) return -1;
  TRACE("extract metaInfo");
  TRACE_LINE();
  // A meta-info that does not check is corrected, as the fuzzy decoder
  // does (a bar or a patch over the meta meshes).
  if (extractMetaInfo(0) != 0) {
    TRACE("correct metaInfo");
    if (extractMetaInfo(1) != 0) return -1;
  }
  if (completeSpotMatrix() != 0) return -1;
  TRACE("classify spots");
  TRACE_LINE();
  if (classifySpotsWMMX(column, height - 1 - row) != 0) return -1;
  // The payload is always checked by its code: a wrongly read spot never
  // passes unnoticed.
  const bool correctErrors = true;
  TRACE("correctErrors=%s", correctErrors ? "true" : "false");
  TRACE_LINE();
  const int rc = extractData(correctErrors, payload);
  // Cleared before the comparison, which runs after a failure too; the statistics follow only when
  // both succeed.
  if (rc != 0) payload.clear();
  if (compareData(payload) == 0 && rc == 0) errorCorrectionStatistics();
  if (rc != 0) return -1;
  ByteVec header;
  // The header itself is dropped; only whether it can be extracted counts.
  if (!extractHeader(payload, header)) return -1;
  TRACE("ok");
  return 0;
}
