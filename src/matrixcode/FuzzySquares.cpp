/*
 * Finds bright, nearly square holes with dark surroundings by growing runs of grey steps side by
 * side, then rates each candidate and thins out overlaps. The stages build on each other: left,
 * upper, right and lower edges, then selectBestRects, then copyFuzzySquares. Each edge stage after
 * the first consumes the index its predecessor filled and empties it. The region fields and the
 * image are only read here, so they must be set before the first stage. Ratings and discard marks
 * are written into the rectangles themselves, which the selection then refiles.
 */
#include "matrixcode/FuzzySquares.h"

#include <algorithm>

#include "matrixcode/NumericsGauss.h"

namespace {

// Contrast of p towards its bright neighbour b; a darker f on the other
// side takes p's place.
int64_t edgeContrast(int64_t p, int64_t b, int64_t f) { return f < p ? b - f : b - p; }

// One run of consecutive edge pixels.
struct EdgeRun {
  int32_t count = 0;
  int32_t strong = 0;
  int64_t sum = 0;
  void add(int64_t d) {
    ++count;
    // Steps of 1 to 20 grey levels lengthen a run without counting as strong, so faint noise can
    // bridge a gap but not carry an edge.
    if (d > 20) ++strong;
    sum += d;
  }
  // The division rounds down: a run of 4 needs 8 / 3 = 2 strong pixels, a run of 5 needs 3. The
  // length rule differs per stage and is passed in as countOk.
  bool accepted(bool countOk) const { return countOk && sum > 30 && strong >= (2 * count) / 3; }
};

// Integer grey values vary at least by their rounding; below that the
// overlap of two distributions is not defined.
constexpr float kMinVariance = 1.0f / 12.0f;

void mark(DiagnosticImage* picture, int32_t x, int32_t y, int colour) {
  if (picture != nullptr) picture->setCenter(PixelPoint{x, y}, colour);
}

// Sum and sum of squares of the n values darker(0) .. darker(n - 1): along
// one side of a rectangle, the darker pixel of the band's two lines.
template <class Darker>
void sumBand(int32_t n, Darker darker, int64_t& sum, int64_t& sumOfSquares) {
  sum = 0;
  sumOfSquares = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int64_t g = darker(i);
    sum += g;
    sumOfSquares += g * g;
  }
}

}  // namespace

int FuzzySquares::sampleLeftEdges() {
  TRACE_SCOPE("FuzzySquare::sampleLeftEdges");
  if (image == nullptr) return TRACE_ERROR("no image");
  TRACE("lastx=%d", lastx);
  if (traceScope_.enabled()) {
    TRACE("dump X-Key");
    leftEdges.forEach([&](int32_t x, int32_t y, const FuzzyEdge&) { TRACE("(%d,%d)", x, y); });
  }
  // Starting one column in keeps the read of x - 1 inside the region.
  for (int32_t x = x0 + 1; x <= x0 + width - 1; ++x) {
    EdgeRun run;
    int32_t first = 0;
    auto endRun = [&]() {
      if (run.accepted(run.count > 2)) {
        RefPtr<FuzzyEdge> edge(new FuzzyEdge());
        edge->len = run.count;
        TRACE("edge at(%d,%d)", x, first);
        leftEdges.add(x, first, edge.get());
      }
      run = EdgeRun();
    };
    for (int32_t y = y0 + 1; y <= y0 + height - 1; ++y) {
      // A sharp edge qualifies in both columns beside it. Across the greys 10, 10, 200, 200 the
      // second pixel gives 200 - 10 = 190, and so does the third, because the darker pixel on its
      // far side takes its place. Rival candidates one column apart are therefore normal, and
      // selectBestRects settles them by quality.
      const int64_t d = edgeContrast(grey(x, y), grey(x + 1, y), grey(x - 1, y));
      if (d >= 1) {
        if (run.count == 0) first = y;
        run.add(d);
      } else {
        endRun();
      }
    }
    // A run that reaches the last row meets no weak pixel to end it, so it is closed here.
    endRun();
  }
  TRACE("got edges");
  if (leftEdgePicture) {
    leftEdges.forEach([&](int32_t x, int32_t y, const FuzzyEdge& e) {
      TRACE("(x,y)=(%d,%d), len=%d", x, y, e.len);
      mark(leftEdgePicture.get(), x, y, DiagnosticImage::kGreen);
      mark(leftEdgePicture.get(), x, y + e.len - 1, DiagnosticImage::kRed);
    });
  }
  return 0;
}

int FuzzySquares::sampleUpperEdges() {
  TRACE_SCOPE("FuzzySquare::sampleUpperEdges");
  if (image == nullptr) return TRACE_ERROR("no image");
  leftEdges.forEach([&](int32_t x, int32_t y, const FuzzyEdge& left) {
    // Any row of the left edge may be the corner row while at least three of its rows remain, so
    // one left edge can yield several upper edges.
    for (int32_t yy = y; yy <= y + left.len - 3; ++yy) {
      const int32_t rem = y + left.len - yy;
      const int32_t xEnd = std::min(x + rem, lastx);
      EdgeRun run;
      for (int32_t xx = x; xx <= xEnd; ++xx) {
        const int64_t d = edgeContrast(grey(xx, yy), grey(xx, yy + 1), grey(xx, yy - 1));
        if (d < 1) break;
        run.add(d);
      }
      if (!run.accepted(run.count > 2)) continue;
      RefPtr<FuzzyEdge> edge(new FuzzyEdge());
      edge->hlen = run.count;
      // The height allowed below this corner is one more than the top run, but never more than
      // what is left of the left edge. With len 10 and yy = y + 2, rem is 8; a top run of 5 then
      // gives vlen 6.
      edge->vlen = std::min(run.count + 1, rem);
      upperEdges.add(x, yy, edge.get());
    }
  });
  // Cleared only after the loop, because forEach is walking this same index.
  leftEdges.clear();
  if (upperEdgePicture) {
    upperEdges.forEach([&](int32_t x, int32_t y, const FuzzyEdge& e) {
      TRACE("(x,y)=(%d,%d), vlen=%d", x, y, e.vlen);
      mark(upperEdgePicture.get(), x, y, DiagnosticImage::kGreen);
      mark(upperEdgePicture.get(), x, y + e.vlen - 1, DiagnosticImage::kRed);
      mark(upperEdgePicture.get(), x + e.hlen - 1, y, DiagnosticImage::kBlue);
    });
  }
  return 0;
}

int FuzzySquares::sampleRightEdges() {
  TRACE_SCOPE("FuzzySquare::sampleRightEdges");
  if (image == nullptr) return TRACE_ERROR("no image");
  upperEdges.forEach([&](int32_t x, int32_t y, const FuzzyEdge& upper) {
    const int32_t xrEnd = std::min(x + std::min(upper.hlen, upper.vlen), lastx);
    // The right side starts two columns out, so the narrowest candidate is three pixels wide.
    for (int32_t xr = x + 2; xr <= xrEnd; ++xr) {
      const int32_t w = xr - x;
      const int32_t yEnd = std::min(y + std::min(upper.vlen, w + 1), lasty);
      EdgeRun run;
      for (int32_t yy = y; yy <= yEnd; ++yy) {
        const int64_t d = edgeContrast(grey(xr, yy), grey(xr - 1, yy), grey(xr + 1, yy));
        if (d < 1) break;
        run.add(d);
      }
      // w is one less than the candidate's width. The run must cover nearly the full height of a
      // square: at w = 6, a width of 7, it needs 6 rows, while up to w = 3 three rows are enough.
      if (!run.accepted(w <= 3 ? run.count >= 3 : run.count >= w)) continue;
      RefPtr<HorseShoe> shoe(new HorseShoe());
      shoe->hlen = w + 1;
      shoe->vlen = std::min(upper.vlen, run.count);
      TRACE("horseShoe(%d,%d), hlen=%d, vlen=%d", 5 * x, 5 * y, shoe->hlen, shoe->vlen);
      // Several right edges can fit one corner. Since xr ascends and add refuses a taken position,
      // the narrowest horseshoe stays.
      horseShoes.add(x, y, shoe.get());
    }
  });
  upperEdges.clear();
  return 0;
}

int FuzzySquares::sampleLowerEdges() {
  TRACE_SCOPE("FuzzySquare::sampleLowerEdges");
  if (image == nullptr) return TRACE_ERROR("no image");
  horseShoes.forEach([&](int32_t x, int32_t y, const HorseShoe& shoe) {
    // Sets the least height to hlen - 1, but at least 3: hlen 6 starts at y + 4, which is height
    // 5. As the right edge run covers at most w + 2 rows, the height ends up within one pixel of
    // the width.
    const int32_t yFirst = y + std::max(shoe.hlen - 1, 3) - 1;
    // Stopping at lasty - 1 keeps the read of yy + 1 within the last row.
    const int32_t yLast = std::min(y + shoe.vlen - 1, lasty - 1);
    TRACE("horseShoe(%d,%d), hlen=%d, vlen=%d", 5 * x, 5 * y, shoe.hlen, shoe.vlen);
    TRACE("x0=%d, xlast=%d, y0=%d, ylast=%d", 5 * x, 5 * (x + shoe.hlen - 1), 5 * yFirst, 5 * yLast);
    for (int32_t yy = yFirst; yy <= yLast; ++yy) {
      EdgeRun run;
      for (int32_t xx = x; xx <= x + shoe.hlen - 1; ++xx) {
        const int64_t d = edgeContrast(grey(xx, yy), grey(xx, yy - 1), grey(xx, yy + 1));
        if (d < 1) break;
        run.add(d);
      }
      // The bottom must close the whole width without a gap, corners included. The first row that
      // does so gives the height, since later ones find the position taken.
      if (!run.accepted(run.count == shoe.hlen)) continue;
      RefPtr<FuzzyRect> rect(new FuzzyRect());
      rect->x = x;
      rect->y = y;
      rect->width = shoe.hlen;
      rect->height = yy - y + 1;
      rects.add(x, y, rect.get());
    }
  });
  if (rawRectPicture) {
    rects.forEach([&](int32_t x, int32_t y, const FuzzyRect& r) {
      TRACE("(x,y)=(%d,%d), hlen=%d", x, y, r.width);
      mark(rawRectPicture.get(), x, y, DiagnosticImage::kGreen);
      mark(rawRectPicture.get(), x + r.width - 1, y + r.height - 1, DiagnosticImage::kRed);
    });
  }
  horseShoes.clear();
  return 0;
}

// The rectangle's own edge pixels count as inside, so a border column that is still dark lowers
// the mean and raises the variance.
int FuzzySquares::sampleKernel(const FuzzyRect& r, int64_t& sum, int64_t& sumOfSquares) {
  sum = 0;
  sumOfSquares = 0;
  for (int32_t y = r.y; y <= r.y + r.height - 1; ++y)
    for (int32_t x = r.x; x <= r.x + r.width - 1; ++x) {
      const int64_t g = grey(x, y);
      sum += g;
      sumOfSquares += g * g;
    }
  return 0;
}

int FuzzySquares::sampleLeftEdge(const FuzzyRect& r, int64_t& sum, int64_t& sumOfSquares, bool& outside) {
  outside = r.x - 2 < x0;
  // Taking the darker of two columns keeps a blurred transition out of the band: 120 beside 15
  // counts as 15. A band outside the region is not read and leaves both sums at 0.
  sumBand(outside ? 0 : r.height, [&](int32_t i) { return std::min(grey(r.x - 2, r.y + i), grey(r.x - 1, r.y + i)); },
          sum, sumOfSquares);
  return 0;
}

int FuzzySquares::sampleUpperEdge(const FuzzyRect& r, int64_t& sum, int64_t& sumOfSquares, bool& outside) {
  outside = r.y - 2 < y0;
  sumBand(outside ? 0 : r.width, [&](int32_t i) { return std::min(grey(r.x + i, r.y - 2), grey(r.x + i, r.y - 1)); },
          sum, sumOfSquares);
  return 0;
}

int FuzzySquares::sampleRightEdge(const FuzzyRect& r, int64_t& sum, int64_t& sumOfSquares, bool& outside) {
  // The band is the two columns after the rectangle: x = 10 and width = 5 use columns 15 and 16.
  outside = r.x + r.width + 1 > lastx;
  sumBand(outside ? 0 : r.height,
          [&](int32_t i) { return std::min(grey(r.x + r.width, r.y + i), grey(r.x + r.width + 1, r.y + i)); }, sum,
          sumOfSquares);
  return 0;
}

int FuzzySquares::sampleLowerEdge(const FuzzyRect& r, int64_t& sum, int64_t& sumOfSquares, bool& outside) {
  outside = r.y + r.height + 1 > lasty;
  sumBand(outside ? 0 : r.width,
          [&](int32_t i) { return std::min(grey(r.x + i, r.y + r.height), grey(r.x + i, r.y + r.height + 1)); }, sum,
          sumOfSquares);
  return 0;
}

int FuzzySquares::calcRectQuality(FuzzyRect& r) {
  TRACE_SCOPE("FuzzySquares::calcRectQuality");
  if (image == nullptr) return TRACE_ERROR("no image");
  if (r.width < 1 || r.height < 1) return TRACE_ERROR("empty rectangle %dx%d", r.width, r.height);
  int64_t sum[5];
  int64_t sumSq[5];
  // Index 0 is the inside; 1 to 4 are the left, upper, right and lower bands, each with one value
  // per row or column.
  int64_t n[5] = {int64_t{r.width} * r.height, r.height, r.width, r.height, r.width};
  sampleKernel(r, sum[0], sumSq[0]);
  bool outside = false;
  static const char* const got[4] = {"got left", "got upper", "got right", "got lower"};
  for (int i = 1; i <= 4; ++i) {
    switch (i) {
      case 1: sampleLeftEdge(r, sum[i], sumSq[i], outside); break;
      case 2: sampleUpperEdge(r, sum[i], sumSq[i], outside); break;
      case 3: sampleRightEdge(r, sum[i], sumSq[i], outside); break;
      default: sampleLowerEdge(r, sum[i], sumSq[i], outside); break;
    }
    TRACE("%s", got[i - 1]);
    // Without a complete frame the rectangle gets the worst rating, but this is no failure and the
    // remaining rectangles are still rated.
    if (outside) {
      r.quality = 1.0f;
      return 0;
    }
  }
  GaussNV nv[5];
  for (int i = 0; i < 5; ++i) {
    const double s = static_cast<double>(sum[i]);
    const double mean = s / static_cast<double>(n[i]);
    // Sample variance from the two sums: 10, 12, 14 give (440 - 36 * 36 / 3) / 2 = 4. A single
    // value has no spread and would otherwise divide by zero.
    const double var = n[i] > 1 ? (static_cast<double>(sumSq[i]) - s * s / static_cast<double>(n[i])) / static_cast<double>(n[i] - 1) : 0.0;
    nv[i].mean = static_cast<float>(mean);
    nv[i].variance = static_cast<float>(var);
    TRACE("m%d=%f, v%d=%f", i, mean, i, var);
    nv[i].variance = std::max(nv[i].variance, kMinVariance);
  }
  float quality = 0;
  for (int i = 1; i <= 4; ++i) {
    // An inside no brighter than one of its bands is not a bright hole, however little the
    // distributions overlap.
    if (nv[0].mean <= nv[i].mean) {
      quality = 1.0f;
      break;
    }
    float area = 0;
    if (nv[i].commonArea(nv[0], area) != 0) return -1;
    // The worst side decides: overlaps of 0.02, 0.05, 0.01 and 0.3 rate the rectangle 0.3.
    quality = std::max(quality, area);
  }
  r.quality = quality;
  TRACE("quality=%f", static_cast<double>(quality));
  return 0;
}

bool FuzzySquares::calcRectQuality() {
  TRACE_SCOPE("FuzzySquares::calcRectQuality");
  bool ok = true;
  rects.forEach([&](int32_t, int32_t, FuzzyRect& r) {
    // forEach cannot be left early, so after a failure the remaining rectangles are skipped and
    // keep their former quality.
    if (ok && calcRectQuality(r) != 0) ok = false;
  });
  return ok;
}

bool FuzzySquares::selectBestRects() {
  TRACE_SCOPE("FuzzySquares::selectBestRects");
  if (image == nullptr) return TRACE_ERROR("no image"), false;
  // The limit is a tenth of the shorter page side: 1000 x 700 pixels allow sides up to 70.
  const int32_t maxSide = std::min(image->width, image->height) / 10;
  // Rating comes before the size limit, so a failure on an oversized rectangle also ends the
  // selection.
  if (!calcRectQuality()) return false;
  int32_t maxH = -1;
  int32_t maxW = -1;
  rects.forEach([&](int32_t, int32_t, FuzzyRect& r) {
    if (r.height > maxSide || r.width > maxSide) {
      r.discarded = 1;
      return;
    }
    maxH = std::max(maxH, r.height);
    maxW = std::max(maxW, r.width);
  });
  if (maxH < 0) {
    TRACE_ERROR("maxW=%d, maxW=%d", maxH, maxW);
    return false;
  }
  XYObjBase<FuzzyRect> result;
  std::vector<RefPtr<FuzzyRect>> window;
  rects.forEach([&](int32_t, int32_t, FuzzyRect& b) {
    if (b.discarded) return;
    FuzzyRect* champion = &b;
    // Rectangles are filed by their upper-left corner, so the window must reach back by the
    // largest accepted size to catch those that start before b. It is slightly wider than the
    // overlap test below, which decides.
    const int32_t wx0 = b.x - maxW + 2, wx1 = b.x + b.width - 2;
    const int32_t wy0 = b.y - maxH + 2, wy1 = b.y + b.height - 2;
    TRACE("(x,y)=(%d,%d)-(%d,%d), x0=%d, xlast=%d, y0=%d, ylast=%d", b.x, b.y, b.x + b.width - 1, b.y + b.height - 1,
          wx0, wx1, wy0, wy1);
    window.clear();
    rects.selectFromArea(wx0, wx1, wy0, wy1, window);
    for (const RefPtr<FuzzyRect>& cp : window) {
      FuzzyRect& c = *cp;
      if (&c == &b || c.discarded) continue;
      // Overlap means at least three shared columns and three shared rows: with b on columns 10 to
      // 15, c may start at 13 but not at 14.
      const bool overlaps = c.x + c.width - 1 >= b.x + 2 && b.x + b.width - 1 - 2 >= c.x &&
                            c.y + c.height - 1 >= b.y + 2 && b.y + b.height - 1 - 2 >= c.y;
      if (!overlaps) continue;
      // On equal quality the current champion stays, so the result follows index order.
      if (c.quality >= champion->quality) {
        c.discarded = 1;
      } else {
        TRACE("(%d,%d)/%f killed by (%d,%d)/%f", champion->x, champion->y, static_cast<double>(champion->quality), c.x,
              c.y, static_cast<double>(c.quality));
        champion->discarded = 1;
        champion = &c;
      }
    }
    // A champion may be reached from several neighbours; add ignores the repeats because its
    // position is already taken.
    result.add(champion->x, champion->y, champion);
  });
  // The swap waits until the loop has ended, as the loop iterates the old index and its discard
  // marks.
  rects.index.swap(result.index);
  rects.secondIndex.clear();
  if (selectedRectPicture) {
    rects.forEach([&](int32_t x, int32_t y, const FuzzyRect& r) {
      mark(selectedRectPicture.get(), x, y, DiagnosticImage::kGreen);
      mark(selectedRectPicture.get(), x + r.width - 1, y + r.height - 1, DiagnosticImage::kRed);
    });
  }
  return true;
}

bool FuzzySquares::copyFuzzySquares(std::vector<PixRect>& output) const {
  rects.forEach([&](int32_t x, int32_t y, const FuzzyRect& r) {
    // Appends to what output already holds. The second corner is inclusive: x = 10 with width 5
    // ends at 14.
    output.emplace_back(x, y, x + r.width - 1, y + r.height - 1);
  });
  return true;
}
