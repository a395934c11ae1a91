/*
 * Measures how sharply bright and dark areas meet in a grey image: straight edges, corners, whole
 * white rectangles, the margin around a cell, and the decay along a row of samples.
 * sampleEdgeElems is the common basis; locateStrongestEdge tries it at shifted positions, and
 * sampleWhiteRectangle uses it for the four sides. Rows count upwards from the bottom of the
 * image, except in sampleWhiteRectangleXYUL, which converts from and to rows counted downwards.
 * MarginIntegrals needs integrals2s to fill its sums before ulmrgness reads them, and it carries
 * the best cell so far from call to call.
 */
#include "matrixcode/FuzzyEdgeScanner.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/Trace.h"

namespace {
// Keeps the low byte, so the value lies in 0 to 255 whatever the source returns.
int grey(PixelSource& image, int r, int c) { return static_cast<int>(image.GetPixelRCBL(r, c) & 0xFF); }

// The black-side and white-side neighbours of an edge pixel, and the step along the edge.
void edgeGeometry(int type, int& br, int& bc, int& wr, int& wc, int& sr, int& sc) {
  // The two neighbours lie on opposite sides of the pixel and the step runs at right angles to
  // them. For kVerBlack2White, black is one column to the left, white one column to the right, and
  // the run goes up the rows.
  switch (type) {
    case kVerBlack2White: br = 0, bc = -1, wr = 0, wc = 1, sr = 1, sc = 0; break;
    case kHorBlack2White: br = -1, bc = 0, wr = 1, wc = 0, sr = 0, sc = 1; break;
    case kVerWhite2Black: br = 0, bc = 1, wr = 0, wc = -1, sr = 1, sc = 0; break;
    // Any unknown type is handled like kHorWhite2Black.
    default: br = 1, bc = 0, wr = -1, wc = 0, sr = 0, sc = 1; break;
  }
}

// Whether the detail trace of the white rectangle is on: decided at the first call.
bool detailTrace() {
  static const bool on = traceIsOn();
  return on;
}
}  // namespace

const char* edgeTypeName(int edgeType) noexcept {
  switch (edgeType) {
    case kVerBlack2White: return "VerBlack2White";
    case kHorBlack2White: return "HorBlack2White";
    case kVerWhite2Black: return "VerWhite2Black";
    case kHorWhite2Black: return "HorWhite2Black";
    default: return "?";
  }
}

// Looks at count pixels along the edge, each with its black-side and white-side neighbour.
// contrasts gets one entry per pixel, 0 where there is no edge, while coverage averages over the
// edge pixels alone. Without any edge pixel, found and coverage are 0. A count of zero or less
// gives an empty list.
int sampleEdgeElems(const RCPoint& start, int edgeType, int count, std::vector<int32_t>& contrasts, float& coverage,
                    uint8_t& found, PixelSource& image) {
  TRACE_SCOPE("sampleEdgeElems");
  int br, bc, wr, wc, sr, sc;
  edgeGeometry(edgeType, br, bc, wr, wc, sr, sc);
  contrasts.assign(static_cast<size_t>(std::max(count, 0)), 0);
  double coverageSum = 0;
  int edges = 0;
  auto sample = [&](auto&& at) {
    for (int i = 0; i < count; ++i) {
      const int r = start.row + i * sr;
      const int c = start.column + i * sc;
      const int p = at(r, c);
      const int b = at(r + br, c + bc);
      const int w = at(r + wr, c + wc);
      // The pixel must be darker than its white side to count as part of an edge.
      if (p >= w) continue;
      ++edges;
      // If the black side is the darker one, the pixel is a mixture and coverage is its share of
      // black. With b = 55, p = 155 and w = 250, the contrast is 195 and the share 100 / 200 =
      // 0.5. b < p also keeps the divisor above zero. Otherwise the pixel itself counts as fully
      // black.
      if (b < p) {
        contrasts[static_cast<size_t>(i)] = w - b;
        coverageSum += static_cast<double>(255 - p) / (255 - b);
      } else {
        contrasts[static_cast<size_t>(i)] = w - p;
        coverageSum += 1.0;
      }
    }
  };
  // Every pixel read inside an 8-bit page: read in place (the values
  // GetPixelRCBL gives there); else through the source.
  const MatrixImage* page = count > 0 ? image.greyPage() : nullptr;
  // A straight run has its extremes at its two ends, so checking those together with the neighbour
  // offsets covers every read. 64 bits keep the sums from overflowing for far-off starts.
  const int64_t lastRow = start.row + int64_t{std::max(count - 1, 0)} * sr;
  const int64_t lastColumn = start.column + int64_t{std::max(count - 1, 0)} * sc;
  const bool inPlace = page != nullptr && page->stride >= page->width &&
                       static_cast<int64_t>(page->pixels.size()) >= int64_t{page->stride} * page->height &&
                       std::min<int64_t>(start.row, lastRow) + std::min({0, br, wr}) >= 0 &&
                       std::max<int64_t>(start.row, lastRow) + std::max({0, br, wr}) < page->height &&
                       std::min<int64_t>(start.column, lastColumn) + std::min({0, bc, wc}) >= 0 &&
                       std::max<int64_t>(start.column, lastColumn) + std::max({0, bc, wc}) < page->width;
  if (inPlace) {
    const uchar* pixels = page->pixels.data();
    const int64_t stride = page->stride;
    sample([&](int r, int c) { return static_cast<int>(pixels[r * stride + c]); });
  } else {
    sample([&](int r, int c) { return grey(image, r, c); });
  }
  found = edges > 0 ? 1 : 0;
  coverage = edges > 0 ? static_cast<float>(coverageSum / edges) : 0.0f;
  if (found)
    TRACE("start(%d,%d), edgeType=%s, coverage=%f", start.row, start.column, edgeTypeName(edgeType), coverage);
  else
    TRACE("start(%d,%d), edgeType=%s, coverage=undefined", start.row, start.column, edgeTypeName(edgeType));
  return 0;
}

// Tries nPositions starts, each one step further, and keeps the one with the largest sum of
// contrasts; on a tie the first stays. If no position shows an edge, found is 0 and bestStart and
// bestCoverage keep the caller's values.
int locateStrongestEdge(const RCPoint& start, const RCPoint& step, int nPositions, int edgeType, int count,
                        RCPoint& bestStart, float& bestCoverage, uint8_t& found, PixelSource& image) {
  TRACE_SCOPE("locateStrongestEdge");
  found = 0;
  int64_t best = -1;
  std::vector<int32_t> contrasts;
  for (int k = 0; k < nPositions; ++k) {
    const RCPoint p{start.row + k * step.row, start.column + k * step.column};
    float coverage = 0;
    uint8_t edge = 0;
    TRACE_LINE();
    if (sampleEdgeElems(p, edgeType, count, contrasts, coverage, edge, image) != 0) return -1;
    if (!edge) continue;
    int64_t strength = 0;
    for (int32_t v : contrasts) strength += v;
    if (strength > best) {
      best = strength;
      bestStart = p;
      bestCoverage = coverage;
      found = 1;
    }
  }
  return 0;
}

// Compares the pixel diagonally inside a corner with the three pixels around its outside. Types 0,
// 1 and 2 are upper left, lower left and upper right; any other value means lower right. The
// result is negative if the inside is darker.
int cornerGVDiff(int r, int c, int cornerType, int32_t& diff, PixelSource& image) {
  const int p = grey(image, r, c);
  int o = 0;
  int i = 0;
  switch (cornerType) {
    case 0:
      o = grey(image, r, c - 1) + grey(image, r + 1, c - 1) + grey(image, r + 1, c);
      i = grey(image, r - 1, c + 1);
      break;
    case 1:
      o = grey(image, r, c - 1) + grey(image, r - 1, c - 1) + grey(image, r - 1, c);
      i = grey(image, r + 1, c + 1);
      break;
    case 2:
      o = grey(image, r + 1, c) + grey(image, r + 1, c + 1) + grey(image, r, c + 1);
      i = grey(image, r - 1, c - 1);
      break;
    default:
      o = grey(image, r, c + 1) + grey(image, r - 1, c + 1) + grey(image, r - 1, c);
      i = grey(image, r + 1, c - 1);
      break;
  }
  // The reference is the darker of the outer mean and the corner pixel. Outer values 60, 70 and 80
  // with a corner of 120 and an inside of 240 give 240 - 70 = 170.
  diff = i - std::min(o / 3, p);
  return 0;
}

// (r0, c0) is the lower left pixel of the border. Sides are sampled without their end pixels,
// which the corner tests cover. One side without an edge leaves the centre undefined for good, but
// the remaining sums are still taken because gvDiffAvg needs them. In that case the centre and
// size outputs are not written.
int sampleWhiteRectangle(int r0, int c0, int w, int h, int32_t& gvDiffAvg, double& centreRow, double& centreCol,
                         float& widthOut, float& heightOut, uint8_t& centreDefined, int& weakestSide,
                         PixelSource& image, WhiteRectSample& sample) {
  TRACE_SCOPE("sampleWhiteRectangle");
  const int rt = r0 + h - 1;
  const int cr = c0 + w - 1;
  std::vector<int32_t> contrasts;
  auto sum = [&]() {
    int64_t s = 0;
    for (int32_t v : contrasts) s += v;
    return static_cast<int32_t>(s);
  };
  centreDefined = 1;
  float coverage = 0;
  uint8_t edge = 0;
  WhiteRectSample out;

  cornerGVDiff(r0, c0, 1, out.llDiff, image);
  sampleEdgeElems(RCPoint{r0 + 1, c0}, kVerBlack2White, h - 2, contrasts, coverage, edge, image);
  out.leftSum = sum();
  if (detailTrace()) {
    std::string list;
    for (size_t i = 0; i < contrasts.size(); ++i) list += (i > 0 ? "," : "") + std::to_string(contrasts[i]);
    TRACE("lowerLeft=%d, left=%s", out.llDiff, list.c_str());
  }
  // Sides are numbered 0 left, 1 right, 2 bottom, 3 top. The comparisons below are strict, so on
  // equal sums the side sampled first remains the weakest.
  int weakest = out.leftSum;
  weakestSide = 0;
  // The border pixel is black for the share given by coverage, so the white begins that far into
  // it: column 40 with coverage 0.25 gives 40.25.
  if (edge)
    out.left = static_cast<float>(c0 + coverage);
  else
    centreDefined = 0;

  cornerGVDiff(rt, c0, 0, out.ulDiff, image);
  sampleEdgeElems(RCPoint{rt, c0 + 1}, kHorWhite2Black, w - 2, contrasts, coverage, edge, image);
  out.topSum = sum();
  if (out.topSum < weakest) weakest = out.topSum, weakestSide = 3;
  if (centreDefined) {
    if (edge)
      out.top = static_cast<float>(rt + 1 - coverage);
    else
      centreDefined = 0;
  }

  cornerGVDiff(rt, cr, 2, out.urDiff, image);
  sampleEdgeElems(RCPoint{r0 + 1, cr}, kVerWhite2Black, h - 2, contrasts, coverage, edge, image);
  out.rightSum = sum();
  if (out.rightSum < weakest) weakest = out.rightSum, weakestSide = 1;
  if (centreDefined) {
    // On the far sides the black share is taken off the pixel's outer end: column 59 with coverage
    // 0.25 gives 59.75.
    if (edge)
      out.right = static_cast<float>(cr + 1 - coverage);
    else
      centreDefined = 0;
  }

  cornerGVDiff(r0, cr, 3, out.lrDiff, image);
  sampleEdgeElems(RCPoint{r0, c0 + 1}, kHorBlack2White, w - 2, contrasts, coverage, edge, image);
  out.bottomSum = sum();
  if (out.bottomSum < weakest) weakest = out.bottomSum, weakestSide = 2;
  if (centreDefined) {
    if (edge)
      out.bottom = static_cast<float>(r0 + coverage);
    else
      centreDefined = 0;
  }

  const int64_t total = int64_t{out.leftSum} + out.topSum + out.rightSum + out.bottomSum + out.llDiff + out.ulDiff +
                        out.urDiff + out.lrDiff;
  // Number of border pixels, with each corner counted once: w = 10 and h = 8 give 32, made up of
  // 28 side pixels and 4 corners. Dividing by it makes rectangles of different size comparable.
  const int64_t border = 2 * int64_t{w} + 2 * int64_t{h} - 4;
  gvDiffAvg = border > 0 ? static_cast<int32_t>(total / border) : 0;
  if (centreDefined) {
    centreRow = (out.bottom + out.top) / 2.0;
    centreCol = (out.left + out.right) / 2.0;
    widthOut = out.right - out.left;
    heightOut = out.top - out.bottom;
  }
  out.centreDefined = centreDefined;
  sample = out;
  if (detailTrace()) {
    TRACE("r.ll.x=%d, coverage=%f", r0, coverage);
    TRACE("top=%f, bottom=%f, left=%f, right=%f, center(%d,%d)", out.top, out.bottom, out.left, out.right,
          static_cast<int>(centreRow), static_cast<int>(centreCol));
    TRACE("gvDiffAvg=%d", gvDiffAvg);
  }
  return 0;
}

// x and y name the lower left border pixel, with y counted downwards. For an image height of 100,
// y = 79 and h = 20, sampling starts at row 20; a centre at row 30 is returned as y = 70.
int sampleWhiteRectangleXYUL(int x, int y, int w, int h, FPoint& centre, int32_t& gvDiffAvg, PixelSource& image,
                             WhiteRectSample& sample) {
  TRACE_SCOPE("sampleWhiteRectangleXYUL");
  const int H = image.getHeight();
  double cr = 0;
  double cc = 0;
  float wo = 0;
  float ho = 0;
  uint8_t defined = 0;
  int weakest = 0;
  TRACE_LINE();
  if (sampleWhiteRectangle(H - 1 - y, x, w, h, gvDiffAvg, cr, cc, wo, ho, defined, weakest, image, sample) != 0)
    return -1;
  // The edges in sample are turned to downward rows only along with a defined centre. Otherwise
  // centre is the plain middle of the rectangle, which for the same numbers is 79 + 1 - 10 = 70
  // too.
  if (defined) {
    centre = FPoint{cc, H - cr};
    sample.top = static_cast<float>(H - sample.top);
    sample.bottom = static_cast<float>(H - sample.bottom);
  } else {
    centre = FPoint{x + w / 2.0, y + 1 - h / 2.0};
  }
  return 0;
}

// ---- margin test ------------------------------------------------------------------

int MarginIntegrals::integrals2s(PixelSource& image, int row0, int col0, int width, int height, int a) {
  TRACE_SCOPE("integrals2s");
  // The sizes are checked first because the buffer lengths below are computed from them as
  // unsigned values.
  if (width <= 0 || height <= 0 || a <= 0) return TRACE_ERROR("margin area %d x %d, margin %d", width, height, a);
  margin = a;
  row0_ = row0;
  col0_ = col0;
  width_ = width;
  height_ = height;
  // Each line has one entry more than it has pixels. The leading zero stands for the position
  // before the first pixel, so the sum over any stretch is one subtraction.
  const size_t rowLen = static_cast<size_t>(width) + static_cast<size_t>(a);  // columns col0-1 .. col0+width+a-2
  const size_t colLen = static_cast<size_t>(height) + static_cast<size_t>(a);  // rows row0-a .. row0+height-1
  S_.assign(rowLen * static_cast<size_t>(height), 0);
  Q_.assign(S_.size(), 0);
  T_.assign(colLen * static_cast<size_t>(width), 0);
  U_.assign(T_.size(), 0);
  std::vector<int> values;
  auto accumulate = [](const std::vector<int>& v, int64_t* s, int64_t* q) {
    // Pairs along the summation: both take the smaller value.
    for (size_t k = 0; k < v.size(); ++k) {
      // Values 200, 180, 90 are summed as 180, 180, 90: the first two share the smaller value and
      // the last has no partner.
      const size_t partner = (k % 2 == 0) ? k + 1 : k - 1;
      const int64_t x = partner < v.size() ? std::min(v[k], v[partner]) : v[k];
      s[k + 1] = s[k] + x;
      q[k + 1] = q[k] + x * x;
    }
  };
  for (int i = 0; i < height; ++i) {
    values.assign(rowLen - 1, 0);
    for (size_t k = 0; k + 1 < rowLen; ++k) values[k] = grey(image, row0 + i, col0 + static_cast<int>(k));
    accumulate(values, &S_[static_cast<size_t>(i) * rowLen], &Q_[static_cast<size_t>(i) * rowLen]);
  }
  for (int j = 0; j < width; ++j) {
    values.assign(colLen - 1, 0);
    for (size_t k = 0; k + 1 < colLen; ++k) values[k] = grey(image, row0 - a + 1 + static_cast<int>(k), col0 + j);
    accumulate(values, &T_[static_cast<size_t>(j) * colLen], &U_[static_cast<size_t>(j) * colLen]);
  }
  return 0;
}

// Gives the sums of a row from col0_ up to and including col, and zero for col0_ - 1. Outside the
// stored area it returns false and leaves s and q alone.
bool MarginIntegrals::rowSums(int row, int col, int64_t& s, int64_t& q) const {
  const int i = row - row0_;
  const int k = col - (col0_ - 1);
  const int rowLen = width_ + margin;
  if (i < 0 || i >= height_ || k < 0 || k >= rowLen) return false;
  s = S_[static_cast<size_t>(i) * rowLen + k];
  q = Q_[static_cast<size_t>(i) * rowLen + k];
  return true;
}

// The same for a column, summed from row0_ - margin + 1 up to and including row.
bool MarginIntegrals::colSums(int row, int col, int64_t& t, int64_t& u) const {
  const int j = col - col0_;
  const int k = row - (row0_ - margin);
  const int colLen = height_ + margin;
  if (j < 0 || j >= width_ || k < 0 || k >= colLen) return false;
  t = T_[static_cast<size_t>(j) * colLen + k];
  u = U_[static_cast<size_t>(j) * colLen + k];
  return true;
}

// Judges whether the cell at (r, c) is a better upper left corner than the best one so far. A
// threshold comes from the dark arms of the cell, then the pixels above it are counted in a strip
// to the left and one on top. An error or an early return leaves isBetter at 0 and the stored best
// unchanged.
int MarginIntegrals::ulmrgness(int r, int c, PixelSource& image, uint8_t& isBetter) {
  TRACE_SCOPE("ulmrgness");
  isBetter = 0;
  const int m = margin;
  const int n = 2 * m - 1;
  TRACE("cell(%d,%d)", c, image.getHeight() - 1 - r);
  int64_t sA = 0, qA = 0, sB = 0, qB = 0, tA = 0, uA = 0, tB = 0, uB = 0;
  // The differences cover columns c + 1 to c + m - 1 of row r and rows r - m + 1 to r of column c,
  // so the corner pixel counts once. For m = 5 that is 4 + 5 = 9 pixels, which is n.
  if (!rowSums(r, c + m - 1, sA, qA) || !rowSums(r, c, sB, qB) || !colSums(r, c, tA, uA) || !colSums(r - m, c, tB, uB))
    return TRACE_ERROR("cell(%d,%d) outside the margin sums", r, c);
  const double sum1 = static_cast<double>(sA - sB), sq1 = static_cast<double>(qA - qB);
  const double sum2 = static_cast<double>(tA - tB), sq2 = static_cast<double>(uA - uB);
  const double mean1 = sum1 / n, std1 = std::sqrt(std::fabs(sq1 - sum1 * sum1 / n) / (n - 1));
  const double mean2 = sum2 / n, std2 = std::sqrt(std::fabs(sq2 - sum2 * sum2 / n) / (n - 1));
  const double fThresh = (mean1 + 2 * std1 + mean2 + 2 * std2) / 2;
  const int thresh = static_cast<int>(std::floor(fThresh + 0.5));
  TRACE("mean=%f, std=%f, n=%d, fThresh=%f", mean2, std2, n, fThresh);
  // No grey value can exceed such a threshold, so counting would find nothing.
  if (thresh >= 255) {
    TRACE("thresh>=255");
    return 0;
  }
  brightCount = 0;
  int64_t sum = 0;
  // Reads outside the image answer white for the strips; the image's own
  // reaction comes back afterwards.
  const MatrixImage* asImage = dynamic_cast<const MatrixImage*>(&image);
  // The current mode can be read only from a MatrixImage; any other source is set to kBlack
  // afterwards.
  const int32_t savedMode = asImage != nullptr ? asImage->outOfRangeMode : MatrixImage::kBlack;
  image.setOutOfRangeMode(MatrixImage::kWhite);
  TRACE("wr(links)=ll(%d,%d) ,width=%d,height=%d", r - 30, c - 6, 4, 37);
  // 37 rows of 4 columns here and 5 rows of 30 columns in the second strip make 148 + 150 = 298
  // pixels, the divisor of whiteMean. Changing a strip means changing that number.
  for (int rr = r - 30; rr <= r + 6; ++rr)
    for (int cc = c - 6; cc <= c - 3; ++cc) {
      const int v = grey(image, rr, cc);
      sum += v;
      if (v > thresh) ++brightCount;
    }
  TRACE("wr(oben)=ll(%d,%d) ,width=%d,height=%d", r + 2, c, 30, 5);
  for (int rr = r + 2; rr <= r + 6; ++rr)
    for (int cc = c; cc <= c + 29; ++cc) {
      const int v = grey(image, rr, cc);
      sum += v;
      if (v > thresh) ++brightCount;
    }
  // Must stay ahead of the returns below, or later reads would keep seeing white outside the
  // image.
  image.setOutOfRangeMode(savedMode);
  whiteMean = static_cast<float>(sum / 298.0);
  const float dark = static_cast<float>(mean2);
  if (whiteMean <= dark) return 0;
  if (first) {
    first = 0;
    isBetter = 1;
  } else if ((whiteMean + dark) / 2 >= bestDarkMean && (bestWhiteMean + bestDarkMean) / 2 >= dark) {
    // Here the midpoint between white and dark of each cell is not below the dark mean of the
    // other, so the brightness levels are close enough to compare the plain counts.
    isBetter = brightCount > bestBrightCount;
  } else {
    // Otherwise each count is weighted with the darkness of its arms. A cell with white mean 200,
    // dark mean 55 and 200 bright pixels scores 40000 and beats a best with dark mean 155 and 290
    // bright pixels, which scores 29000. Equal scores keep the old best.
    isBetter = (255 - dark) * brightCount > (255 - bestDarkMean) * bestBrightCount;
  }
  if (isBetter) {
    bestWhiteMean = whiteMean;
    bestDarkMean = dark;
    bestBrightCount = brightCount;
  }
  return 0;
}

// ---- decay test -------------------------------------------------------------------

int FuzzyEdgeScanner::decease(int a, float& ratio, float& tailMean, float& headMean, uint8_t& found,
                              int32_t* edgePos) const {
  // Splits the samples into a head, one sample at the boundary and a tail of a values. With N = 10
  // and a = 3, the head is 0 to 5, the boundary 6 and the tail 7 to 9. N >= a + 3 guarantees at
  // least two head samples.
  found = 0;
  const int N = static_cast<int>(samples.size());
  if (a <= 0 || N < a + 3) return 0;
  const int b = N - a;
  double head = 0;
  for (int i = 0; i <= b - 2; ++i) head += samples[static_cast<size_t>(i)].value;
  headMean = static_cast<float>(head / (b - 1));
  // The fall must already show at the boundary sample, which has to lie below the head's mean. On
  // this return headMean has been set, but ratio and tailMean have not.
  if (!(headMean > samples[static_cast<size_t>(b - 1)].value)) return 0;
  double tail = 0;
  for (int i = b; i < N; ++i) tail += samples[static_cast<size_t>(i)].value;
  tailMean = static_cast<float>(tail / a);
  ratio = tailMean / headMean;
  // Later hits overwrite earlier ones, so edgePos ends as the position of the last head sample
  // that still reaches the mean.
  if (edgePos != nullptr)
    for (int i = 0; i <= b - 2; ++i)
      if (samples[static_cast<size_t>(i)].value >= headMean) *edgePos = samples[static_cast<size_t>(i)].position;
  found = 1;
  return 0;
}
