// Spot classification of the fuzzy decoder: grey means at sub-pixel spot
// centres, the global threshold, the re-classification by the number of
// black neighbours and its pass rules; on small hand-made spot grids and on
// rendered codes degraded with ImageMagick, up to the meta-info and the
// payload.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/Trace.h"
#include "core/TraceTestSupport.h"
#include "matrixcode/DMatrixCode.h"
#include "matrixcode/GreyMean.h"
#include "matrixcode/M01PageTools.h"
#include "matrixcode/NumericsThreshold.h"

using namespace m01test;

namespace {

// ---- hand-made spot grids: one page pixel per spot ----------------------------

// kinds: one text line per spot row; 'D' data, 'M' meta, 'w' white and 'k'
// black marker spot. grey: the page pixel of each spot (same shape).
struct SpotGrid {
  MatrixImage page;
  std::unique_ptr<DMatrixCodeWMM> d;

  SpotGrid(const std::vector<std::string>& kinds, const std::vector<std::vector<int>>& grey) {
    size_t width = 1;
    for (const std::string& row : kinds) width = std::max(width, row.size());
    page.resizeImage(static_cast<int>(width), static_cast<int>(kinds.size()), 8);
    for (int y = 0; y < page.height; ++y)
      for (int x = 0; x < page.width; ++x) page.setPixel(x, y, 255);
    for (size_t r = 0; r < grey.size(); ++r)
      for (size_t c = 0; c < grey[r].size(); ++c) page.setPixel(static_cast<int>(c), static_cast<int>(r), static_cast<uint32_t>(grey[r][c]));
    d = std::make_unique<DMatrixCodeWMM>(page);
    d->setNumberOfSpotRows(static_cast<int>(kinds.size()));
    for (size_t r = 0; r < kinds.size(); ++r) {
      d->resizeSpotRow(static_cast<int>(r), static_cast<int>(kinds[r].size()));
      for (size_t c = 0; c < kinds[r].size(); ++c) {
        const char k = kinds[r][c];
        const int kind = k == 'D' ? kSpotData : k == 'M' ? kSpotMeta : kSpotMarker;
        d->setSpot(static_cast<int>(r), static_cast<int>(c), kind, k == 'k' ? 1 : 0);
        SptCenter& cell = d->sptCenters[r][c];
        cell.x = static_cast<int>(c);
        cell.y = static_cast<int>(r);
        cell.rx = static_cast<double>(c) + 0.5;
        cell.ry = static_cast<double>(r) + 0.5;
        d->sptSamples[r][c].subRow = 50;
        d->sptSamples[r][c].subCol = 50;
      }
    }
    d->rSpotSize.add(0.5);
  }
  DMatrixCodeWMM& operator*() { return *d; }
  DMatrixCodeWMM* operator->() { return d.get(); }
  int value(int r, int c) const { return d->spotRows[static_cast<size_t>(r)][static_cast<size_t>(c)].value; }
  SptSample& sample(int r, int c) { return d->sptSamples[static_cast<size_t>(r)][static_cast<size_t>(c)]; }
};

// A one-row grid of data spots, each with its own marker spot on the left
// and a white marker spot on the right.
struct RowSpec {
  char left;   // 'w' or 'k'
  int grey;    // gvMean
  int value;   // the value before the pass
};
SpotGrid isolatedSpots(const std::vector<RowSpec>& spots, std::vector<int>& columns) {
  std::string kinds;
  columns.clear();
  for (const RowSpec& s : spots) {
    kinds += s.left;
    columns.push_back(static_cast<int>(kinds.size()));
    kinds += "Dw";
  }
  SpotGrid g({kinds}, {});
  for (size_t i = 0; i < spots.size(); ++i) {
    g.sample(0, columns[i]).gvMean = spots[i].grey;
    g->spotRows[0][static_cast<size_t>(columns[i])].value = spots[i].value;
  }
  return g;
}

void storeCentre(DMatrixCodeWMM& d, int r, int c, const FPoint& p);

// Trace output kept in memory: the pass loops print some 300,000 lines,
// which a file would send through as many writes and leave to the disk's
// free space.
class TraceInMemory {
 public:
  explicit TraceInMemory(const char* options) {
    traceReplaceControl(nullptr);
    stream_ = open_memstream(&buffer_, &size_);
    if (stream_ == nullptr) std::abort();
    traceSetStream(stream_);
    traceSetOptions(options);
  }
  ~TraceInMemory() {
    traceReplaceControl(nullptr);
    std::fclose(stream_);
    std::free(buffer_);
  }
  TraceInMemory(const TraceInMemory&) = delete;
  TraceInMemory& operator=(const TraceInMemory&) = delete;

  std::vector<std::string> lines() {
    std::fflush(stream_);
    return splitTraceLines(std::string(buffer_, size_));
  }

 private:
  FILE* stream_ = nullptr;
  char* buffer_ = nullptr;
  size_t size_ = 0;
};

int countLines(TraceInMemory& trace, const std::string& text) {
  int n = 0;
  for (const std::string& line : trace.lines())
    if (line.find(text) != std::string::npos) ++n;
  return n;
}

// ---- rendered pages -------------------------------------------------------------

// Where the rendered code lies on its page.
constexpr int kOffsetX = 37;
constexpr int kOffsetY = 45;

// The rendered code on a white page, kOffsetX and kOffsetY around it.
MatrixImage offsetPage(const RenderedCode& code) {
  return codeOnPage(code, code.page.width + 2 * kOffsetX, code.page.height + 2 * kOffsetY, kOffsetX, kOffsetY);
}

// The page through ImageMagick; "jpeg75" goes through a JPEG file of quality 75.
bool degrade(const MatrixImage& page, const std::string& name, const std::string& options, MatrixImage& out) {
  if (options.empty()) return copyGrey(page, out);
  const std::string dir = workDir("m01-classification");
  if (options == "jpeg75") return jpegPage(page, dir, name, 75, out);
  return convertPage(page, dir, name, options, out);
}

// The centre's position inside its pixel, as the spot-centre stage leaves it.
void storeCentre(DMatrixCodeWMM& d, int r, int c, const FPoint& p) {
  ASSERT_EQ(d.storeSptCenter(r, c, p), 0);
  CenterIndexRCBL split;
  int32_t rests[2] = {0, 0};
  split.toRestIndex(d.height - p.y, p.x, rests);
  d.sptSamples[static_cast<size_t>(r)][static_cast<size_t>(c)].subRow = rests[0];
  d.sptSamples[static_cast<size_t>(r)][static_cast<size_t>(c)].subCol = rests[1];
}

void fillSubPixels(DMatrixCodeWMM& d) {
  for (size_t r = 0; r < d.sptCenters.size(); ++r)
    for (size_t c = 0; c < d.sptCenters[r].size(); ++c) {
      const SptCenter& cell = d.sptCenters[r][c];
      if (cell.x < 0) continue;
      CenterIndexRCBL split;
      int32_t rests[2] = {0, 0};
      split.toRestIndex(d.height - cell.ry, cell.rx, rests);
      d.sptSamples[r][c].subRow = rests[0];
      d.sptSamples[r][c].subCol = rests[1];
    }
}

// Spots of the mask whose value differs from the rendered one.
int countErrors(DMatrixCodeWMM& d, const RenderedCode& code, int mask) {
  int errors = 0;
  SptIterator it(d, mask);
  int r = 0, c = 0;
  while (it.next(r, c)) errors += d.spotRows[static_cast<size_t>(r)][static_cast<size_t>(c)].value != code.valueAt(r, c);
  return errors;
}

// From a point inside the upper-left marker to the meta-info, as the
// driver's meta stage does it: attempt 1 with isolated calibration spots
// (when the marker's frame is at most 3 pixels wide), attempt 2 with the
// grid search. metaErrors: meta spots classified against their rendered
// value in the attempt that read the meta-info. False with the error text.
bool readMetaInfo(DMatrixCodeWMM& d, const FPoint& nearMarker, const RenderedCode& code, int& attempt, int& metaErrors,
                  std::string& error) {
  FPoint centre;
  float iw = 0, ih = 0, ow = 0, oh = 0;
  int ms = 0;
  traceClearError();
  auto fail = [&] {
    error = traceGetError();
    return false;
  };
  if (d.getUpperLeftMarkerXYUL(nearMarker.x, nearMarker.y, centre, iw, ih, ms) != 0 ||
      d.outerMeasureOfULMrkXYUL(centre.x, centre.y, (iw + ih) / 2, ow, oh) != 0)
    return fail();
  const float estimate = (oh + ow - ih - iw) / 4;
  for (attempt = 1; attempt <= 2; ++attempt) {
    std::vector<CalSptEntry> mesh;
    if (estimate > 3.0f || attempt == 2) {
      attempt = 2;
      if (!d.getCalibrationSpots(centre, mesh)) return fail();
    } else if (d.getCalibrationSpots(centre, 2.0, mesh) != 0) {
      continue;
    }
    std::vector<BilinearTransformation> meshes;
    CoordinateSystem2D spotToMesh;
    if (d.calSpots2dstSpt(mesh) != 0 || d.getMrkSizSpt() != 0 || d.getSpotSize() != 0 || d.calcMrkPixRect() != 0 ||
        d.calcMetaMeshPattern() != 0)
      continue;
    d.mrkKSUnitSpt.set(d.mrkSizSpt.value);
    if (d.locateMetaMeshes(centre, iw, ih, meshes, 0) != 0) return fail();
    if (d.calcMetaSpotCnt(meshes, spotToMesh) != 0) continue;
    fillSubPixels(d);
    if (d.classifyMetaSpotsWMM(attempt) != 0) continue;
    metaErrors = countErrors(d, code, kSpotMeta);
    if (d.extractMetaInfo(1) == 0) return true;
  }
  return fail();
}

}  // namespace

// ---- neighbour counts -------------------------------------------------------------

TEST(M01SpotClassification, NeighbourCountsAtEdgesCornersAndShortRows) {
  TRACE_SCOPE("test");
  // Every spot black, of every kind; the last row is shorter.
  SpotGrid g({"kkkk", "kDMk", "kD"}, {});
  for (auto& row : g->spotRows)
    for (auto& spot : row) spot.value = 1;
  struct Case {
    int r, c, count;
  } cases[] = {{0, 0, 2}, {0, 1, 3}, {0, 3, 2}, {1, 0, 3}, {1, 1, 4}, {1, 2, 3}, {1, 3, 2}, {2, 0, 2}, {2, 1, 2}};
  for (const Case& k : cases) {
    int n = -1;
    ASSERT_EQ(g->countBlackNeighbours(k.r, k.c, n), 0);
    EXPECT_EQ(n, k.count) << k.r << "," << k.c;
  }
  // White neighbours do not count.
  g->spotRows[1][1].value = 0;
  g->spotRows[0][2].value = 0;
  int n = -1;
  ASSERT_EQ(g->countBlackNeighbours(1, 2, n), 0);
  EXPECT_EQ(n, 1);  // (1,3) only
  // Incremental counts follow a change exactly as a recount does.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < static_cast<int>(g->spotRows[static_cast<size_t>(r)].size()); ++c) {
      int k = 0;
      g->countBlackNeighbours(r, c, k);
      g.sample(r, c).nBlackNeighbours = static_cast<uint8_t>(k);
    }
  for (auto [r, c, v] : {std::array<int, 3>{1, 1, 1}, {2, 1, 0}, {0, 3, 0}, {1, 0, 0}, {1, 1, 0}}) {
    g->spotRows[static_cast<size_t>(r)][static_cast<size_t>(c)].value = v;
    ASSERT_EQ(g->updateNeighbourCounts(r, c, v), 0);
    for (int rr = 0; rr < 3; ++rr)
      for (int cc = 0; cc < static_cast<int>(g->spotRows[static_cast<size_t>(rr)].size()); ++cc) {
        int k = 0;
        g->countBlackNeighbours(rr, cc, k);
        EXPECT_EQ(g.sample(rr, cc).nBlackNeighbours, k) << "after (" << r << "," << c << ") spot " << rr << "," << cc;
      }
  }
  // Outside the matrix: refused, nothing touched.
  EXPECT_EQ(g->countBlackNeighbours(2, 2, n), -1);
  EXPECT_EQ(g->countBlackNeighbours(-1, 0, n), -1);
  EXPECT_EQ(g->updateNeighbourCounts(3, 0, 1), -1);
}

// ---- pre-classification -------------------------------------------------------------

// Spot (1,91) on pixel (91,1) of a 94 x 3 page, its four neighbours of
// other greys, the rest white.
const std::vector<std::string> kCrossKinds = {std::string(91, 'w') + "Dww", std::string(90, 'w') + "DDDw",
                                              std::string(91, 'w') + "Dww"};
std::vector<std::vector<int>> crossGreys() {
  std::vector<std::vector<int>> grey(3, std::vector<int>(94, 255));
  grey[0][91] = 10;
  grey[1][90] = 40;
  grey[1][91] = 100;
  grey[1][92] = 200;
  grey[2][91] = 70;
  return grey;
}

TEST(M01SpotClassification, GreyMeanAtSubPixelCentres) {
  TRACE_SCOPE("test");
  const std::vector<std::string>& kinds = kCrossKinds;
  const std::vector<std::vector<int>> grey = crossGreys();
  SpotGrid g(kinds, grey);
  // Centres stored as the spot-centre stage stores them; kernel 0.5 pixel
  // (n = 25): 26 hundredths on the own pixel, 25 on the neighbour at an edge.
  struct Case {
    const char* where;
    double x, y;
    int gvMean;
  } cases[] = {
      {"inside", 91.5, 1.5, 100},
      {"left edge", 91.0, 1.5, (26 * 100 + 25 * 40) / 51},
      {"right edge", 91.99, 1.5, (26 * 100 + 25 * 200) / 51},
      {"top edge", 91.5, 1.01, (26 * 100 + 25 * 10) / 51},
      {"bottom edge, a whole row number", 91.5, 2.0, (26 * 100 + 25 * 70) / 51},
      {"lower left corner", 91.0, 2.0, (26 * 26 * 100 + 26 * 25 * 40 + 25 * 26 * 70 + 25 * 25 * 255) / (51 * 51)},
      // Its rest rounds to 92.00: the left edge of pixel 92, not of pixel 91.
      {"just left of a whole column number", 91.999997, 1.5, (26 * 200 + 25 * 100) / 51},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.where);
    SpotGrid one(kinds, grey);
    storeCentre(*one, 1, 91, FPoint{k.x, k.y});
    ASSERT_EQ(one->preClassifySpotsWMM(), 0) << traceGetError();
    EXPECT_EQ(one.sample(1, 91).gvMean, k.gvMean);
  }
  // The spot size is the mean of rSpotSize; without a sample: refused.
  g->rSpotSize.clear();
  traceClearError();
  EXPECT_EQ(g->preClassifySpotsWMM(), -1);
  EXPECT_EQ(std::string(traceGetError()).rfind("rSpotSize undefined@", 0), 0u) << traceGetError();
}

// With area means a spot's grey is the mean over a square of three quarters
// of the pitch, each pixel by its share of it (the share of white on a
// binary page).
TEST(M01SpotClassification, GreyMeanOverTheSpotArea) {
  TRACE_SCOPE("test");
  const std::vector<std::string>& kinds = kCrossKinds;
  const std::vector<std::vector<int>> grey = crossGreys();
  struct Case {
    const char* where;
    bool areaMeans;
    double pitch;
    int gvMean;
  } cases[] = {
      {"centre sample", false, 8.0 / 3, 100},
      // Side 2: the own pixel whole, the four neighbours half, the corners a quarter.
      {"side 2", true, 8.0 / 3, static_cast<int>(std::lround((100 + 0.5 * (40 + 200 + 10 + 70) + 255) / 4.0))},
      // Side 1.5: neighbours a quarter, corners a sixteenth.
      {"side 1.5", true, 2.0, static_cast<int>(std::lround((100 + 0.25 * (40 + 200 + 10 + 70) + 0.25 * 255) / 2.25))},
      // Under a pixel: at least the own pixel.
      {"side 1", true, 1.0, 100},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.where);
    SpotGrid one(kinds, grey);
    storeCentre(*one, 1, 91, FPoint{91.5, 1.5});
    one->spotAreaMeans = k.areaMeans;
    one->rDstSpt.clear();
    one->rDstSpt.add(k.pitch);
    ASSERT_EQ(one->preClassifySpotsWMM(), 0) << traceGetError();
    EXPECT_EQ(one.sample(1, 91).gvMean, k.gvMean);
  }
  // A 1-bit page (white is 1) and a square reaching off the page, which
  // counts the pixels on it only.
  MatrixImage bits;
  ASSERT_TRUE(bits.resizeImage(4, 4, 1));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) bits.setPixel(x, y, x == 0 && y == 0 ? 0 : 1);
  EXPECT_EQ(squareGreyMean(bits, 4, 4, 1.0, 1.0, 2.0, 1u), 191);  // one black pixel of four
  EXPECT_EQ(squareGreyMean(bits, 4, 4, 0.0, 0.0, 2.0, 1u), 0);    // only the black pixel is on the page
  EXPECT_EQ(squareGreyMean(bits, 4, 4, 3.0, 3.0, 1.0, 1u), 255);
}

TEST(M01SpotClassification, GreyMeanEqualToThresholdIsWhite) {
  TRACE_SCOPE("test");
  // Ten dark and ten light spots and one at every grey value between them:
  // every grey value the threshold can take is some spot's grey mean.
  std::vector<int> grey;
  for (int i = 0; i < 10; ++i) {
    grey.push_back(40);
    grey.push_back(200);
  }
  for (int v = 41; v < 200; ++v) grey.push_back(v);
  Threshold t;
  for (int v : grey) t.add(v);
  int32_t threshold = 0;
  ASSERT_EQ(t.calculate(threshold), 0);
  ASSERT_GT(threshold, 40);
  ASSERT_LT(threshold, 200);
  SpotGrid g({std::string(grey.size(), 'D')}, {grey});
  ASSERT_EQ(g->preClassifySpotsWMM(), 0) << traceGetError();
  int atThreshold = 0;
  for (size_t c = 0; c < grey.size(); ++c) {
    EXPECT_EQ(g.sample(0, static_cast<int>(c)).gvMean, grey[c]);
    EXPECT_EQ(g.value(0, static_cast<int>(c)), grey[c] < threshold ? 1 : 0) << c;
    if (grey[c] == threshold) {
      ++atThreshold;
      EXPECT_EQ(g.value(0, static_cast<int>(c)), 0);
    }
  }
  EXPECT_EQ(atThreshold, 1);
  // Only the iterator's spots count: the meta spots get their own threshold
  // and the data spots keep their values.
  SpotGrid m({"MMMMDD", "MMMMDD"}, {{30, 30, 220, 220, 0, 0}, {30, 220, 30, 220, 0, 0}});
  m->fstMetaMeshSR.set(0);
  ASSERT_EQ(m->preClassifyMetaSpotsWMM(), 0) << traceGetError();
  EXPECT_EQ(m.value(0, 0), 1);
  EXPECT_EQ(m.value(0, 2), 0);
  EXPECT_EQ(m.value(0, 4), 0);
  EXPECT_EQ(m.value(1, 5), 0);
  // One grey value only, or fewer than two spots: no threshold.
  SpotGrid flat({"DDDD"}, {{90, 90, 90, 90}});
  EXPECT_EQ(flat->preClassifySpotsWMM(), -1);
  SpotGrid single({"wDw"}, {{255, 0, 255}});
  traceClearError();
  EXPECT_EQ(single->preClassifySpotsWMM(), -1);
  EXPECT_EQ(std::string(traceGetError()).rfind("n=1@", 0), 0u) << traceGetError();
}

TEST(M01SpotClassification, TooBigSpotSizeTracedAndSampledWithinOnePixel) {
  TRACE_SCOPE("test");
  SpotGrid g({"DDDD"}, {{20, 20, 230, 230}});
  {
  TraceInMemory trace("DMatrixCodeWMM::preClassifySpotsWMM");
  g->rSpotSize.clear();
  g->rSpotSize.add(3.0);
  g.sample(0, 1).subCol = 99;  // reaches 0.49 into the pixel to its right
  ASSERT_EQ(g->preClassifySpotsWMM(), 0) << traceGetError();
  EXPECT_EQ(countLines(trace, "spotSize 3.000000 too big, set to 0.99"), 1);
  // Window of 99 hundredths: own 50 + 49 to the right.
  EXPECT_EQ(g.sample(0, 1).gvMean, (50 * 20 + 49 * 230) / 99);
  EXPECT_EQ(g.sample(0, 0).gvMean, 20);
  // Each spot traced with its page centre.
  EXPECT_EQ(countLines(trace, "(0,0), (0.5,0.5), gvMean=20"), 1);
  }
  // A size that fits is not reported.
  TraceInMemory quiet("DMatrixCodeWMM::preClassifySpotsWMM");
  g->rSpotSize.clear();
  g->rSpotSize.add(0.9);
  ASSERT_EQ(g->preClassifySpotsWMM(), 0);
  EXPECT_EQ(countLines(quiet, "too big"), 0);
}

// ---- re-classification pass ------------------------------------------------------------

TEST(M01SpotClassification, DegenerateContextsKeepTheirSpots) {
  TRACE_SCOPE("test");
  // All spots are isolated (context 0), labelled against their grey means.
  auto mixed = [](int n) {
    std::vector<RowSpec> s;
    for (int i = 0; i < n; ++i) s.push_back(i % 2 ? RowSpec{'w', 230, 1} : RowSpec{'w', 20, 0});
    return s;
  };
  auto uniform = [](int n, int value) {
    std::vector<RowSpec> s;
    for (int i = 0; i < n; ++i) s.push_back(RowSpec{'w', i % 2 ? 230 : 20, value});
    return s;
  };
  struct Case {
    const char* name;
    std::vector<RowSpec> spots;
    int changed;
  } cases[] = {
      {"nine mixed spots", mixed(9), 9},
      {"eight mixed spots", mixed(8), 0},
      {"only black", uniform(12, 1), 0},
      {"only white", uniform(12, 0), 0},
  };
  for (Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<int> cols;
    SpotGrid g = isolatedSpots(k.spots, cols);
    SptIterator it(*g, kSpotData);
    int changed = -1;
    ASSERT_EQ(g->reClassifySpotsWMM(it, 0, changed), 0) << traceGetError();
    EXPECT_EQ(changed, k.changed);
    for (size_t i = 0; i < cols.size(); ++i) {
      const int expected = k.changed ? (k.spots[i].grey < 100 ? 1 : 0) : k.spots[i].value;
      EXPECT_EQ(g.value(0, cols[i]), expected) << i;
      EXPECT_EQ(g.sample(0, cols[i]).nBlackNeighbours, 0);
    }
  }
}

TEST(M01SpotClassification, ChangeMovesLaterSpotsContextInSamePass) {
  TRACE_SCOPE("test");
  // Context 0: five dark and five light isolated spots; A (grey 33, white)
  // is darker than their threshold. B, right of A, is white at grey 103:
  // light for context 0, dark for context 1, whose spots (one black marker
  // beside each) are at 100 (black) and 150 (white).
  std::vector<RowSpec> spots;
  for (int i = 0; i < 5; ++i) {
    spots.push_back({'w', 30, 1});
    spots.push_back({'w', 200, 0});
  }
  for (int i = 0; i < 5; ++i) {
    spots.push_back({'k', 100, 1});
    spots.push_back({'k', 150, 0});
  }
  std::vector<int> cols;
  SpotGrid g = isolatedSpots(spots, cols);
  // A and B side by side at the end of the row.
  const int a = static_cast<int>(g->spotRows[0].size());
  g->resizeSpotRow(0, a + 3);
  g->setSpot(0, a, kSpotData, 0);
  g->setSpot(0, a + 1, kSpotData, 0);
  g->setSpot(0, a + 2, kSpotMarker, 0);
  g.sample(0, a).gvMean = 33;
  g.sample(0, a + 1).gvMean = 103;
  SptIterator it(*g, kSpotData);
  int changed = -1;
  ASSERT_EQ(g->reClassifySpotsWMM(it, 0, changed), 0) << traceGetError();
  EXPECT_EQ(g.value(0, a), 1);
  EXPECT_EQ(g.value(0, a + 1), 1);  // judged in context 1 after A turned black
  EXPECT_EQ(changed, 2);
  for (size_t i = 0; i < cols.size(); ++i) EXPECT_EQ(g.value(0, cols[i]), spots[i].value) << i;
  EXPECT_EQ(g.sample(0, a).nBlackNeighbours, 1);
  EXPECT_EQ(g.sample(0, a + 1).nBlackNeighbours, 1);
}

TEST(M01SpotClassification, PassLoopsStopByTheirRules) {
  TRACE_SCOPE("test");
  // A settled grid: the meta loop still runs pass 1, the data loop stops
  // after pass 0.
  {
    std::vector<RowSpec> spots;
    for (int i = 0; i < 10; ++i) spots.push_back(i % 2 ? RowSpec{'w', 220, 0} : RowSpec{'w', 30, 1});
    std::vector<int> cols;
    SpotGrid g = isolatedSpots(spots, cols);
    TraceInMemory trace("DMatrixCodeWMM::reClassifySpotsWMM");
    SptIterator it(*g, kSpotData);
    ASSERT_EQ(g->reClassifySpotsWMM(it), 0);
    EXPECT_EQ(countLines(trace, "thresh[0]="), 2);
    EXPECT_EQ(countLines(trace, "reclassify"), 0);
    // Every context prints its 256-line histogram in every pass.
    EXPECT_EQ(countLines(trace, "255: "), 10);
    EXPECT_EQ(countLines(trace, "thresh[1]=0, n=0, degeneriert"), 2);
    EXPECT_EQ(countLines(trace, "000:     0     0"), 10);
  }
  {
    std::vector<RowSpec> spots;
    for (int i = 0; i < 10; ++i) spots.push_back(i % 2 ? RowSpec{'w', 220, 0} : RowSpec{'w', 30, 1});
    std::vector<int> cols;
    SpotGrid g = isolatedSpots(spots, cols);
    TraceInMemory trace("DMatrixCodeWMM::reClassifySpotsWMM");
    g->regions.clear();
    ASSERT_EQ(calculateRegions(*g, g->regions), 0);
    ASSERT_EQ(g->reClassifySpotsWMM(), 0);
    EXPECT_EQ(countLines(trace, "thresh[0]="), 1);
    EXPECT_EQ(countLines(trace, "nReclassified=0"), 1);
  }
  // A context of both colours whose spots all have one grey mean has no
  // threshold: the pass fails; the meta loop ends quietly, the data loop fails.
  {
    std::vector<RowSpec> spots;
    for (int i = 0; i < 10; ++i) spots.push_back(RowSpec{'w', 100, i % 2});
    std::vector<int> cols;
    SpotGrid g = isolatedSpots(spots, cols);
    SptIterator it(*g, kSpotData);
    int changed = -1;
    EXPECT_EQ(g->reClassifySpotsWMM(it, 0, changed), -1);
    SptIterator again(*g, kSpotData);
    EXPECT_EQ(g->reClassifySpotsWMM(again), 0);
    g->regions.clear();
    ASSERT_EQ(calculateRegions(*g, g->regions), 0);
    EXPECT_EQ(g->reClassifySpotsWMM(), -1);
    for (size_t i = 0; i < cols.size(); ++i) EXPECT_EQ(g.value(0, cols[i]), spots[i].value);
  }
  // Noisy grids: the per-pass counts from the trace follow the rules; both
  // ways of stopping occur.
  std::mt19937 rng(25);
  int zeroStops = 0, equalStops = 0, metaEqualStops = 0, metaShrinking = 0;
  for (int trial = 0; trial < 60; ++trial) {
    const int rows = 12, cols = 12;
    std::vector<std::string> kinds(rows, std::string(cols, 'D'));
    std::vector<std::vector<int>> grey(rows, std::vector<int>(cols));
    std::vector<std::vector<int>> truth(rows, std::vector<int>(cols));
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) truth[r][c] = static_cast<int>(rng() % 2);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) {
        // Ink from black neighbours darkens a spot, plus noise.
        int n = 0;
        for (auto [dr, dc] : {std::pair{0, 1}, {0, -1}, {1, 0}, {-1, 0}})
          if (r + dr >= 0 && r + dr < rows && c + dc >= 0 && c + dc < cols) n += truth[r + dr][c + dc];
        const int base = truth[r][c] ? 60 : 200;
        grey[r][c] = std::clamp(base - 22 * n + static_cast<int>(rng() % 61) - 30, 0, 255);
      }
    for (int form = 0; form < 2; ++form) {
      SpotGrid g(kinds, grey);
      ASSERT_EQ(g->preClassifySpotsWMM(), 0) << traceGetError();
      TraceInMemory trace("DMatrixCodeWMM::reClassifySpotsWMM");
      if (form == 0) {
        g->regions.clear();
        ASSERT_EQ(calculateRegions(*g, g->regions), 0);
        ASSERT_EQ(g->reClassifySpotsWMM(), 0) << traceGetError();
        std::vector<int> totals;
        for (const std::string& line : trace.lines()) {
          const size_t at = line.find("nReclassified=");
          if (at != std::string::npos) totals.push_back(std::atoi(line.c_str() + at + 14));
        }
        ASSERT_FALSE(totals.empty());
        ASSERT_LE(totals.size(), 10u);
        for (size_t p = 0; p + 1 < totals.size(); ++p) {
          EXPECT_NE(totals[p], 0);
          if (p > 0) {
            EXPECT_NE(totals[p], totals[p - 1]);
          }
        }
        const size_t k = totals.size() - 1;
        const bool zero = totals[k] == 0;
        const bool equal = k > 0 && totals[k] == totals[k - 1];
        EXPECT_TRUE(zero || equal || totals.size() == 10u);
        zeroStops += zero;
        equalStops += equal && !zero;
      } else {
        SptIterator it(*g, kSpotData);
        ASSERT_EQ(g->reClassifySpotsWMM(it), 0);
        // Changes per pass: the "reclassify" lines after each "thresh[0]=".
        std::vector<int> changes;
        for (const std::string& line : trace.lines()) {
          if (line.find("thresh[0]=") != std::string::npos) changes.push_back(0);
          if (line.find("reclassify ") != std::string::npos && !changes.empty()) ++changes.back();
        }
        ASSERT_GE(changes.size(), 2u);
        ASSERT_LE(changes.size(), 10u);
        for (size_t p = 1; p + 1 < changes.size(); ++p) EXPECT_LT(changes[p], changes[p - 1]);
        const size_t k = changes.size() - 1;
        EXPECT_TRUE(changes[k] >= changes[k - 1] || changes.size() == 10u);
        metaEqualStops += changes[k] == changes[k - 1] && changes[k] > 0;
        metaShrinking += changes.size() > 2;
      }
    }
  }
  EXPECT_GT(zeroStops, 0);
  EXPECT_GT(equalStops, 0);
  EXPECT_GT(metaShrinking, 0);
  std::printf("data loop: %d stops at 0, %d at an equal total; meta loop: %d equal stops, %d runs over 2 passes\n", zeroStops,
              equalStops, metaEqualStops, metaShrinking);
}

// ---- rendered codes ----------------------------------------------------------------

namespace {
struct Degradation {
  const char* name;
  const char* options;
};
const Degradation kDegradations[] = {
    {"clean", ""},
    {"blur07", "-blur 0x0.7"},
    {"blur10", "-blur 0x1.0"},
    {"blur12", "-blur 0x1.2"},
    {"noise", "-seed 25 -attenuate 0.5 +noise Gaussian"},
    {"jpeg75", "jpeg75"},
};


// The decoder's layout of the rendered code, built from its parameters, and
// every data spot's centre from the rendered geometry.
void layoutWithCentres(DMatrixCodeWMM& d, const RenderedCode& code, const RenderParams& p, int nBytes) {
  d.mrkSizSpt.set(p.markerSize);
  d.mrkKSUnitSpt.set(p.markerSize);
  d.spotShift.set(0);
  d.spotRowPeriod = 1;
  ASSERT_EQ(d.calcMetaMeshPattern(), 0) << traceGetError();
  ASSERT_EQ(d.allocMinSpotMatrix(), 0) << traceGetError();
  d.mtxWidMrk.set(code.widthUnits);
  d.nDataBytes.set(nBytes);
  d.redundancy.set(p.redundancy);
  d.spotSize.set(p.spotSize);
  d.dstSpt.set(code.pitch);
  ASSERT_EQ(d.completeSpotMatrix(), 0) << traceGetError();
  ASSERT_EQ(d.sptMtxHgt(), code.rows);
  d.rDstSpt.add(code.pitch);
  ASSERT_EQ(d.reCalculateSpotSize(), 0);
  for (int r = 0; r < code.rows; ++r)
    for (int c = 0; c < code.columns; ++c) {
      ASSERT_EQ(d.getSpotKind(r, c), code.kindAt(r, c));
      const FPoint centre{kOffsetX + code.quietZone + c * code.pitch + code.spotSize / 2.0,
                          kOffsetY + code.quietZone + r * code.pitch + code.spotSize / 2.0};
      storeCentre(d, r, c, centre);
    }
}
}  // namespace

TEST(M01SpotClassification, MetaInfoOfRenderedDegradedPages) {
  TRACE_SCOPE("test");
  struct Geometry {
    int markerSize, spotSize, gap;
    const char* skip;  // a degradation whose meta-mesh prediction is too far off
  } geometries[] = {{4, 3, 1, ""}, {4, 2, 0, "blur12"}};
  for (const Geometry& gm : geometries) {
    const ByteVec payload = randomBytes(300, 25);
    RenderParams p;
    p.markerSize = gm.markerSize;
    p.spotSize = gm.spotSize;
    p.spotGap = gm.gap;
    p.redundancy = 40;
    RenderedCode code;
    ASSERT_TRUE(renderM01(payload, p, code));
    const MatrixImage page = offsetPage(code);
    const FPoint inMarker{kOffsetX + code.quietZone + 0.5 * gm.markerSize * code.pitch,
                          kOffsetY + code.quietZone + 0.5 * gm.markerSize * code.pitch};
    for (const Degradation& k : kDegradations) {
      // Without the marker locator the meta meshes are only predicted from
      // the upper-left marker: at 2 pixels per spot and blur 1.2 the centres
      // drift by half a spot.
      if (std::string(k.name) == gm.skip) continue;
      const std::string name = std::string("meta-") + k.name + "-" + std::to_string(gm.spotSize) + "-" + std::to_string(gm.gap);
      SCOPED_TRACE(name);
      MatrixImage degraded;
      ASSERT_TRUE(degrade(page, name, k.options, degraded));
      DMatrixCodeWMM d(degraded);
      int attempt = 0, errors = 0;
      std::string error;
      ASSERT_TRUE(readMetaInfo(d, inMarker, code, attempt, errors, error)) << error;
      EXPECT_EQ(d.spotSize.value, p.spotSize);
      EXPECT_EQ(d.dstSpt.value, code.pitch);
      EXPECT_EQ(d.mtxWidMrk.value, code.widthUnits);
      EXPECT_EQ(d.nDataBytes.value, 300);
      EXPECT_EQ(d.redundancy.value, 40);
      // The global threshold alone, for comparison.
      ASSERT_EQ(d.preClassifyMetaSpotsWMM(), 0);
      const int globalErrors = countErrors(d, code, kSpotMeta);
      std::printf("%-18s attempt %d, %d of %zu meta spots wrong (%d after the global threshold alone)\n", name.c_str(),
                  attempt, errors, code.metaSpots.size(), globalErrors);
    }
  }
}

TEST(M01SpotClassification, DataSpotsOfRenderedDegradedPagesGiveThePayload) {
  TRACE_SCOPE("test");
  struct Geometry {
    int spotSize, gap;
  } geometries[] = {{3, 1}, {2, 0}, {3, 0}};
  int fixedSomewhere = 0;
  int64_t totalBefore = 0, totalAfter = 0;
  for (const Geometry& gm : geometries) {
    const ByteVec payload = randomBytes(400, 26);
    RenderParams p;
    p.markerSize = 5;
    p.spotSize = gm.spotSize;
    p.spotGap = gm.gap;
    p.redundancy = 40;
    RenderedCode code;
    ASSERT_TRUE(renderM01(payload, p, code));
    const MatrixImage page = offsetPage(code);
    for (const Degradation& k : kDegradations) {
      const std::string name = std::string(k.name) + "-" + std::to_string(gm.spotSize) + "-" + std::to_string(gm.gap);
      SCOPED_TRACE(name);
      MatrixImage degraded;
      ASSERT_TRUE(degrade(page, name, k.options, degraded));
      DMatrixCodeWMM d(degraded);
      layoutWithCentres(d, code, p, static_cast<int>(payload.size()));
      if (testing::Test::HasFatalFailure()) return;
      // The two steps one by one, errors counted in between.
      ASSERT_EQ(d.preClassifySpotsWMM(), 0) << traceGetError();
      const int before = countErrors(d, code, kSpotData);
      ASSERT_EQ(calculateRegions(d, d.regions), 0);
      ASSERT_EQ(d.reClassifySpotsWMM(), 0) << traceGetError();
      const int after = countErrors(d, code, kSpotData);
      std::printf("%-12s %d of %zu data spots wrong after the global threshold, %d after re-classification\n", name.c_str(),
                  before, code.dataSpots.size(), after);
      // Where the global threshold fails on many spots, the contexts mend
      // most of them.
      if (before >= 100) {
        EXPECT_LT(4 * after, before);
        ++fixedSomewhere;
      }
      totalBefore += before;
      totalAfter += after;
      ByteVec out;
      ASSERT_EQ(d.extractData(true, out), 0) << traceGetError();
      EXPECT_EQ(out, payload);
      // The whole classification gives the same spots.
      DMatrixCodeWMM whole(degraded);
      layoutWithCentres(whole, code, p, static_cast<int>(payload.size()));
      ASSERT_EQ(whole.classifySpotsWMM(), 0) << traceGetError();
      EXPECT_EQ(countErrors(whole, code, kSpotData), after);
      EXPECT_EQ(whole.regions.size(), 1u);
    }
  }
  EXPECT_GT(fixedSomewhere, 0);
  EXPECT_LT(totalAfter, totalBefore);
}

TEST(M01SpotClassification, PicturesShowTheSpotsAndNeverChangeTheResult) {
  TRACE_SCOPE("test");
  const ByteVec payload = randomBytes(120, 27);
  RenderParams p;
  p.markerSize = 4;
  p.spotSize = 2;
  p.spotGap = 1;
  RenderedCode code;
  ASSERT_TRUE(renderM01(payload, p, code));
  const MatrixImage clean = offsetPage(code);
  MatrixImage page;
  ASSERT_TRUE(degrade(clean, "pictures", "-blur 0x0.8", page));
  const TempDir temp("m01sptcls");
  ASSERT_FALSE(temp.path.empty());
  const std::string& dir = temp.path;
  // Meta spots, then data spots; with the pictures into dir, into a
  // directory that does not exist, and without pictures.
  auto classify = [&](DMatrixCodeWMM& d, uint32_t switches, const std::string& diagDir) {
    d.diagSwitches = switches;
    d.diagDir = diagDir;
    layoutWithCentres(d, code, p, static_cast<int>(payload.size()));
    ASSERT_EQ(d.fstMetaMeshRow(), 0);
    ASSERT_EQ(d.classifyMetaSpotsWMM(2), 0) << traceGetError();
    ASSERT_EQ(d.classifySpotsWMM(), 0) << traceGetError();
  };
  auto values = [](DMatrixCodeWMM& d) {
    std::vector<int> out;
    for (const auto& row : d.spotRows)
      for (const MatrixSpot& s : row) out.push_back(s.value);
    return out;
  };
  DMatrixCodeWMM plain(page);
  classify(plain, 0, dir);
  EXPECT_EQ(countErrors(plain, code, kSpotMeta | kSpotData), 0);
  {
    TraceInMemory trace("spot-classification DMatrixCodeWMM::preClassifySpotsWMM");
    DMatrixCodeWMM shown(page);
    classify(shown, kDiagSpotClassification, dir);
    EXPECT_EQ(values(shown), values(plain));
    for (const char* name : {"tr_msptcl0.bmp", "tr_msptcl-2.bmp", "tr_sptcl0.bmp", "tr_sptcl.bmp"}) {
      const std::string file = dir + "/" + name;
      EXPECT_EQ(access(file.c_str(), R_OK), 0) << name;
      // netpbm reads the picture at five times the page size.
      const std::string cmd = "bmptopnm '" + file + "' 2>/dev/null | head -c 20 | grep -q '" +
                              std::to_string(5 * page.width) + " " + std::to_string(5 * page.height) + "'";
      EXPECT_EQ(std::system(cmd.c_str()), 0) << name;
    }
    // Black spots red, white spots green, at the picture pixel of the centre;
    // the trace names that pixel.
    int marked = 0;
    for (int r = 0; r < code.rows; ++r)
      for (int c = 0; c < code.columns; ++c) {
        const int kind = code.kindAt(r, c);
        if (kind != kSpotData && kind != kSpotMeta) continue;
        const SptCenter& cell = shown.sptCenters[static_cast<size_t>(r)][static_cast<size_t>(c)];
        const PixelPoint at = shown.sptClsPicture.fpoint2pixel(FPoint{cell.rx, cell.ry});
        EXPECT_EQ(shown.sptClsPicture.getPixel(at.x, at.y), code.valueAt(r, c) ? ZoomedImage::kRed : ZoomedImage::kGreen);
        ++marked;
      }
    EXPECT_EQ(marked, static_cast<int>(code.metaSpots.size() + code.dataSpots.size()));
    const SptCenter& first = shown.sptCenters[0][static_cast<size_t>(p.markerSize + 1)];
    const PixelPoint at = shown.sptClsPicture.fpoint2pixel(FPoint{first.rx, first.ry});
    const std::string line = "(0," + std::to_string(p.markerSize + 1) + "), (" + std::to_string(at.x) + "," +
                             std::to_string(at.y) + "), gvMean=";
    EXPECT_EQ(countLines(trace, line), 1) << line;
  }
  {
    TraceInMemory trace("spot-classification");
    DMatrixCodeWMM unsaved(page);
    classify(unsaved, kDiagSpotClassification, dir + "/missing");
    EXPECT_EQ(values(unsaved), values(plain));
  }
}
