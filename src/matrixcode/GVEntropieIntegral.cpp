#include "matrixcode/GVEntropieIntegral.h"

#include <algorithm>
#include <cstdlib>
#include <emmintrin.h>

#include "core/Trace.h"
#include "matrixcode/FuzzyEdgeScanner.h"

GVIntegralTable::GVIntegralTable(int r, int c, int w, int h)
    : firstRow(r), firstCol(c), nCols(std::max(w, 0)), nRows(std::max(h, 0)), originRow(r), originCol(c) {
  values.assign(static_cast<size_t>(nCols) * static_cast<size_t>(nRows), 0.0);
}

GVIntegralTable::GVIntegralTable(int r, int c, int w, int h, std::vector<double>&& storage)
    : GVIntegralTable(r, c, w, h, r, c, std::move(storage)) {}

GVIntegralTable::GVIntegralTable(int r, int c, int w, int h, int r0, int c0, std::vector<double>&& storage)
    : firstRow(r),
      firstCol(c),
      nCols(std::max(w, 0)),
      nRows(std::max(h, 0)),
      originRow(std::min(r0, r)),
      originCol(std::min(c0, c)),
      values(std::move(storage)) {
  values.assign(static_cast<size_t>(nCols) * static_cast<size_t>(nRows), 0.0);
}

GVEntropieIntegral::GVEntropieIntegral(int firstRow, int firstCol, int nCols, int nRows, const int step[2],
                                       const int mesh[2])
    : table(firstRow, firstCol, nCols, nRows), stepSize{step[0], step[1]}, meshSize{mesh[0], mesh[1]} {}

GVEntropieIntegral::GVEntropieIntegral(int firstRow, int firstCol, int nCols, int nRows, const int step[2],
                                       const int mesh[2], std::vector<double>&& storage)
    : table(firstRow, firstCol, nCols, nRows, std::move(storage)), stepSize{step[0], step[1]}, meshSize{mesh[0], mesh[1]} {}

GVEntropieIntegral::GVEntropieIntegral(int firstRow, int firstCol, int nCols, int nRows, int originRow, int originCol,
                                       const int step[2], const int mesh[2], std::vector<double>&& storage)
    : table(firstRow, firstCol, nCols, nRows, originRow, originCol, std::move(storage)),
      stepSize{step[0], step[1]},
      meshSize{mesh[0], mesh[1]} {}

namespace {
// Grey values (low byte) of row r, columns c0 .. c0 + n - 1, read straight
// from the rows of 1, 8 and 24 bits; reads outside the image go through the
// image's out-of-range handling, left to right as a pixel-wise read would.
void readImageRow(MatrixImage& image, int r, int c0, int n, int* out) {
  const int64_t first = c0;
  const int64_t end = first + n;
  int64_t inLo = end, inHi = end;
  if (r >= 0 && r < image.height) {
    inLo = std::clamp<int64_t>(first, 0, image.width);
    inHi = std::clamp<int64_t>(end, 0, image.width);
    if (inLo >= inHi) inLo = inHi = end;
  }
  int j = 0;
  for (int64_t c = first; c < inLo; ++c, ++j)
    out[j] = static_cast<int>(image.handleOOR(r, static_cast<int32_t>(c)) & 0xFF);
  if (inLo < inHi) {
    const uchar* p = image.pixels.data() + static_cast<int64_t>(r) * image.stride;
    switch (image.bpp) {
      case 1: {
        // Whole bytes of one colour eight pixels at a time.
        const int white = static_cast<int>(image.whiteValue());
        for (int64_t c = inLo; c < inHi;) {
          const uchar b = p[c >> 3];
          if ((c & 7) == 0 && c + 8 <= inHi && (b == 0xFF || b == 0x00)) {
            std::fill_n(out + j, 8, b != 0 ? white : 0);
            c += 8, j += 8;
          } else {
            out[j++] = ((b >> (7 - (c & 7))) & 1) * white;
            ++c;
          }
        }
        break;
      }
      case 8:
        for (int64_t c = inLo; c < inHi; ++c, ++j) out[j] = p[c];
        break;
      default:
        for (int64_t c = inLo; c < inHi; ++c, ++j) out[j] = p[3 * c];
        break;
    }
  }
  for (int64_t c = inHi; c < end; ++c, ++j)
    out[j] = static_cast<int>(image.handleOOR(r, static_cast<int32_t>(c)) & 0xFF);
}
// The activity of cells 1 .. n - 1 of an 8-bit row g (the row below b, or
// none): |g[j] - b[j]| + |g[j] - g[j - 1]|, sixteen cells at a time.
void rowActivity(const uchar* g, const uchar* b, int n, std::vector<uint16_t>& activity) {
  activity.resize(static_cast<size_t>(std::max(n, 1)));
  auto load = [](const uchar* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  auto distance = [](__m128i x, __m128i y) { return _mm_or_si128(_mm_subs_epu8(x, y), _mm_subs_epu8(y, x)); };
  const __m128i zero = _mm_setzero_si128();
  int j = 1;
  for (; j + 16 <= n; j += 16) {
    const __m128i here = load(g + j);
    const __m128i along = distance(here, load(g + j - 1));
    __m128i lo = _mm_unpacklo_epi8(along, zero), hi = _mm_unpackhi_epi8(along, zero);
    if (b != nullptr) {
      const __m128i down = distance(here, load(b + j));
      lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(down, zero));
      hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(down, zero));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&activity[static_cast<size_t>(j)]), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&activity[static_cast<size_t>(j) + 8]), hi);
  }
  for (; j < n; ++j)
    activity[static_cast<size_t>(j)] =
        static_cast<uint16_t>(std::abs(g[j] - g[j - 1]) + (b != nullptr ? std::abs(g[j] - b[j]) : 0));
}
}  // namespace

int GVEntropieIntegral::integrateEntropie(PixelSource& image) {
  TRACE_SCOPE("GVIntegral::integrateEntropie");
  TRACE("minRow=%d, minCol=%d", table.firstRow, table.firstCol);
  if (table.nRows == 0 || table.nCols == 0) return 0;
  const int r0 = table.firstRow;
  const int n = table.nCols;
  // A window right of the origin's column reads the pixels left of it too;
  // one above the origin's row starts from the row below it.
  const int left = table.firstCol > table.originCol ? 1 : 0;
  const int c0 = table.firstCol - left;
  const int m = n + left;
  // A page image is read by rows; any other source (or an unusual pixel
  // format) pixel by pixel.
  MatrixImage* direct = dynamic_cast<MatrixImage*>(&image);
  if (direct != nullptr &&
      ((direct->bpp != 1 && direct->bpp != 8 && direct->bpp != 24) || direct->stride < 0 ||
       static_cast<int64_t>(direct->pixels.size()) < int64_t{direct->stride} * direct->height))
    direct = nullptr;
  // Every cell is a whole number far below 2^53, so the sums are exact:
  // a cell is the one below plus the activity summed along its row. g and b
  // point at the row's and the row below's first cell column (left of it:
  // the column before).
  auto integrateRow = [&](int i, const auto* g, const auto* b) {
    const int r = r0 + i;
    double* cur = table.values.data() + static_cast<size_t>(i) * static_cast<size_t>(n);
    const double* prev = i > 0 ? cur - n : nullptr;
    int64_t along;
    if (r > table.originRow)
      along = std::abs(g[0] - b[0]) + (left ? std::abs(g[0] - g[-1]) : 0);
    else
      along = left ? std::abs(g[0] - g[-1]) : g[0];
    cur[0] = (prev != nullptr ? prev[0] : 0.0) + static_cast<double>(along);
    if (r > table.originRow) {
      for (int j = 1; j < n; ++j) {
        along += std::abs(g[j] - b[j]) + std::abs(g[j] - g[j - 1]);
        cur[j] = (prev != nullptr ? prev[j] : 0.0) + static_cast<double>(along);
      }
    } else {
      for (int j = 1; j < n; ++j) {
        along += std::abs(g[j] - g[j - 1]);
        cur[j] = static_cast<double>(along);
      }
    }
  };
  // Rows of 8 bits wholly inside the image are read in place.
  const int firstRead = r0 > table.originRow ? r0 - 1 : r0;
  if (direct != nullptr && direct->bpp == 8 && c0 >= 0 && int64_t{c0} + m <= direct->width && firstRead >= 0 &&
      int64_t{r0} + table.nRows <= direct->height) {
    // Each row's activity first, many cells at once; then the sums.
    const uchar* base = direct->pixels.data() + c0 + left;
    std::vector<uint16_t> activity;
    for (int i = 0; i < table.nRows; ++i) {
      const int r = r0 + i;
      const uchar* g = base + static_cast<int64_t>(r) * direct->stride;
      const bool hasBelow = r > table.originRow;
      const uchar* b = hasBelow ? g - direct->stride : nullptr;
      rowActivity(g, b, n, activity);
      double* cur = table.values.data() + static_cast<size_t>(i) * static_cast<size_t>(n);
      int64_t along;
      if (hasBelow)
        along = std::abs(g[0] - b[0]) + (left ? std::abs(g[0] - g[-1]) : 0);
      else
        along = left ? std::abs(g[0] - g[-1]) : g[0];
      // The first row has no cells below (0 + a cell is the cell).
      if (i > 0) {
        const double* prev = cur - n;
        cur[0] = prev[0] + static_cast<double>(along);
        for (int j = 1; j < n; ++j) {
          along += activity[static_cast<size_t>(j)];
          cur[j] = prev[j] + static_cast<double>(along);
        }
      } else {
        cur[0] = static_cast<double>(along);
        for (int j = 1; j < n; ++j) {
          along += activity[static_cast<size_t>(j)];
          cur[j] = static_cast<double>(along);
        }
      }
    }
    return 0;
  }
  auto read = [&](int r, int* out) {
    if (direct != nullptr)
      readImageRow(*direct, r, c0, m, out);
    else
      for (int j = 0; j < m; ++j) out[j] = static_cast<int>(image.GetPixelRCBL(r, c0 + j) & 0xFF);
  };
  std::vector<int> below(static_cast<size_t>(m));
  std::vector<int> row(static_cast<size_t>(m));
  if (r0 > table.originRow) read(r0 - 1, below.data());
  for (int i = 0; i < table.nRows; ++i) {
    read(r0 + i, row.data());
    integrateRow(i, row.data() + left, below.data() + left);
    std::swap(below, row);
  }
  return 0;
}

int GVEntropieIntegral::gvEntropie(int r1, int c1, int r2, int c2, double& sum) {
  const bool firstRow = r1 == table.firstRow;
  const bool firstCol = c1 == table.firstCol;
  if (firstRow && firstCol)
    sum = table.at(r2, c2);
  else if (firstRow)
    sum = table.at(r2, c2) - table.at(r2, c1 - 1);
  else if (firstCol)
    sum = table.at(r2, c2) - table.at(r1 - 1, c2);
  else
    sum = table.at(r2, c2) - table.at(r1 - 1, c2) - table.at(r2, c1 - 1) + table.at(r1 - 1, c1 - 1);
  return 0;
}

int GVEntropieIntegral::gvRelativEntropie(int r1, int c1, int r2, int c2, double& sum, double& mean) {
  TRACE_SCOPE("GVEntropieIntegral::gvRelativEntropie");
  if (r1 < table.firstRow || r1 > table.maxRow() || c1 < table.firstCol || c1 > table.maxCol())
    return TRACE_ERROR("ll(%d,%d)", r1, c1);
  if (r2 < table.firstRow || r2 > table.maxRow() || c2 < table.firstCol || c2 > table.maxCol() || r2 < r1 || c2 < c1)
    return TRACE_ERROR("ur(%d,%d)", r2, c2);
  gvEntropie(r1, c1, r2, c2, sum);
  // One row or one column has no divisor of its own: its sum is its mean.
  const int64_t divisor = std::max<int64_t>(int64_t{c2 - c1} * int64_t{r2 - r1}, 1);
  mean = sum / static_cast<double>(divisor);
  return 0;
}

int GVEntropieIntegral::minEntropieInStripeDown(int firstCol, int width, int startRow) {
  TRACE_SCOPE("minEntropieInStripeDown");
  int pos = startRow;
  for (int p = 0; p < 2; ++p) {
    if (stepSize[p] <= 0 || meshSize[p] <= 0) return TRACE_ERROR("stepSize=%d, meshSize=%d", stepSize[p], meshSize[p]);
    int s = p == 0 ? startRow : std::min(pos + 5, table.maxRow());
    const int e = p == 0 ? table.firstRow : std::max(pos - 15, table.firstRow);
    bool first = true;
    while (s - meshSize[p] + 1 >= e) {
      double sum = 0;
      double mean = 0;
      TRACE_LINE();
      if (gvRelativEntropie(s - meshSize[p] + 1, firstCol, s, firstCol + width - 1, sum, mean) != 0) return -1;
      if (first || mean < threshold[p]) {
        threshold[p] = mean;
        pos = s;
        first = false;
      }
      s -= stepSize[p];
    }
  }
  return 0;
}

int GVEntropieIntegral::scanPass(Direction d, int p, int lo, int extent, int start, uint8_t& found, int& edge,
                                 int& lastAbove) {
  TRACE_SCOPE("scanPass");
  found = 0;
  const int mesh = meshSize[p];
  const int step = stepSize[p];
  if (step <= 0 || mesh <= 0) return TRACE_ERROR("stepSize=%d, meshSize=%d", step, mesh);
  if (d == kLeft) TRACE("stepSize=%d, meshSize=%d", step, mesh);
  const float level = getThreshold(p);
  FuzzyEdgeScanner scanner;
  scanner.samples.reserve(256);
  const int dir = (d == kUp || d == kRight) ? 1 : -1;
  // The rectangle whose recorded position is s; false when it leaves the
  // table in the scan direction.
  auto rectangle = [&](int s, int& r1, int& c1, int& r2, int& c2) {
    switch (d) {
      case kUp:
        r1 = s, r2 = s + mesh - 1, c1 = lo, c2 = lo + extent - 1;
        return r2 <= table.maxRow();
      case kDown:
        r1 = s - mesh + 1, r2 = s, c1 = lo, c2 = lo + extent - 1;
        return r1 >= table.firstRow;
      case kLeft:
        c1 = s - mesh + 1, c2 = s, r1 = lo, r2 = lo + extent - 1;
        return c1 >= table.firstCol;
      default:
        c1 = s, c2 = s + mesh - 1, r1 = lo, r2 = lo + extent - 1;
        return c2 <= table.maxCol();
    }
  };
  for (int s = start;; s += dir * step) {
    int r1, c1, r2, c2;
    if (!rectangle(s, r1, c1, r2, c2)) return 0;
    double sum = 0;
    double mean = 0;
    TRACE_LINE();
    if (gvRelativEntropie(r1, c1, r2, c2, sum, mean) != 0) return -1;
    if (d == kUp || d == kLeft) TRACE("ll(%d,%d), ur(%d,%d), relEntro=%f", r1, c1, r2, c2, mean);
    scanner.samples.push_back(EdgeSample{s, static_cast<float>(mean)});
    float perc = 0, tailMean = 0, headMean = 0;
    uint8_t decrease = 0;
    int32_t above = lastAbove;
    scanner.decease(2, perc, tailMean, headMean, decrease, &above);
    if (!decrease) continue;
    if (d == kLeft) TRACE("perc=%f", perc);
    if (perc < 0.3f || tailMean - level < headMean - tailMean) {
      // A row or column of white or sparse spots with the gaps beside it
      // can be wider than the rectangle (spots of 4 px, gaps of 2: 8 px):
      // inside the code the rectangle right after this one is active
      // again, past the code's edge it stays within a tenth of the fall
      // above the background.
      const int next = s + dir * mesh;
      if (rectangle(next, r1, c1, r2, c2)) {
        TRACE_LINE();
        if (gvRelativEntropie(r1, c1, r2, c2, sum, mean) != 0) return -1;
        if (static_cast<float>(mean) - level >= 0.1f * (headMean - level)) {
          TRACE("activity again at %d, relEntro=%f", next, mean);
          continue;
        }
      }
      TRACE("fuzzy edge at %d", s);
      edge = s;
      lastAbove = above;
      found = 1;
      return 0;
    }
  }
}

int GVEntropieIntegral::twoPass(Direction d, int lo, int extent, int start, uint8_t& found, int& edge) {
  TRACE_SCOPE("detectEdgeInStripe");
  int lastAbove = start;
  int e0 = edge;
  TRACE_LINE();
  if (scanPass(d, 0, lo, extent, start, found, e0, lastAbove) != 0) return -1;
  if (!found) return 0;
  int e1 = edge;
  int ignored = lastAbove;
  TRACE_LINE();
  if (scanPass(d, 1, lo, extent, lastAbove, found, e1, ignored) != 0) return -1;
  if (found) edge = e1;
  TRACE("edge=%d", edge);
  return 0;
}

int GVEntropieIntegral::detectEdgeInStripeUp(int firstCol, int width, int startRow, uint8_t& found, int& edgeRow, int) {
  return twoPass(kUp, firstCol, width, startRow, found, edgeRow);
}
int GVEntropieIntegral::detectEdgeInStripeDown(int firstCol, int width, int startRow, uint8_t& found, int& edgeRow) {
  return twoPass(kDown, firstCol, width, startRow, found, edgeRow);
}
int GVEntropieIntegral::detectEdgeInStripeLeft(int firstRow, int height, int startCol, uint8_t& found, int& edgeCol, int) {
  return twoPass(kLeft, firstRow, height, startCol, found, edgeCol);
}
int GVEntropieIntegral::detectEdgeInStripeRight(int firstRow, int height, int startCol, uint8_t& found, int& edgeCol) {
  return twoPass(kRight, firstRow, height, startCol, found, edgeCol);
}
