#include "matrixcode/MatrixCodeReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>
#include <exception>
#include <memory>
#include <new>

#include "core/ErrorInfo.h"
#include "core/Exceptions.h"
#include "core/Trace.h"
#include "matrixcode/DMatrixCode.h"
#include "matrixcode/ErrorRecord.h"
#include "matrixcode/MarkerLattice.h"
#include "matrixcode/MatrixImageDataSource.h"
#include "matrixcode/ScanFrame.h"
#include "matrixcode/TextLines.h"

namespace {

// Black, white and at most one grey level in between. Not inlined: inside
// the large reader its pixel loop is compiled worse.
__attribute__((noinline)) bool isBlackAndWhite(const MatrixImage& image) {
  TRACE_SCOPE("isBlackAndWhite");
  TRACE("bpp=%d, siz=(%d,%d)", image.bpp, image.width, image.height);
  if (image.bpp == 1) return true;
  if (image.bpp != 8) return false;
  bool haveGrey = false;
  uint32_t grey = 0;
  for (int32_t y = 0; y < image.height; ++y) {
    const uchar* row = image.pixels.data() + static_cast<int64_t>(image.height - 1 - y) * image.stride;
    int32_t x = 0;
    // Eight pixels at once while all are black or white: each byte equals
    // its top bit spread over the byte.
    for (; x + 8 <= image.width; x += 8) {
      uint64_t word;
      std::memcpy(&word, row + x, 8);
      if (word != ((word >> 7) & 0x0101010101010101u) * 0xFF) break;
    }
    for (; x < image.width; ++x) {
      const uint32_t v = row[x];
      if (v == 0 || v == 255) continue;
      if (!haveGrey) {
        haveGrey = true;
        grey = v;
      } else if (v != grey) {
        TRACE("found %d!=%d", static_cast<int>(v), static_cast<int>(grey));
        return false;
      }
    }
  }
  TRACE("true");
  return true;
}

// True when the page has at least limit pixels darker than three quarters
// grey (a 24-bit page by its low byte, as the fuzzy decoder reads it; a
// blurred spot of a pixel stays lighter than mid-grey); the count stops
// there. Not inlined: inside the large reader its word loop lost the
// register for its constant.
__attribute__((noinline)) bool hasDarkPixels(const MatrixImage& image, int64_t limit) {
  int64_t dark = 0;
  for (int32_t y = 0; y < image.height && dark < limit; ++y) {
    const uchar* row = image.pixels.data() + static_cast<int64_t>(y) * image.stride;
    if (image.bpp == 1) {
      // 0 = black; the pad bits of the last byte are not counted. White
      // words are passed over eight bytes at a time.
      int32_t x = 0;
      for (; x + 64 <= image.width; x += 64) {
        uint64_t w = 0;
        std::memcpy(&w, row + x / 8, 8);
        if (w != ~uint64_t{0}) dark += __builtin_popcountll(~w);
      }
      for (; x < image.width; x += 8) {
        const int bits = std::min(8, image.width - x);
        const uint32_t black = ~static_cast<uint32_t>(row[x / 8]) & (0xFFu << (8 - bits)) & 0xFFu;
        dark += __builtin_popcount(black);
      }
    } else if (image.bpp == 8) {
      // Eight pixels at a time: a pixel under 192 has one of its two high
      // bits clear; their product's high bits, inverted and summed by a
      // multiply. Light words are passed over.
      constexpr uint64_t kHigh = 0x8080808080808080u;
      int32_t x = 0;
      for (; x + 8 <= image.width; x += 8) {
        uint64_t w = 0;
        std::memcpy(&w, row + x, 8);
        const uint64_t light = w & (w << 1) & kHigh;
        if (light == kHigh) continue;
        dark += static_cast<int64_t>(((((light ^ kHigh) >> 7) * 0x0101010101010101u) >> 56));
      }
      for (; x < image.width; ++x) dark += row[x] < 192 ? 1 : 0;
    } else if (image.bpp == 24) {
      for (int32_t x = 0; x < image.width; ++x) dark += row[3 * x] < 192 ? 1 : 0;
    } else {
      return true;
    }
  }
  return dark >= limit;
}

// A page with fewer dark pixels carries no code: a 1-byte code of 3 px
// spots has about 7,400, some 1,200 at 40 % of its size.
constexpr int64_t kMinCodeInk = 400;

// One quarter turn counter-clockwise, palette kept.
bool turnLeft(MatrixImage& image) {
  TRACE_SCOPE("turnLeft");
  MatrixImage old(image);
  const int32_t W = old.width;
  const int32_t H = old.height;
  if (!image.setSizePal(ImageSize{H, W}, old.palette)) return false;
  for (int32_t y = 0; y < W; ++y)
    for (int32_t x = 0; x < H; ++x) image.setPixel(x, y, old.getPixel(W - 1 - y, x));
  return true;
}

// Pitch in pixels at which the reader's stages read a code.
constexpr double kNominalPitch = 4.0;
// Pixels kept around the code region on a normalized page.
constexpr int32_t kRegionMargin = 40;
// A spot pitch from which spots and gaps come near the activity tiles'
// size (8 px spots, a print at 600 dpi and more); text beside such a code
// measures as coarse.
constexpr double kCoarsePitch = 12.0;
// Pixels of a large page (some 4000 x 4000).
constexpr int64_t kLargePage = 16000000;
constexpr int32_t kBlockSample = 512;
// The coherence of a clear grid (dithered pictures and noise show less).
constexpr double kClearGrid = 3.0;
// Scale of the last search's page when the pitch is not fine.
constexpr double kResampledScale = 0.9;

// A region printed or scanned without smoothing: under 1 % of its pixels
// of a middle grey.
bool unsmoothed(const GreyRaster& grey, const ScanFrame& frame) {
  int64_t middle = 0;
  for (int32_t y = frame.y0; y < frame.y1; ++y)
    for (int32_t x = frame.x0; x < frame.x1; ++x) {
      const uint8_t v = grey.at(x, y);
      middle += v > 32 && v < 224 ? 1 : 0;
    }
  return 100 * middle < int64_t{frame.x1 - frame.x0} * (frame.y1 - frame.y0);
}

// The frame's region with a margin, smoothed by a 3 x 3 binomial kernel:
// spots and gaps sampled one pixel wider or narrower (a print rasterised
// without smoothing at 2/3 of its resolution) get grey edges, their frames
// close again.
bool smoothedRegionPage(const GreyRaster& grey, const ScanFrame& frame, MatrixImage& out, ScanTransform& transform) {
  TRACE_SCOPE("smoothedRegionPage");
  const int32_t x0 = std::max(frame.x0 - kRegionMargin, 0);
  const int32_t y0 = std::max(frame.y0 - kRegionMargin, 0);
  const int32_t x1 = std::min(frame.x1 + kRegionMargin, grey.width);
  const int32_t y1 = std::min(frame.y1 + kRegionMargin, grey.height);
  if (x1 - x0 < 3 || y1 - y0 < 3) return false;
  GreyRaster part;
  part.width = x1 - x0;
  part.height = y1 - y0;
  part.values.resize(static_cast<size_t>(part.width) * part.height);
  auto at = [&](int32_t x, int32_t y) {
    return static_cast<int>(grey.at(std::clamp(x, 0, grey.width - 1), std::clamp(y, 0, grey.height - 1)));
  };
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x) {
      const int sum = at(x - 1, y - 1) + 2 * at(x, y - 1) + at(x + 1, y - 1) + 2 * at(x - 1, y) + 4 * at(x, y) +
                      2 * at(x + 1, y) + at(x - 1, y + 1) + 2 * at(x, y + 1) + at(x + 1, y + 1);
      part.values[static_cast<size_t>(y - y0) * part.width + (x - x0)] = static_cast<uint8_t>((sum + 8) / 16);
    }
  ScanFrame local = frame;
  local.x0 -= x0, local.x1 -= x0, local.y0 -= y0, local.y1 -= y0;
  if (!normalizeScanPage(part, local, 0.0, 1.0, 1.0, kRegionMargin, out, transform)) return false;
  transform.cx += x0;
  transform.cy += y0;
  return true;
}

// The spot pitch of a framed region for the last searches, from what the
// scan frame measured. An unturned grid of a pitch under 2 px whose gaps of
// under a pixel fall between pixel centres at some places only: its
// strongest period is the beat B of the pitch p and its mirror in the pixel
// steps, p / (p - 1), 1 / B = 2 / p - 1; the region is narrower than a code
// of spots B px apart can be, and p is 2 B / (B + 1).
// Half the smallest code's side (some 40 spots).
constexpr double kMinCodeSpots = 20;
double lastSearchPitch(const ScanFrame& f) {
  const double beat = f.pitch;
  if (beat >= 5 && std::fabs(f.skewDegrees) < 0.5 && std::min(f.x1 - f.x0, f.y1 - f.y0) < kMinCodeSpots * beat)
    return 2 * beat / (beat + 1);
  return f.pitch;
}

// A framed code region's grey values alone, for the searches of a code
// too fine to be read.
struct CodeRegion {
  GreyRaster grey;
  ScanFrame frame;
  ScanFrame inner;   // the region as found, in grey
  int32_t side = 0;  // the shorter side of the region as found
  bool made = false;
};

// The spot pitch of a region whose marker lattice does not show (a code
// of 100 bytes has a dozen markers; unsmoothed, a marker's hole of a pixel
// or two mostly vanishes), from the pixel steps' mirror of a fine pitch:
// an unturned clear grid of one pitch P along each axis where
// - both axes together measured a pitch p under 1.5 px and each alone p's
//   mirror, P = p / (p - 1); or
// - both together measured P too, and the region is narrower than a code
//   of pitch P can be (fewer than kFewestSpots of it a side, of a code's 40
//   at least): its pitch is P / (P - 1), the largest pitch P can mirror.
//   A coarser P may be the beat of a readable pitch under 2 px (see
//   lastSearchPitch) whose own period blur took: 1.8 px beats at 9 px: it
//   is taken only where it folds into one gap band (foldOnPeriod). Any P
//   must fold into data that differ from period to period.
// 0 for none.
constexpr double kFewestSpots = 32;
constexpr double kFewPeriods = 8;
constexpr double kLongestMirror = 7;
// A mirror of 1.08 px and more (at 1.0 px the pixel steps keep one phase).
constexpr double kLongestFoldedMirror = 13;
// A small code's grid is less clear than a large one's (coherence 2 to 3
// for a 100-byte code); blurred, 0.9 to 1.5, and its mirror is taken only
// where it folds into one gap band.
constexpr double kFineGridCoherence = 2;
constexpr double kBlurredGridCoherence = 0.8;

// The region's dark pixels folded onto one period P along x (or y). Where
// the pixel steps mirror a fine grid, they run through the spot's phases
// once a period: its gaps, white in every row, fold into one light band a
// few pixels wide (gapBand), and the data spots beside the band differ from
// one period to the next (dataDiffer). A beat of a readable pitch folds
// into light bands of a pixel each (1.8 px at 9 px: two, a pixel of data
// between) or, blurred, into a narrow dark band; a halftone screen or a
// dither repeats its cell, whose pixels one period apart agree.
struct PeriodFold {
  bool gapBand = false;
  bool dataDiffer = false;
};
PeriodFold foldOnPeriod(const GreyRaster& grey, const ScanFrame& f, double period, bool alongX, int level) {
  TRACE_SCOPE("foldOnPeriod");
  PeriodFold fold;
  const int32_t bins = static_cast<int32_t>(std::lround(period));
  if (bins < 2) return fold;
  std::vector<int64_t> dark(static_cast<size_t>(bins), 0), count(static_cast<size_t>(bins), 0);
  auto binOf = [&](int32_t t) {
    const double phase = t / period - std::floor(t / period);
    return std::min(static_cast<int32_t>(phase * bins), bins - 1);
  };
  auto darkAt = [&](int32_t t, int32_t u) { return (alongX ? grey.at(t, u) : grey.at(u, t)) < level; };
  const int32_t t0 = alongX ? f.x0 : f.y0, t1 = alongX ? f.x1 : f.y1;
  const int32_t u0 = alongX ? f.y0 : f.x0, u1 = alongX ? f.y1 : f.x1;
  for (int32_t t = t0; t < t1; ++t) {
    const size_t b = static_cast<size_t>(binOf(t));
    for (int32_t u = u0; u < u1; ++u) dark[b] += darkAt(t, u) ? 1 : 0;
    count[b] += u1 - u0;
  }
  std::vector<double> share(static_cast<size_t>(bins), 0);
  double most = 0;
  for (size_t b = 0; b < share.size(); ++b) {
    if (count[b] == 0) return fold;
    share[b] = static_cast<double>(dark[b]) / static_cast<double>(count[b]);
    most = std::max(most, share[b]);
  }
  if (most < 0.1) return fold;
  // One cyclic run of light bins, at most a third of the period and a
  // pixel (the print layout's gaps are a third of its pitch) and, for a
  // period a beat can have, two pixels wide at least; the data's bins half
  // the period at least.
  auto light = [&](int32_t b) { return share[static_cast<size_t>((b + bins) % bins)] < most / 4; };
  int32_t runs = 0, lightBins = 0, dataBins = 0;
  for (int32_t b = 0; b < bins; ++b) {
    lightBins += light(b) ? 1 : 0;
    dataBins += share[static_cast<size_t>(b)] >= most / 2 ? 1 : 0;
    runs += light(b) && !light(b - 1) ? 1 : 0;
  }
  const int32_t fewestLight = period > kLongestMirror ? 2 : 1;
  fold.gapBand = runs == 1 && lightBins >= fewestLight && 3 * lightBins <= bins + 1 && 2 * dataBins >= bins;
  // Dark pixels of the data bins and their neighbours a period on: a
  // code's spots agree by chance only.
  int64_t pairs = 0, differ = 0;
  for (int32_t t = t0; t + bins < t1; ++t) {
    if (light(binOf(t)) || light(binOf(t + bins))) continue;
    for (int32_t u = u0; u < u1; ++u) {
      const bool a = darkAt(t, u), b = darkAt(t + bins, u);
      if (!a && !b) continue;
      ++pairs;
      differ += a != b ? 1 : 0;
    }
  }
  fold.dataDiffer = pairs > 0 && 4 * differ >= pairs;
  TRACE("period %f along %s: %d light bins in %d runs, %d of data, %d of %d pairs differ", period, alongX ? "x" : "y",
        static_cast<int>(lightBins), static_cast<int>(runs), static_cast<int>(dataBins), static_cast<int>(differ),
        static_cast<int>(pairs));
  return fold;
}

// The grey level between a region's ink and its paper: halfway from its
// 2nd to its 98th percentile (a blurred spot of a pixel stays light grey).
int inkLevel(const GreyRaster& grey, const ScanFrame& f) {
  std::vector<int64_t> histogram(256, 0);
  for (int32_t y = f.y0; y < f.y1; ++y)
    for (int32_t x = f.x0; x < f.x1; ++x) ++histogram[grey.at(x, y)];
  const int64_t n = int64_t{f.x1 - f.x0} * (f.y1 - f.y0);
  auto percentile = [&](int64_t share) {
    int64_t seen = 0;
    for (int v = 0; v < 256; ++v)
      if ((seen += histogram[static_cast<size_t>(v)]) * 100 > n * share) return v;
    return 255;
  };
  return (percentile(2) + percentile(98) + 1) / 2;
}

// framed: a candidate of the first search reached its marker frame; where
// none did, the mirror must fold into one band of the gaps.
double mirroredFinePitch(const CodeRegion& region, bool framed) {
  const ScanFrame& f = region.frame;
  auto within = [](double a, double b, double share) { return a > 0 && b > 0 && std::fabs(a / b - 1) <= share; };
  auto near = [&](double a, double b) { return within(a, b, 0.02); };
  const double axis = (f.pitchU + f.pitchV) / 2;
  // A region of a few periods a side measures each axis's period to some
  // 7 % only (the print layout at 55 dpi: 11.06 and 10.37 px, 11 meant).
  const bool equalAxes = near(f.pitchU, f.pitchV);
  const bool fewPeriods = region.side < kFewPeriods * axis && within(f.pitchU, f.pitchV, 0.08);
  if (std::fabs(f.skewDegrees) >= 0.75 || f.coherence < kBlurredGridCoherence || !(equalAxes || fewPeriods)) return 0;
  const bool clear = framed && f.coherence >= kFineGridCoherence && equalAxes;
  if (clear && f.pitch > 1 && f.pitch < kMinReadablePitch && near(f.pitch / (f.pitch - 1), axis)) return f.pitch;
  if (!near(f.pitch, axis) || axis <= 3 || axis >= kLongestFoldedMirror || region.side >= kFewestSpots * axis) return 0;
  const int level = inkLevel(region.grey, region.inner);
  // A mirror in square pixel steps is one period along both axes.
  const PeriodFold u = foldOnPeriod(region.grey, region.inner, equalAxes ? f.pitchU : axis, true, level);
  const PeriodFold v = foldOnPeriod(region.grey, region.inner, equalAxes ? f.pitchV : axis, false, level);
  if (!u.dataDiffer || !v.dataDiffer) return 0;
  if ((!clear || axis > kLongestMirror) && (!u.gapBand || !v.gapBand)) return 0;
  return axis / (axis - 1);
}

// What the scan frame says of a page the first search did not read: no
// region shaped like a code (no wider search at all), a code region that
// needs no change (the quarter turns only), or the page made upright, of
// the nominal pitch and without specks in out.
enum class ScanNeed { kNoCodeRegion, kAsDelivered, kNormalized };

// framed: a candidate of the first search reached its marker frame; when
// none did, only a skew the marker search does not take (over 4 degrees) or
// a pitch beyond its squares makes a normalized page.
// seedX, seedY: where the first search found a marker (-1: nowhere).
// fine: for a page a candidate of the first search framed, the region for
// a last search: of a grid pitch of 1.5 to 2.4 px (a print
// rasterised at half its resolution, a spot a pixel or two) scaled to the
// nominal pitch, else smoothed and resampled at 90 %.
// smooth: for a region without smoothing, the region smoothed for a last
// search. alias: for a framed region of an unturned grid whose pitch
// measured under 2 px, the region at the pitch whose alias that is (pixel
// steps mirror a period p at p / (p - 1)).
// region: the code region's grey values alone, for the marker lattice
// when no search reads the page.
struct LastPage {
  MatrixImage page;
  ScanTransform transform;
  bool made = false;
  bool resampled = false;  // made of the grey that LastPages::region holds a part of
};
struct LastPages {
  LastPage fine, wider, smooth, alias;
  CodeRegion region;
  // The region's top-left corner on the page.
  int32_t fromX = 0;
  int32_t fromY = 0;
  // The normalized page was made of the grey the region holds a part of
  // (no speck removed).
  bool normalFrom = false;
};
ScanNeed normalizedScan(const MatrixImage& image, MatrixImage& out, ScanTransform& transform, bool framed,
                        int32_t seedX, int32_t seedY, LastPages& last) {
  TRACE_SCOPE("normalizedScan");
  LastPage &fine = last.fine, &widerFine = last.wider, &smooth = last.smooth, &alias = last.alias;
  const CodeActivity activity(image);
  ScanFrame frame;
  // On a large page (a print rasterised at 900 dpi and more) a code of
  // spots as large as the tiles can be less active than a line of text
  // beside it, and its tiles at a third of the text's show no region: the
  // largest region shaped like a code in tiles of four.
  // Such a region is the code's when the grey values of its middle, at
  // most kBlockSample px a side (some 21 spot pitches at 1200 dpi), show
  // one coarse pitch along each of the page's axes and both together: a
  // block of text shows rows and columns of other pitches. (Turned by a few degrees a code's tiles show
  // activity everywhere, and its region is found in 16 px tiles.)
  const bool largePage = int64_t{image.width} * image.height >= kLargePage;
  ScanFrame block;
  auto codeBlock = [&](int32_t pool) {
    if (!largePage || !activity.largestRegion(block, pool)) return false;
    GreyRaster alone;
    const int32_t cx = (block.x0 + block.x1) / 2, cy = (block.y0 + block.y1) / 2;
    const int32_t half = kBlockSample / 2;
    greyRasterOf(image, alone, std::max(block.x0, cx - half), std::max(block.y0, cy - half),
                 std::min(block.x1, cx + half), std::min(block.y1, cy + half));
    ScanFrame measured = block;
    measured.x0 = 0, measured.y0 = 0, measured.x1 = alone.width, measured.y1 = alone.height;
    measureUprightPitch(alone, measured);
    auto near = [](double a, double b) { return a > 0 && b > 0 && std::fabs(a / b - 1) <= 0.01; };
    const bool square = measured.pitch >= kCoarsePitch && near(measured.pitchU, measured.pitchV) &&
                        near(measured.pitch, measured.pitchU);
    TRACE("largest region%s of one pitch", square ? "" : " not");
    return square;
  };
  if (!activity.region(frame, seedX, seedY)) {
    if (!codeBlock(4)) {
      TRACE("no active region");
      return ScanNeed::kNoCodeRegion;
    }
    frame = block;
  }
  // Grey only around the region, with room for every page made of it below
  // at any turn and down to the smallest scale (a pitch of 24 px to 4, rows
  // and columns 15 % apart): a large page is not copied whole. Frame and
  // pages are in the window's coordinates, the transforms on the page's.
  GreyRaster grey;
  int32_t wx0 = 0, wy0 = 0;
  auto measure = [&] {
    const double reach = std::sqrt(0.5) * (std::hypot(frame.x1 - frame.x0, frame.y1 - frame.y0) +
                                           2 * kRegionMargin * 24 * 1.15 / kNominalPitch) + 8;
    const int32_t centreX = (frame.x0 + frame.x1) / 2, centreY = (frame.y0 + frame.y1) / 2;
    const int32_t reachPx = static_cast<int32_t>(std::min(std::ceil(reach), 1e9));
    wx0 = std::max(centreX - reachPx, 0), wy0 = std::max(centreY - reachPx, 0);
    greyRasterOf(image, grey, wx0, wy0, centreX + reachPx, centreY + reachPx);
    frame.x0 -= wx0, frame.x1 -= wx0, frame.y0 -= wy0, frame.y1 -= wy0;
    measureScanFrame(grey, frame);
  };
  measure();
  // Spots and gaps as large as the activity tiles (a print rasterised at
  // 1200 dpi): tiles inside them show no activity and the region found may
  // be a corner of the code, or text beside it. It is taken again in tiles
  // of some three pitches, and measured there.
  // Only a region at least twice as large or apart from the first is
  // measured again: a photograph's or noise's region in larger tiles is the
  // same region, and its pitch (no period stands out) is no reason to
  // measure it twice.
  if (frame.pitch >= kCoarsePitch) {
    const int32_t pool = static_cast<int32_t>(std::ceil(3 * frame.pitch / CodeActivity::tileSize()));
    ScanFrame coarse;
    const ScanFrame first = frame;
    auto area = [](const ScanFrame& f) { return int64_t{f.x1 - f.x0} * (f.y1 - f.y0); };
    if (activity.region(coarse, seedX, seedY, pool)) {
      const int32_t cx = (first.x0 + first.x1) / 2 + wx0, cy = (first.y0 + first.y1) / 2 + wy0;
      const bool apart = cx < coarse.x0 || cx >= coarse.x1 || cy < coarse.y0 || cy >= coarse.y1;
      const bool twice = area(coarse) >= 2 * area(first);
      if (apart || twice) {
        TRACE("pitch %f: the region in tiles of %d px", first.pitch, pool * CodeActivity::tileSize());
        frame = coarse;
        measure();
      }
    }
    // Text beside the code can be the most active region, and shaped like a
    // code, in the larger tiles too.
    const bool square = frame.coherence >= kClearGrid && frame.pitchV > 0 && std::fabs(frame.pitchU / frame.pitchV - 1) <= 0.02;
    if (!square && codeBlock(pool) && area(block) >= 2 * area(frame)) {
      TRACE("the largest region in tiles of %d px", pool * CodeActivity::tileSize());
      frame = block;
      measure();
    }
  }
  // A block of text lines holds no code: no page is made of it (the page
  // as delivered is still searched in its quarter turns).
  if (linesOfText(grey, frame)) {
    TRACE("lines of text");
    return ScanNeed::kAsDelivered;
  }
  const bool wholePage = grey.width == image.width && grey.height == image.height;
  {
    // The region's tiles may cut the code's edges: half a tile more.
    CodeRegion& region = last.region;
    const int32_t rx0 = std::max(frame.x0 - 8, 0), ry0 = std::max(frame.y0 - 8, 0);
    const int32_t rx1 = std::min(frame.x1 + 8, grey.width), ry1 = std::min(frame.y1 + 8, grey.height);
    region.frame = frame;
    region.side = std::min(frame.x1 - frame.x0, frame.y1 - frame.y0);
    region.frame.x0 = 0, region.frame.y0 = 0, region.frame.x1 = rx1 - rx0, region.frame.y1 = ry1 - ry0;
    region.inner = frame;
    region.inner.x0 -= rx0, region.inner.x1 -= rx0, region.inner.y0 -= ry0, region.inner.y1 -= ry0;
    region.grey.width = rx1 - rx0, region.grey.height = ry1 - ry0;
    region.grey.values.resize(static_cast<size_t>(region.grey.width) * region.grey.height);
    for (int32_t y = ry0; y < ry1; ++y)
      std::copy_n(&grey.values[static_cast<size_t>(y) * grey.width + rx0], region.grey.width,
                  &region.grey.values[static_cast<size_t>(y - ry0) * region.grey.width]);
    region.made = true;
    last.fromX = rx0 + wx0, last.fromY = ry0 + wy0;
  }
  auto onPage = [&](bool made, ScanTransform& t) {
    if (made) t.cx += wx0, t.cy += wy0;
    return made;
  };
  // The last classification of a page resampled reads the region's grey
  // (before any speck is removed).
  auto resampled = [&](LastPage& page) { page.resampled = page.made; };
  // A clear grid of the pitch the stages read (dithered pictures and noise
  // show none), over both axes or along each (a harmonic can be the
  // stronger period of the two together), and upright: the smoothed region
  // is searched unturned, which takes a few degrees at most (an ordered
  // dither's lattice measures 45).
  auto readable = [](double pitch) { return pitch >= 2.4 && pitch <= 5.2; };
  if (frame.coherence >= kClearGrid && std::fabs(frame.skewDegrees) < 4.0 &&
      (readable(frame.pitch) || (readable(frame.pitchU) && readable(frame.pitchV))) && unsmoothed(grey, frame)) {
    TRACE("region without smoothing");
    smooth.made = onPage(smoothedRegionPage(grey, frame, smooth.page, smooth.transform), smooth.transform);
  }
  const bool skewed = std::fabs(frame.skewDegrees) >= (framed ? 1.5 : 4.0) && frame.coherence >= 0.5;
  const bool large = frame.pitch > 5.2;
  // Before any speck is removed: spots of one pixel are no specks.
  if (framed) {
    // A pitch of 1.5 to 2.4 px to the nominal one; any other region
    // resampled at 90 % by one bilinear sample a pixel, which evens out the
    // spot widths of a page scaled without smoothing (moiré) and keeps its
    // gaps of a pixel, which a mean of samples blurs.
    const double pitch = lastSearchPitch(frame);
    const bool finePitch = pitch >= 1.5 && pitch < 2.4;
    const double lastScale = finePitch ? kNominalPitch / pitch : kResampledScale;
    TRACE("last search at scale %f", lastScale);
    const double skew = skewed ? frame.skewDegrees : 0.0;
    fine.made = onPage(normalizeScanPage(grey, frame, skew, lastScale, lastScale, kRegionMargin, fine.page,
                                         fine.transform, false),
                       fine.transform);
    resampled(fine);
    // Moiré can leave a row or a column of tiles across the code weaker
    // than a third of the peak, where the region stops: taken in tiles of
    // 2 x 2, it reaches past it (and may lose an edge column the larger
    // tiles halve). For a region of a clear grid, when that region holds
    // the first one's centre and adds more than one of its tiles on a side,
    // both together are resampled the same way.
    ScanFrame wider = frame;
    const int32_t pooled = 2 * CodeActivity::tileSize();
    if (frame.coherence >= kClearGrid && activity.region(wider, seedX, seedY, 2)) {
      wider.x0 -= wx0, wider.x1 -= wx0, wider.y0 -= wy0, wider.y1 -= wy0;
      const int32_t cx = (frame.x0 + frame.x1) / 2, cy = (frame.y0 + frame.y1) / 2;
      const bool holdsCentre = wider.x0 <= cx && cx < wider.x1 && wider.y0 <= cy && cy < wider.y1;
      const bool adds = frame.x0 - wider.x0 > pooled || frame.y0 - wider.y0 > pooled ||
                        wider.x1 - frame.x1 > pooled || wider.y1 - frame.y1 > pooled;
      wider.x0 = std::max(std::min(wider.x0, frame.x0), 0), wider.y0 = std::max(std::min(wider.y0, frame.y0), 0);
      wider.x1 = std::min(std::max(wider.x1, frame.x1), grey.width);
      wider.y1 = std::min(std::max(wider.y1, frame.y1), grey.height);
      if (holdsCentre && adds) {
        TRACE("wider region (%d,%d)-(%d,%d)", wider.x0, wider.y0, wider.x1, wider.y1);
        widerFine.made = onPage(normalizeScanPage(grey, wider, skew, lastScale, lastScale, kRegionMargin,
                                                  widerFine.page, widerFine.transform, false),
                                widerFine.transform);
        resampled(widerFine);
      }
    }
    // The mirror of a readable pitch (2.4 px and more) as any such region;
    // a pitch from the beat is searched once.
    const double mirrored = pitch / (pitch - 1);
    if (finePitch && pitch == frame.pitch && pitch < 2 && std::fabs(frame.skewDegrees) < 0.5) {
      TRACE("pitch %f may be %f", pitch, mirrored);
      const double scale = mirrored < 2.4 ? kNominalPitch / mirrored : kResampledScale;
      alias.made = onPage(normalizeScanPage(grey, frame, 0.0, scale, scale, kRegionMargin, alias.page, alias.transform,
                                            mirrored < 2.4),
                          alias.transform);
      resampled(alias);
    }
  }
  if (!framed && !skewed && !large) return ScanNeed::kAsDelivered;
  const bool specked = frame.speckShare >= 0.002;
  // Rows and columns of different pitch (a fax page's 204 x 196 dpi): the
  // marker search fits squares.
  const double ratio = frame.pitchV > 0 ? frame.pitchU / frame.pitchV : 1;
  const bool unequal = std::fabs(ratio - 1) >= 0.02 && std::fabs(ratio - 1) <= 0.15;
  TRACE("skewed=%d, large=%d, specked=%d, unequal=%d", skewed, large, specked, unequal);
  if (!skewed && !large && !specked && !unequal) {
    // Text or pictures beside the code lead the candidate search astray:
    // a region well inside the page is searched again alone, with a margin.
    const int64_t kept = int64_t{frame.x1 - frame.x0 + 2 * kRegionMargin} * (frame.y1 - frame.y0 + 2 * kRegionMargin);
    if (2 * kept > int64_t{image.width} * image.height) return ScanNeed::kAsDelivered;
    TRACE("region alone");
    return onPage(normalizeScanPage(grey, frame, 0.0, 1.0, 1.0, kRegionMargin, out, transform), transform)
               ? ScanNeed::kNormalized
               : ScanNeed::kAsDelivered;
  }
  ScanFrame area = frame;
  int32_t ax = wx0, ay = wy0;
  // Only rescaled: the whole page, since the region need not hold the
  // code's corner.
  if (unequal && !skewed && !large) {
    if (!wholePage) greyRasterOf(image, grey);
    area.x0 = 0, area.y0 = 0, area.x1 = grey.width, area.y1 = grey.height;
    ax = 0, ay = 0;
  }
  if (specked) removeSpecks(grey);
  const double base = large ? kNominalPitch / frame.pitch : 1.0;
  // Unequal: the finer axis stretched to the pitch of the other.
  const double scale = unequal ? base * std::max(ratio, 1.0) / ratio : base;
  const double scaleV = unequal ? base * std::max(ratio, 1.0) : base;
  if (!normalizeScanPage(grey, area, skewed ? frame.skewDegrees : 0.0, scale, scaleV, kRegionMargin, out, transform))
    return ScanNeed::kAsDelivered;
  transform.cx += ax, transform.cy += ay;
  last.normalFrom = !specked && ax == wx0 && ay == wy0;
  return ScanNeed::kNormalized;
}

// A decoder of the page that reads the page's own pixels where the page is
// of one bit a pixel (a large page is not held twice): they go back to the
// page, turned to its orientation, when the decoder ends. Other pages are
// copied.
template <class Decoder>
class DecoderOnPage {
 public:
  explicit DecoderOnPage(MatrixImage& page) : lent_(page), decoder(page) {
    if (lent_.lent) decoder.pixels = std::move(lent_.pixels);
  }
  ~DecoderOnPage() {
    if (!lent_.lent) return;
    try {
      decoder.turnToGiven();
    } catch (...) {
    }
    if (decoder.quarterTurns == 0 && decoder.width == lent_.page.width && decoder.height == lent_.page.height &&
        decoder.stride == lent_.page.stride && decoder.bpp == lent_.page.bpp)
      lent_.pixels = std::move(decoder.pixels);
    else
      lent_.lost = true;
  }
  DecoderOnPage(const DecoderOnPage&) = delete;
  DecoderOnPage& operator=(const DecoderOnPage&) = delete;

 private:
  // Holds the pixels while the decoder is made and after it ends, and
  // gives them back to the page with the bytes after each row's last pixel
  // as they were (the turns leave other bits there); a page whose pixels
  // could not be turned back (no memory) is left empty.
  struct Lent {
    explicit Lent(MatrixImage& image)
        : page(image), lent(image.bpp == 1 && image.pixels.size() == size_t{1} * image.stride * image.height) {
      if (!lent) return;
      const size_t first = static_cast<size_t>(image.width / 8);
      const size_t stride = static_cast<size_t>(image.stride);
      for (size_t row = 0; row < static_cast<size_t>(image.height); ++row)
        pads.insert(pads.end(), image.pixels.begin() + row * stride + first, image.pixels.begin() + (row + 1) * stride);
      pixels = std::move(image.pixels);
    }
    ~Lent() {
      if (!lent) return;
      if (lost) {
        page.MatrixImage::setSizePal(ImageSize{0, 0}, page.palette);
        return;
      }
      page.pixels = std::move(pixels);
      const size_t first = static_cast<size_t>(page.width / 8);
      const size_t stride = static_cast<size_t>(page.stride);
      const size_t n = stride - first;
      for (size_t row = 0; row < static_cast<size_t>(page.height); ++row)
        std::copy_n(pads.begin() + row * n, n, page.pixels.begin() + row * stride + first);
    }
    MatrixImage& page;
    const bool lent;
    bool lost = false;
    ByteVec pixels;
    ByteVec pads;
  };
  Lent lent_;

 public:
  Decoder decoder;
};

}  // namespace

int matrixcode2fileWMM(MatrixImage& image, bool forceFuzzy, ByteVec& payload, int& posnr, PixRect& area,
                       float& spotPitch, bool& bilevel, ProgressInfo* progress, const std::string& diagDir,
                       const std::string& orgDataFile) {
  TRACE_SCOPE("matrixcode2fileWMM");
  int result = -1;
  bilevel = forceFuzzy ? false : isBlackAndWhite(image);
  if (!hasDarkPixels(image, kMinCodeInk)) {
    TRACE("fewer than %d dark pixels", static_cast<int>(kMinCodeInk));
    TRACE_ERROR("no spotmatrix found");
    traceAddErrorTag("MatrixNotFound");
    return result;
  }
  if (bilevel) {
    // The exact decoder on the page; with seekPartial from a partly
    // confirmed marker.
    auto exact = [&](bool seekPartial) {
      DecoderOnPage<DMatrixCodeWMMX> onPage(image);
      DMatrixCodeWMMX& decoder = onPage.decoder;
      decoder.seekPartial = seekPartial;
      if (!diagDir.empty()) {
        decoder.diagDir = diagDir;
        TRACE_KEYWORD("spot-centers");
        if (traceKeywordsSelected()) decoder.diagSwitches |= kDiagSpotCenters;
        TRACE_KEYWORD("spot-classification");
        if (traceKeywordsSelected()) decoder.diagSwitches |= kDiagSpotClassification;
      }
      TRACE_LINE();
      return decoder.decodeWMMX(payload) == -1 ? -1 : 0;
    };
    TRACE("exact, trcDir=%s", diagDir.c_str());
    posnr = 0;
    result = exact(false);
    if (result == 0 || traceHasErrorTag("MatrixNotFound")) return result;
    // A marker found, but no code read from it: a bar or a patch over a
    // neighbour of the upper-left marker sends the scan on to a marker
    // inside the code. Read again from a partly confirmed marker before it;
    // the first failure stays the one reported.
    const ErrorRecord failure;
    payload.clear();
    TRACE("exact, from a partly confirmed marker");
    result = exact(true);
    if (result != 0) {
      payload.clear();
      failure.restore();
    }
    return result;
  }
  // The fuzzy decoder over a page, set up from the trace options.
  auto configure = [&](DMatrixCodeWMM& decoder, const MatrixImage& from) {
    {
      TRACE_SCOPE("DMatrixCodeWMM");
      TRACE("img.height=%d, height=%d", from.height, decoder.height);
      decoder.spotShift.set(0);
      decoder.spotRowPeriod = 1;
    }
    decoder.diagDir = diagDir.empty() ? std::string("../tmp") : diagDir;
    decoder.orgDataFile = orgDataFile;
    TRACE_KEYWORD("margin-meshes");
    if (traceKeywordsSelected()) decoder.diagSwitches |= kDiagMarginMeshes;
    TRACE_KEYWORD("marker-mesh");
    if (traceKeywordsSelected()) decoder.diagSwitches |= kDiagMarkerMesh;
    if (traceIsOnFor("spot-centers")) decoder.diagSwitches |= kDiagSpotCenters;
    if (traceIsOnFor("spot-classification")) decoder.diagSwitches |= kDiagSpotClassification;
    if (traceIsOnFor("marker")) decoder.diagSwitches |= kDiagMarker;
  };
  auto run = [&](DMatrixCodeWMM& decoder) -> int {
    TRACE_LINE();
    if (decoder.decode(payload, posnr, progress) == -1) return -1;
    TRACE_LINE();
    if (!decoder.getMatrixArea(area)) return -1;
    TRACE_LINE();
    if (!decoder.sampleSpotMeshConst(spotPitch)) return -1;
    TRACE("matrix at (%d,%d) - (%d,%d), posnr=%d", area.x0, area.y0, area.x1, area.y1, posnr);
    return 0;
  };
  TRACE("fuzzy");
  TRACE("directory for diagnostic images=%s", diagDir.c_str());
  // Upright and upside down first, as the page was delivered.
  int32_t firstStage = DMatrixCode::kNoCandidate;
  double seedX = -1, seedY = -1;
  {
    DecoderOnPage<DMatrixCodeWMM> onPage(image);
    DMatrixCodeWMM& decoder = onPage.decoder;
    configure(decoder, image);
    decoder.orientationSearch = DMatrixCode::kConstructedOnly;
    result = run(decoder);
    firstStage = decoder.bestStage;
    seedX = decoder.bestX;
    seedY = decoder.bestY;
  }
  if (result == 0) return result;
  // Not read so, but a candidate came as far as the upper-left marker and
  // its frame, and the page's most active region is shaped like a code:
  // the page made upright, of the nominal pitch and without specks, when
  // the scan shows such a need, in all four orientations; then the quarter
  // turns of the page as delivered; last, a region of a fine pitch scaled
  // to the nominal one. The first failure is what the reader reports when
  // none of them reads. No candidate reached its frame: a code region
  // turned by more than the marker search takes or of a pitch beyond its
  // squares still gets the normalized page, but nothing else.
  const ErrorRecord failure;
  TRACE("best candidate stage %d", static_cast<int>(firstStage));
  const bool framed = firstStage >= DMatrixCode::kMarkerFrame;
  MatrixImage normal;
  ScanTransform transform;
  LastPages last;
  const ScanNeed need = normalizedScan(image, normal, transform, framed, static_cast<int32_t>(std::lround(seedX)),
                                       static_cast<int32_t>(std::lround(seedY)), last);
  // Pixel edges of a page made of the region's grey to those of the region
  // (the transform takes pixel centres to the page's).
  auto scaledFrom = [&](const ScanTransform& t, DMatrixCodeWMM::ScaledFrom& from) {
    double x0 = 0, y0 = 0, xu = 0, yu = 0, xv = 0, yv = 0;
    t.toPage(-0.5, -0.5, x0, y0);
    t.toPage(0.5, -0.5, xu, yu);
    t.toPage(-0.5, 0.5, xv, yv);
    const GreyRaster& grey = last.region.grey;
    from.width = grey.width, from.height = grey.height, from.values = grey.values.data();
    from.m[0] = x0 - last.fromX + 0.5, from.m[1] = xu - x0, from.m[2] = xv - x0;
    from.m[3] = y0 - last.fromY + 0.5, from.m[4] = yu - y0, from.m[5] = yv - y0;
    return &from;
  };
  // A search on one of the last pages; its transform when it reads.
  auto search = [&](const LastPage& page, const char* what) {
    if (!page.made) return false;
    payload.clear();
    DMatrixCodeWMM decoder(page.page);
    configure(decoder, page.page);
    // Pixel edges of the page to those of the grey it was made of (the
    // transform takes pixel centres to the page's).
    DMatrixCodeWMM::ScaledFrom from;
    if (page.resampled) decoder.scaledFrom = scaledFrom(page.transform, from);
    TRACE("%s", what);
    result = run(decoder);
    if (result != 0) return false;
    transform = page.transform;
    return true;
  };
  // Every other search failed: the smoothed region of a page without
  // smoothing, in all orientations, the region at the mirrored pitch; else
  // the first failure, or, where it found no code, the marker lattice of a
  // code whose spots are too fine to be read.
  auto lastTry = [&]() {
    if (search(last.smooth, "smoothed region") || search(last.alias, "mirrored pitch")) return;
    payload.clear();
    failure.restore();
    // The pitch as measured, under the readable one as the failure text
    // gives it (1.49 px at most): the lattice and the mirrors measure a
    // code of 1.5 px within 0.1 %.
    const CodeRegion& region = last.region;
    if (!region.made || !traceHasErrorTag("MatrixNotFound")) return;
    MarkerLattice lattice;
    double pitch = 0;
    if (findMarkerLattice(region.grey, region.frame, lattice))
      pitch = lattice.spotPitch;
    else
      pitch = mirroredFinePitch(region, framed);
    if (pitch <= 0 || pitch >= kMinReadablePitch - 0.005) return;
    TRACE_ERROR("resolution too low for the spotmatrix: spot pitch %.2f px, at least %.1f px needed", pitch,
                kMinReadablePitch);
    traceAddErrorTag("MatrixNotFound");
    // The caller learns the pitch (under 1.5: too fine) with no code found.
    spotPitch = static_cast<float>(pitch);
  };
  if (need == ScanNeed::kNoCodeRegion) {
    payload.clear();
    failure.restore();
    return result;
  }
  const bool normalized = need == ScanNeed::kNormalized;
  if (normalized) {
    payload.clear();
    DMatrixCodeWMM decoder(normal);
    configure(decoder, normal);
    DMatrixCodeWMM::ScaledFrom from;
    if (last.normalFrom) decoder.scaledFrom = scaledFrom(transform, from);
    TRACE("normalized scan");
    result = run(decoder);
  }
  if (result != 0 && !framed) {
    lastTry();
    if (result != 0) return result;
  } else if (result != 0) {
    payload.clear();
    DecoderOnPage<DMatrixCodeWMM> onPage(image);
    DMatrixCodeWMM& decoder = onPage.decoder;
    configure(decoder, image);
    decoder.orientationSearch = DMatrixCode::kQuarterTurnsOnly;
    TRACE("quarter turns");
    result = run(decoder);
    if (result == 0) return result;
    payload.clear();
    if (!search(last.fine, "last search") && !search(last.wider, "last search, wider region")) {
      lastTry();
      if (result != 0) return result;
    }
  }
  // The extent on the page as delivered.
  double xs[4], ys[4];
  transform.toPage(area.x0, area.y0, xs[0], ys[0]);
  transform.toPage(area.x1, area.y0, xs[1], ys[1]);
  transform.toPage(area.x0, area.y1, xs[2], ys[2]);
  transform.toPage(area.x1, area.y1, xs[3], ys[3]);
  area = PixRect(static_cast<int32_t>(std::floor(*std::min_element(xs, xs + 4))),
                 static_cast<int32_t>(std::floor(*std::min_element(ys, ys + 4))),
                 static_cast<int32_t>(std::ceil(*std::max_element(xs, xs + 4))),
                 static_cast<int32_t>(std::ceil(*std::max_element(ys, ys + 4))));
  spotPitch = static_cast<float>(spotPitch / transform.scale);
  TRACE("matrix on the page at (%d,%d) - (%d,%d), spot pitch %f", area.x0, area.y0, area.x1, area.y1, spotPitch);
  return result;
}

bool readMatrixCode(const char* fileName, const char* fileType, int32_t pageNr, ByteBuffer& payload,
                    M01ReadInfo& info, bool& bilevel, bool& retry, int32_t& resultCode, ProgressInfo* progress) {
  TRACE_SCOPE("readMatrixCode");
  traceClearError();
  resultCode = kM01OtherFailure;
  TRACE("pageNr=%d", pageNr);
  const bool retryAllowed = retry;
  retry = false;
  if (fileName == nullptr || fileType == nullptr) {
    TRACE_ERROR("Can't load %s as %s", fileName ? fileName : "(null)", fileType ? fileType : "(null)");
    TRACE("%s", ErrorManager::getReport().toString().c_str());
    return false;
  }
  bool decoded = false;
  {
    // The loader lives only for this block; a failure of any kind ends here.
    std::unique_ptr<MatrixImageDataSource> page;
    try {
      page = std::make_unique<MatrixImageDataSource>();
      page->pageNr = pageNr;
      TRACE_LINE();
      if (!page->imdLoadFormat(fileName, fileType, 2, 0)) {
        if (traceNoError()) TRACE_ERROR("Can't load %s as %s", fileName, fileType);
        page.reset();
      }
    } catch (const std::exception& e) {
      TRACE_ERROR("Can't load %s as %s: %s", fileName, fileType, e.what());
      page.reset();
    }
    if (page) {
      info.nonvis = page->warningEmitted != 0 ? 1 : 0;
      TRACE("loaded page %d of %s with %s, nonvis=%s", pageNr, fileName, fileType, info.nonvis ? "true" : "false");
      // A black-and-white page stays at one bit a pixel, read as grey.
      TRACE_LINE();
      if (page->forceMinIsBlack()) {
        const std::string diagDir = traceGetDirName() != nullptr ? traceGetDirName() : "";
        const std::string orgDataFile = traceIsOnFor("read-m01trix-input") ? "m01trix-input.dat" : "";
        ByteVec bytes;
        int posnr = 0;
        TRACE_LINE();
        // What a decoder throws becomes a failure with an error text.
        auto tryDecode = [&](bool forceFuzzy) -> int {
          try {
            TRACE_LINE();
            return matrixcode2fileWMM(*page, forceFuzzy, bytes, posnr, info.area, info.spotPitch, bilevel, progress,
                                      diagDir, orgDataFile);
          } catch (const EscapeException&) {
            return TRACE_ERROR("Operation aborted by user.");
          } catch (const OutOfRangeException&) {
            const std::string cause = traceGetError();
            return TRACE_ERROR("pixel access outside the page: %s", cause.c_str());
          } catch (const std::bad_alloc&) {
            return TRACE_ERROR("out of memory while decoding");
          } catch (const std::exception& e) {
            return TRACE_ERROR("decoder failed: %s", e.what());
          } catch (...) {
            return TRACE_ERROR("decoder failed");
          }
        };
        int rc = tryDecode(false);
        if (rc != 0 && bilevel && retryAllowed) {
          bytes.clear();
          posnr = 0;
          TRACE_LINE();
          rc = tryDecode(true);
          retry = rc == 0;
        }
        if (rc == 0) {
          payload.setFromVector(bytes);
          info.rotation = posnr * 90;
          TRACE("rotation=%d, bilevel=%s", info.rotation, bilevel ? "true" : "false");
          resultCode = kM01Decoded;
          decoded = true;
        } else if (traceHasErrorTag("MatrixNotFound")) {
          resultCode = kM01NotFound;
        } else if (traceHasErrorTag("MatrixIncomplete")) {
          resultCode = kM01Incomplete;
        } else if (traceHasErrorTag("MatrixTooManyBitErrors")) {
          resultCode = kM01TooManyBitErrors;
        }
      }
    }
  }
  if (!decoded) TRACE("%s", ErrorManager::getReport().toString().c_str());
  return decoded;
}

bool rotate2Zero(int32_t angle, const char* inFile, const char* inType, const char* outFile, const char* outType,
                 int32_t pageNr) {
  TRACE_SCOPE("rotate2Zero");
  if (angle > 360 || angle % 90 != 0) return TRACE_ERROR("Invalid angle(%d)", angle), false;
  if (inFile == nullptr || inType == nullptr || outFile == nullptr || outType == nullptr)
    return TRACE_ERROR("no file name or type"), false;
  if (pageNr < 1) return TRACE_ERROR("Invalid page(%d)", pageNr), false;
  if ((angle == 0 || angle == 360) && pageNr == 1 && std::strcmp(inFile, outFile) == 0 &&
      std::strcmp(inType, outType) == 0)
    return true;
  try {
    MatrixImageDataSource page;
    page.pageNr = pageNr;
    TRACE_LINE();
    if (!page.imdLoadFormat(inFile, inType, 2, 0)) return false;
    // angle counts counter-clockwise, as the rotation that readMatrixCode
    // reports: the page is turned the way the decoder turned its copy.
    const int32_t turns = ((angle / 90) % 4 + 4) % 4;
    for (int32_t i = 0; i < turns; ++i) {
      TRACE_LINE();
      if (!turnLeft(page)) return false;
    }
    TRACE_LINE();
    return page.saveFormat(outFile, outType, nullptr);
  } catch (const std::bad_alloc&) {
    return TRACE_ERROR("out of memory while turning %s", inFile), false;
  } catch (const std::exception& e) {
    return TRACE_ERROR("Can't turn %s: %s", inFile, e.what()), false;
  }
}
