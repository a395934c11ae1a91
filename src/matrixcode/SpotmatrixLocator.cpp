// Candidate corners of an M01 code by grey-value activity: square windows
// down the middle of the page, the most active first, widened into the
// code's extent by stripe edge searches; and the quarter turns between
// orientations.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <vector>

#include "core/Trace.h"
#include "matrixcode/DMatrixCode.h"
#include "matrixcode/GVEntropieIntegral.h"

SpotmatrixLocator::SpotmatrixLocator() = default;
SpotmatrixLocator::~SpotmatrixLocator() = default;

namespace {
std::unique_ptr<GVEntropieIntegral> makeIntegral(const LocatorParameters& p, int firstRow, int firstCol, int nCols,
                                                 int nRows) {
  const int steps[2] = {p.coarseStep, p.fineStep};
  const int meshes[2] = {p.coarseMesh, p.fineMesh};
  return std::make_unique<GVEntropieIntegral>(firstRow, firstCol, nCols, nRows, steps, meshes);
}

// The same in the cells of storage.
std::unique_ptr<GVEntropieIntegral> makeIntegral(const LocatorParameters& p, int firstRow, int firstCol, int nCols,
                                                 int nRows, std::vector<double>& storage) {
  const int steps[2] = {p.coarseStep, p.fineStep};
  const int meshes[2] = {p.coarseMesh, p.fineMesh};
  return std::make_unique<GVEntropieIntegral>(firstRow, firstCol, nCols, nRows, steps, meshes, std::move(storage));
}

// A window of the table whose first cell is (originRow, originCol), in the
// cells of storage.
std::unique_ptr<GVEntropieIntegral> makeWindow(const LocatorParameters& p, int originRow, int originCol, int firstRow,
                                               int firstCol, int nCols, int nRows, std::vector<double>& storage) {
  const int steps[2] = {p.coarseStep, p.fineStep};
  const int meshes[2] = {p.coarseMesh, p.fineMesh};
  return std::make_unique<GVEntropieIntegral>(firstRow, firstCol, nCols, nRows, originRow, originCol, steps, meshes,
                                              std::move(storage));
}

// Hands a table's cells back for the next candidate.
struct KeepCells {
  std::unique_ptr<GVEntropieIntegral>& integral;
  std::vector<double>& storage;
  ~KeepCells() {
    if (integral) storage = std::move(integral->table.values);
  }
};
}  // namespace

int DMatrixCode::newSpotmatrixLocator(const LocatorParameters& parameters, std::unique_ptr<SpotmatrixLocator>& out) {
  TRACE_SCOPE("newSpotmatrixLocator");
  const int W = width;
  const int H = height;
  const int meshW = parameters.meshW;
  const int left = (W - meshW) / 2;
  TRACE("meshW=%d, left=%d, width()=%d", meshW, left, W);
  if (meshW <= 0 || parameters.coarseStep <= 0 || parameters.fineStep <= 0 || parameters.coarseMesh <= 0 ||
      parameters.fineMesh <= 0)
    return TRACE_ERROR("meshW=%d, stepSize=%d/%d, meshSize=%d/%d", meshW, parameters.coarseStep, parameters.fineStep,
                       parameters.coarseMesh, parameters.fineMesh);
  // W < meshW, not left < 0: (W - meshW) / 2 is 0 for a page one pixel narrower.
  if (W < meshW || H <= 0) return TRACE_ERROR("%d x %d image to small", W, H);
  auto locator = std::make_unique<SpotmatrixLocator>();
  locator->parameters = parameters;
  locator->left = left;
  locator->bandIntegral = makeIntegral(parameters, 0, left, meshW, H);
  locator->bandIntegral->integrateEntropie(*this);
  TRACE("sample entropie");
  locator->n = H / meshW;
  locator->relEntro.assign(static_cast<size_t>(locator->n), 0.0);
  locator->done.assign(static_cast<size_t>(locator->n), 0);
  for (int k = 0; k < locator->n; ++k) {
    double sum = 0;
    TRACE_LINE();
    if (locator->bandIntegral->gvRelativEntropie(k * meshW, left, k * meshW + meshW - 1, left + meshW - 1, sum,
                                                 locator->relEntro[static_cast<size_t>(k)]) != 0) {
      TRACE("rc=%s", "true");
      return -1;
    }
    TRACE("row=%d, relEntro=%f", k * meshW, locator->relEntro[static_cast<size_t>(k)]);
  }
  out = std::move(locator);
  TRACE("rc=%s", "false");
  return 0;
}

int DMatrixCode::nextSpotmatrixLocation(SpotmatrixLocator& loc, int& ulRow, int& ulCol, uint8_t& found) {
  TRACE_SCOPE("nextSpotmatrixLocation");
  const int W = width;
  const int H = height;
  const int meshW = loc.parameters.meshW;
  const int left = loc.left;
  GVEntropieIntegral& band = *loc.bandIntegral;
  for (;;) {
    found = 0;
    int k = -1;
    for (int i = 0; i < loc.n; ++i)
      if (!loc.done[static_cast<size_t>(i)] && (k < 0 || loc.relEntro[static_cast<size_t>(i)] > loc.relEntro[static_cast<size_t>(k)]))
        k = i;
    if (k < 0) {
      TRACE("all meshes done");
      return 0;
    }
    found = 1;
    loc.done[static_cast<size_t>(k)] = 1;
    const int l = k * meshW;
    TRACE("starting at (%d,%d)/%d(y)", l, left, H - l - 1);
    TRACE_LINE();
    if (band.minEntropieInStripeDown(left, meshW, l) != 0) return -1;
    uint8_t edge = 0;
    int top = H - 1;
    TRACE_LINE();
    if (band.detectEdgeInStripeUp(left, meshW, l, edge, top, H) != 0) return -1;
    if (!edge) top = H - 1;
    TRACE("top=%d(row)/%d(y)", top, H - 1 - top);
    int bottom = 0;
    TRACE_LINE();
    if (band.detectEdgeInStripeDown(left, meshW, l, edge, bottom) != 0) return -1;
    if (!edge) {
      TRACE("no bottom");
      bottom = 0;
    }
    TRACE("bottom=%d/%d(y)", bottom, H - 1 - bottom);
    for (int kk = (bottom + meshW - 1) / meshW; kk < top / meshW && kk < loc.n; ++kk)
      if (kk >= 0) loc.done[static_cast<size_t>(kk)] = 1;
    if (top - bottom < meshW) {
      TRACE("top(%d)-bottom(%d)<meshW(%d)", top, bottom, meshW);
      found = 0;
      continue;
    }
    // Horizontal extent over one band at the middle of the active region.
    const int E = (bottom + top - meshW) / 2;
    const int hRows = std::min(H - E, meshW);
    auto horizontal = makeIntegral(loc.parameters, E, 0, W, hRows, locatorCells[0]);
    const KeepCells keepHorizontal{horizontal, locatorCells[0]};
    horizontal->integrateEntropie(*this);
    horizontal->threshold[0] = band.threshold[0];
    horizontal->threshold[1] = band.threshold[1];
    int hleft = 0;
    TRACE_LINE();
    if (horizontal->detectEdgeInStripeLeft(E, hRows, left, edge, hleft, W) != 0) return -1;
    if (!edge) hleft = 0;
    TRACE("hleft=%d", hleft);
    int hright = W - 1;
    TRACE_LINE();
    if (horizontal->detectEdgeInStripeRight(E, hRows, left, edge, hright) != 0) return -1;
    if (!edge) hright = W - 1;
    TRACE("hright=%d", hright);
    // The corner region.
    const int mh = top - bottom;
    const int mw = hright - hleft;
    double alpha = std::atan(static_cast<double>(mw) / (2.0 * mh));
    alpha = std::max(alpha, 1.4660765716752369);
    const double ddistF = mh * std::cos(alpha);
    const int ddist = static_cast<int>(std::floor(ddistF + 0.5));
    TRACE("mw=%d, mh=%d, alpha=%f, ddist=%f", mw, mh, alpha, ddistF);
    const int x0 = std::max(hleft - ddist - meshW, 0);
    const int w = std::min(2 * (ddist + meshW), W - x0);
    const int O = (top + bottom) / 2;
    const int h = std::min(H - O, mh);
    TRACE("ulrect=(%d,%d)-(%d,%d)/(xyul)", x0, H - 1 - (O + h - 1), x0 + w - 1, H - 1 - O);
    if (w <= 0 || h <= 0) {
      found = 0;
      continue;
    }
    // The stripes are kept inside the corner region. Its activity is
    // integrated over the two stripes alone, the column one up from its
    // middle and the row one along the top found, each as a window of the
    // region's table: the same sums without a table of the whole region.
    const int sc1 = std::clamp(hleft, x0, x0 + w - 1);
    const int sc2 = std::clamp(hleft + meshW - 1, x0, x0 + w - 1);
    ulRow = H - 1;
    {
      auto column = makeWindow(loc.parameters, O, x0, O, sc1, sc2 - sc1 + 1, h, locatorCells[1]);
      const KeepCells keepColumn{column, locatorCells[1]};
      column->integrateEntropie(*this);
      column->threshold[0] = band.threshold[0];
      column->threshold[1] = band.threshold[1];
      TRACE_LINE();
      if (column->detectEdgeInStripeUp(sc1, sc2 - sc1 + 1, O, edge, ulRow, H) != 0) return -1;
    }
    if (!edge) ulRow = H - 1;
    TRACE("upperLeft.x=%d(row)/%d(y)", ulRow, H - 1 - ulRow);
    const int rowTop = std::min(ulRow, O + h - 1);
    const int a = std::max(std::min(meshW, rowTop - O + 1), 1);
    const int stripeRow = std::clamp(rowTop - a + 1, O, O + h - 1);
    auto corner = makeWindow(loc.parameters, O, x0, stripeRow, x0, w, std::max(rowTop - stripeRow + 1, 1),
                             locatorCells[1]);
    const KeepCells keepCorner{corner, locatorCells[1]};
    corner->integrateEntropie(*this);
    corner->threshold[0] = band.threshold[0];
    corner->threshold[1] = band.threshold[1];
    ulCol = 0;
    TRACE_LINE();
    if (corner->detectEdgeInStripeLeft(rowTop - a + 1, a, x0 + w - 1, edge, ulCol, W) != 0) return -1;
    if (!edge) ulCol = 0;
    TRACE("upperLeft(%d,%d)/(%d,%d)(xyul)", ulRow, ulCol, ulCol, H - 1 - ulRow);
    found = 1;
    return 0;
  }
}

namespace {
// The bytes in reverse order, eight from each end at a time.
void reverseBytes(uchar* p, int64_t size) {
  int64_t i = 0;
  int64_t j = size;
  for (; j - i >= 16; i += 8, j -= 8) {
    uint64_t front = 0;
    uint64_t back = 0;
    std::memcpy(&front, p + i, 8);
    std::memcpy(&back, p + j - 8, 8);
    front = __builtin_bswap64(front);
    back = __builtin_bswap64(back);
    std::memcpy(p + i, &back, 8);
    std::memcpy(p + j - 8, &front, 8);
  }
  std::reverse(p + i, p + j);
}

// The bits of a row of width pixels in reverse order into out; the bits
// after the last pixel are 0.
void reverseRowBits(const uchar* row, int width, uchar* out) {
  static const auto kReversed = [] {
    std::array<uchar, 256> t{};
    for (int v = 0; v < 256; ++v) {
      int r = 0;
      for (int b = 0; b < 8; ++b) r |= ((v >> b) & 1) << (7 - b);
      t[static_cast<size_t>(v)] = static_cast<uchar>(r);
    }
    return t;
  }();
  const int bytes = (width + 7) / 8;
  const int shift = 8 * bytes - width;
  for (int i = 0; i < bytes; ++i) out[i] = kReversed[row[bytes - 1 - i]];
  if (shift == 0) return;
  for (int i = 0; i + 1 < bytes; ++i) out[i] = static_cast<uchar>(out[i] << shift | out[i + 1] >> (8 - shift));
  out[bytes - 1] = static_cast<uchar>(out[bytes - 1] << shift);
}

// A 1-bit image turned by two quarter turns in place: rows swapped from
// both ends, each reversed. The bits and bytes after the last pixel of a
// row become what the two turns leave there: the bytes the first turn's
// buffer has at that place (its pixel bits, or what it kept of the old
// buffer), 0 past its end.
void halfTurnBits(MatrixImage& image) {
  const int W = image.width;
  const int H = image.height;
  const int64_t S0 = image.stride;
  const int64_t S1 = ((int64_t{H} + 7) / 8 + 3) / 4 * 4;
  const int64_t oldSize = S0 * H;
  const int64_t turnedSize = S1 * W;
  const uchar* p = image.pixels.data();
  // The first turn's byte at index i of its buffer.
  auto turnedByte = [&](int64_t i) -> uchar {
    if (i >= turnedSize) return 0;
    const int64_t r = i / S1;
    const int64_t first = 8 * (i % S1);
    uchar kept = i < oldSize ? p[i] : 0;
    for (int b = 0; b < 8 && first + b < H; ++b) {
      const int64_t c = first + b;
      const uchar bit = static_cast<uchar>(0x80 >> b);
      const bool set = (p[(H - 1 - c) * S0 + (r >> 3)] >> (7 - (r & 7))) & 1;
      kept = static_cast<uchar>(set ? kept | bit : kept & ~bit);
    }
    return kept;
  };
  const int64_t firstPad = W / 8;
  const uchar lastMask = static_cast<uchar>(0xFF >> (W % 8));
  std::vector<uchar> pads(static_cast<size_t>((S0 - firstPad) * H));
  for (int64_t y = 0, n = 0; y < H; ++y)
    for (int64_t k = firstPad; k < S0; ++k) pads[static_cast<size_t>(n++)] = turnedByte(y * S0 + k);
  std::vector<uchar> a(static_cast<size_t>(S0)), b(static_cast<size_t>(S0));
  uchar* q = image.pixels.data();
  for (int64_t y = 0; 2 * y < H; ++y) {
    uchar* top = q + y * S0;
    uchar* bottom = q + (H - 1 - y) * S0;
    reverseRowBits(top, W, a.data());
    reverseRowBits(bottom, W, b.data());
    std::memcpy(top, b.data(), static_cast<size_t>(S0));
    std::memcpy(bottom, a.data(), static_cast<size_t>(S0));
  }
  for (int64_t y = 0, n = 0; y < H; ++y)
    for (int64_t k = firstPad; k < S0; ++k, ++n) {
      uchar& v = q[y * S0 + k];
      const uchar pad = pads[static_cast<size_t>(n)];
      v = k == firstPad && W % 8 != 0 ? static_cast<uchar>((v & ~lastMask) | (pad & lastMask)) : pad;
    }
}

// Two quarter turns at once: for rows of 8 or 24 bits that have no padding
// in either orientation the pixel order is reversed; 1-bit rows are turned
// in place. False (nothing done) for any other image.
bool halfTurn(MatrixImage& image) {
  const int W = image.width;
  const int H = image.height;
  const int bytes = image.bpp / 8;
  const int paletteBpp = image.palette.empty() ? 24 : image.palette.size() == 2 ? 1 : 8;
  const int64_t size = int64_t{image.stride} * H;
  const bool bits = image.bpp == 1 && paletteBpp == 1 && image.stride == ((int64_t{W} + 7) / 8 + 3) / 4 * 4;
  if (!bits && ((image.bpp != 8 && image.bpp != 24) || paletteBpp != image.bpp || int64_t{W} * bytes != image.stride ||
                (int64_t{H} * bytes) % 4 != 0))
    return false;
  if (static_cast<int64_t>(image.pixels.size()) != size || size > MatrixImage::kMaxBytes) return false;
  // The turned orientation must fit as the quarter turns' would.
  const int64_t turnedStride = bits ? ((int64_t{H} + 7) / 8 + 3) / 4 * 4 : int64_t{H} * bytes;
  if (turnedStride * W > MatrixImage::kMaxBytes) return false;
  if (bits) {
    TRACE_SCOPE("turnQuarter");
    halfTurnBits(image);
    return true;
  }
  // The same sizes as the two turns one after the other.
  for (const ImageSize next : {ImageSize{H, W}, ImageSize{W, H}}) {
    TRACE_SCOPE("turnQuarter");
    if (!image.setSizePal(next, Palette(image.palette))) return true;
  }
  uchar* p = image.pixels.data();
  if (bytes == 1) {
    reverseBytes(p, size);
  } else {
    for (int64_t i = 0, j = size - 3; i < j; i += 3, j -= 3)
      for (int k = 0; k < 3; ++k) std::swap(p[i + k], p[j + k]);
  }
  return true;
}
}  // namespace

void DMatrixCode::turnHalf() {
  if (!halfTurn(*this)) {
    turnQuarter();
    turnQuarter();
    return;
  }
  quarterTurns = (quarterTurns + 2) % 4;
}

void DMatrixCode::turnToGiven() {
  // 1 and 2 through the half turn (1 to 3), 3 by one more quarter turn.
  if (quarterTurns == 1 || quarterTurns == 2) turnHalf();
  if (quarterTurns == 3) turnQuarter();
}

void DMatrixCode::nextPosnr(int& posnr) {
  if (nOrientations == 4) {
    if (posnr <= 2) {
      turnQuarter();
      ++posnr;
    } else {
      posnr = 4;
    }
    return;
  }
  if (posnr == 0) {
    turnHalf();
    posnr = 2;
  } else if (posnr >= 2) {
    posnr = 4;
  }
}

void DMatrixCode::nextQuarterPosnr(int& posnr) {
  if (posnr == 2) {
    turnQuarter();
    posnr = 3;
  } else if (posnr == 3) {
    turnHalf();
    posnr = 1;
  } else {
    posnr = 4;
  }
}

namespace {
// A block of 16 x 16 pixels of 8 bits turned: new (r + i, c + k) is old
// (oldHeight - 1 - c - k, r + i). Sixteen old rows are transposed by
// interleaving bytes, then pairs, fours and eights of them (SSE2).
void turnBlock16(const uchar* src, int64_t srcStride, int oldHeight, int r, int c, uchar* dst, int64_t dstStride) {
  __m128i a[16], b[16];
  for (int k = 0; k < 16; ++k)
    a[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + (oldHeight - 1 - c - k) * srcStride + r));
  for (int k = 0; k < 8; ++k) {
    b[2 * k] = _mm_unpacklo_epi8(a[2 * k], a[2 * k + 1]);
    b[2 * k + 1] = _mm_unpackhi_epi8(a[2 * k], a[2 * k + 1]);
  }
  for (int q = 0; q < 4; ++q) {
    const __m128i* p = b + 4 * q;
    a[4 * q] = _mm_unpacklo_epi16(p[0], p[2]);
    a[4 * q + 1] = _mm_unpackhi_epi16(p[0], p[2]);
    a[4 * q + 2] = _mm_unpacklo_epi16(p[1], p[3]);
    a[4 * q + 3] = _mm_unpackhi_epi16(p[1], p[3]);
  }
  for (int h = 0; h < 2; ++h)
    for (int k = 0; k < 4; ++k) {
      b[8 * h + 2 * k] = _mm_unpacklo_epi32(a[8 * h + k], a[8 * h + k + 4]);
      b[8 * h + 2 * k + 1] = _mm_unpackhi_epi32(a[8 * h + k], a[8 * h + k + 4]);
    }
  // b[m] holds old rows 0-7 (m < 8) or 8-15 of new rows 2m and 2m + 1.
  for (int m = 0; m < 8; ++m) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + (r + 2 * m) * dstStride + c), _mm_unpacklo_epi64(b[m], b[m + 8]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + (r + 2 * m + 1) * dstStride + c),
                     _mm_unpackhi_epi64(b[m], b[m + 8]));
  }
}

// The quarter turn of rows of 8 or 24 bits: the new pixel (r, c) is the old
// one at (oldHeight - 1 - c, r); done in tiles to keep both sides in cache.
void turnBytes(const uchar* src, int64_t srcStride, int oldWidth, int oldHeight, uchar* dst, int64_t dstStride,
               int bytesPerPixel) {
  constexpr int kTile = 64;
  for (int r0 = 0; r0 < oldWidth; r0 += kTile) {
    const int r1 = std::min(r0 + kTile, oldWidth);
    for (int c0 = 0; c0 < oldHeight; c0 += kTile) {
      const int c1 = std::min(c0 + kTile, oldHeight);
      int r = r0;
      if (bytesPerPixel == 1) {
        // Sixteen new rows in blocks of 16 x 16, the tile's last columns
        // pixel by pixel.
        for (; r + 16 <= r1; r += 16) {
          int c = c0;
          for (; c + 16 <= c1; c += 16) turnBlock16(src, srcStride, oldHeight, r, c, dst, dstStride);
          for (int i = 0; i < 16; ++i)
            for (int k = c; k < c1; ++k) dst[(r + i) * dstStride + k] = src[(oldHeight - 1 - k) * srcStride + r + i];
        }
        // Eight new rows from eight neighbouring bytes of each old row.
        for (; r + 8 <= r1; r += 8) {
          uchar* d = dst + r * dstStride;
          const uchar* s = src + r;
          for (int c = c0; c < c1; ++c) {
            uchar v[8];
            std::memcpy(v, s + (oldHeight - 1 - c) * srcStride, 8);
            for (int k = 0; k < 8; ++k) d[k * dstStride + c] = v[k];
          }
        }
      }
      for (; r < r1; ++r) {
        uchar* d = dst + r * dstStride;
        const uchar* s = src + static_cast<int64_t>(r) * bytesPerPixel;
        if (bytesPerPixel == 1) {
          for (int c = c0; c < c1; ++c) d[c] = s[(oldHeight - 1 - c) * srcStride];
        } else {
          for (int c = c0; c < c1; ++c) {
            const uchar* q = s + (oldHeight - 1 - c) * srcStride;
            uchar* e = d + 3 * static_cast<int64_t>(c);
            e[0] = q[0];
            e[1] = q[1];
            e[2] = q[2];
          }
        }
      }
    }
  }
}

// The 8 x 8 bit block transposed: byte i (from the top) is row i, its bit
// 7 - j column j.
uint64_t transposeBits(uint64_t x) {
  x = (x & 0xAA55AA55AA55AA55ull) | ((x & 0x00AA00AA00AA00AAull) << 7) | ((x >> 7) & 0x00AA00AA00AA00AAull);
  x = (x & 0xCCCC3333CCCC3333ull) | ((x & 0x0000CCCC0000CCCCull) << 14) | ((x >> 14) & 0x0000CCCC0000CCCCull);
  x = (x & 0xF0F0F0F00F0F0F0Full) | ((x & 0x00000000F0F0F0F0ull) << 28) | ((x >> 28) & 0x00000000F0F0F0F0ull);
  return x;
}

// The same for 1 bit: eight new rows at a time from one old byte column,
// an 8 x 8 block transposed, in bands of new rows that keep their bytes in
// cache; the padding bits after the last pixel of a new row are left as
// they are.
void turnBits(const uchar* src, int64_t srcStride, int oldWidth, int oldHeight, uchar* dst, int64_t dstStride) {
  const int fullBytes = oldHeight / 8;
  const int tailBits = oldHeight % 8;
  const int blocks = fullBytes + (tailBits > 0 ? 1 : 0);
  constexpr int kBand = 512;
  for (int band = 0; band < oldWidth; band += kBand) {
    const int bandEnd = std::min(band + kBand, oldWidth);
    for (int k = 0; k < blocks; ++k) {
      const int bits = k < fullBytes ? 8 : tailBits;
      const uchar mask = static_cast<uchar>(0xFF << (8 - bits));
      const uchar* rowsUp = src + static_cast<int64_t>(oldHeight - 1 - 8 * k) * srcStride;
      for (int r0 = band; r0 < bandEnd; r0 += 8) {
        const int rows = std::min(8, oldWidth - r0);
        const uchar* s = rowsUp + (r0 >> 3);
        uint64_t x = 0;
        for (int b = 0; b < bits; ++b) x |= uint64_t{s[-b * srcStride]} << (56 - 8 * b);
        x = transposeBits(x);
        uchar* d = dst + static_cast<int64_t>(r0) * dstStride + k;
        for (int q = 0; q < rows; ++q, d += dstStride)
          *d = static_cast<uchar>((*d & ~mask) | (static_cast<uchar>(x >> (56 - 8 * q)) & mask));
      }
    }
  }
}
}  // namespace

void DMatrixCode::turnQuarter() {
  TRACE_SCOPE("turnQuarter");
  MatrixImage old(*this);
  const int W = old.width;
  const int H = old.height;
  if (!setSizePal(ImageSize{H, W}, old.palette)) return;
  quarterTurns = (quarterTurns + 1) % 4;
  // Rows of 1, 8 or 24 bits are turned straight in the buffers (every old
  // position is inside the image); anything else pixel by pixel.
  const bool direct = bpp == old.bpp && (bpp == 1 || bpp == 8 || bpp == 24) && old.stride >= 0 &&
                      static_cast<int64_t>(old.pixels.size()) >= int64_t{old.stride} * H;
  if (direct) {
    if (bpp == 1)
      turnBits(old.pixels.data(), old.stride, W, H, pixels.data(), stride);
    else
      turnBytes(old.pixels.data(), old.stride, W, H, pixels.data(), stride, bpp / 8);
    return;
  }
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) setStoredPixel(r, c, old.GetPixelRCBL(H - 1 - c, r));
}
