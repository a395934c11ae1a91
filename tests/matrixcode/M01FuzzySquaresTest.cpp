// Fuzzy squares and the marker-net recognition: edge-run acceptance, the
// four stages on clean holes, the rating at the region border, the size
// limit and the overlap selection, the candidates and the search space,
// the pictures (read back with netpbm), and the marker holes of rendered
// codes: solid frames as drawn, frames with spot gaps after an ImageMagick blur.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "core/Trace.h"
#include "core/TraceTestSupport.h"
#include "matrixcode/FuzzySquares.h"
#include "matrixcode/M01Reader.h"
#include "matrixcode/M01PageTools.h"

using namespace m01test;

namespace {

struct Hole {
  int x, y, w, h;
};

// Dark page with bright rectangular holes.
MatrixImage holePage(int w, int h, const std::vector<Hole>& holes, uint32_t dark = 20, uint32_t bright = 220) {
  MatrixImage page;
  page.resizeImage(w, h, 8);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) page.setPixel(x, y, dark);
  for (const Hole& o : holes)
    for (int y = o.y; y < o.y + o.h; ++y)
      for (int x = o.x; x < o.x + o.w; ++x) page.setPixel(x, y, bright);
  return page;
}

// The recognition over the whole page, as the reader sets it up.
void setUp(FuzzySquares& fs, MatrixImage& page) { M01Reader(page).setUpRecognition(fs); }

bool contains(const std::vector<PixRect>& rects, const PixRect& r) {
  for (const PixRect& q : rects)
    if (q.x0 == r.x0 && q.y0 == r.y0 && q.x1 == r.x1 && q.y1 == r.y1) return true;
  return false;
}

RefPtr<FuzzyRect> makeRect(int x, int y, int w, int h) {
  RefPtr<FuzzyRect> r(new FuzzyRect());
  r->x = x;
  r->y = y;
  r->width = w;
  r->height = h;
  return r;
}

// The top-left pixel of every marker's hole area (the white inside the
// frame spots, gaps included) and its size in pixels.
std::vector<PixRect> markerHoles(const RenderedCode& code, int s) {
  std::vector<PixRect> holes;
  for (int r = 0; r + s <= code.rows; ++r)
    for (int c = 0; c + s <= code.columns; ++c) {
      if (code.kindAt(r, c) != kRMarker || (r > 0 && code.kindAt(r - 1, c) == kRMarker) ||
          (c > 0 && code.kindAt(r, c - 1) == kRMarker))
        continue;
      const int x0 = code.quietZone + c * code.pitch + code.spotSize;
      const int y0 = code.quietZone + r * code.pitch + code.spotSize;
      const int x1 = code.quietZone + (c + s - 1) * code.pitch - 1;
      const int y1 = code.quietZone + (r + s - 1) * code.pitch - 1;
      holes.emplace_back(x0, y0, x1, y1);
    }
  return holes;
}

MatrixImage greyOf(RenderedCode& code) {
  MatrixImage page;
  page.resizeImage(code.page.width, code.page.height, 8);
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x) page.setPixel(x, y, code.page.getPixel(x, y) ? 235 : 25);
  return page;
}

}  // namespace

// A left-edge run is kept when it has more than two pixels, a contrast sum
// above 30 and at least two thirds (rounded down) of strong pixels (> 20).
TEST(FuzzySquares, LeftEdgeRunAcceptance) {
  struct Case {
    std::vector<int> contrasts;
    bool accepted;
  } cases[] = {
      {{21, 21, 5}, true},
      {{30, 30, 30, 5, 5, 5}, false},
      {{21, 21, 21, 21, 21, 21, 1, 1, 1}, true},  // 6 >= 18 / 3
      {{20, 20, 20}, false},                       // 20 is not strong
      {{200, 200}, false},                         // too short
      {{25, 1, 25, 25}, true},                     // 3 >= 8 / 3 = 2
  };
  TRACE_SCOPE("test");
  for (const Case& c : cases) {
    // Columns 0 and 1 at 100; column 2 brighter by the contrast in the run's
    // rows; column 3 back at 100. Only column 1 holds an edge pixel.
    const int h = static_cast<int>(c.contrasts.size()) + 3;
    MatrixImage page = holePage(4, h, {}, 100);
    for (size_t i = 0; i < c.contrasts.size(); ++i)
      page.setPixel(2, 1 + static_cast<int>(i), 100 + static_cast<uint32_t>(c.contrasts[i]));
    FuzzySquares fs;
    setUp(fs, page);
    ASSERT_EQ(fs.sampleLeftEdges(), 0);
    const size_t n = c.contrasts.size();
    if (c.accepted) {
      ASSERT_EQ(fs.leftEdges.size(), 1u) << n;
      FuzzyEdge* e = fs.leftEdges.at(1, 1);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->len, static_cast<int>(n));
    } else {
      EXPECT_TRUE(fs.leftEdges.empty()) << n;
    }
  }
}

// Clean holes come out exactly, in index order, perfectly separated.
TEST(FuzzySquares, StagesFindCleanHoles) {
  TRACE_SCOPE("test");
  MatrixImage page = holePage(100, 100, {{20, 20, 8, 8}, {60, 30, 6, 6}, {40, 70, 7, 7}});
  FuzzySquares fs;
  setUp(fs, page);
  ASSERT_EQ(fs.sampleLeftEdges(), 0);
  // Both the last dark and the first bright column carry the left edge.
  ASSERT_NE(fs.leftEdges.at(19, 20), nullptr);
  ASSERT_NE(fs.leftEdges.at(20, 20), nullptr);
  EXPECT_EQ(fs.leftEdges.at(20, 20)->len, 8);
  ASSERT_EQ(fs.sampleUpperEdges(), 0);
  EXPECT_TRUE(fs.leftEdges.empty());
  ASSERT_NE(fs.upperEdges.at(20, 20), nullptr);
  EXPECT_EQ(fs.upperEdges.at(20, 20)->hlen, 8);
  ASSERT_EQ(fs.sampleRightEdges(), 0);
  EXPECT_TRUE(fs.upperEdges.empty());
  ASSERT_NE(fs.horseShoes.at(20, 20), nullptr);
  EXPECT_EQ(fs.horseShoes.at(20, 20)->hlen, 8);
  ASSERT_EQ(fs.sampleLowerEdges(), 0);
  EXPECT_TRUE(fs.horseShoes.empty());
  ASSERT_TRUE(fs.selectBestRects());
  std::vector<PixRect> out;
  ASSERT_TRUE(fs.copyFuzzySquares(out));
  ASSERT_EQ(out.size(), 3u);
  // Index order: ascending x.
  EXPECT_TRUE(out[0].x0 == 20 && out[0].y0 == 20 && out[0].x1 == 27 && out[0].y1 == 27);
  EXPECT_TRUE(out[1].x0 == 40 && out[1].y0 == 70 && out[1].x1 == 46 && out[1].y1 == 76);
  EXPECT_TRUE(out[2].x0 == 60 && out[2].y0 == 30 && out[2].x1 == 65 && out[2].y1 == 35);
  fs.rects.forEach([](int32_t, int32_t, const FuzzyRect& r) { EXPECT_LT(r.quality, 0.01f); });
}

// A band that leaves the region, or a band as bright as the inside, rates 1.
TEST(FuzzySquares, RectQualityAtTheBorderAndWithoutContrast) {
  TRACE_SCOPE("test");
  struct Case {
    Hole rect;
    float quality;
  } cases[] = {
      {{1, 10, 6, 6}, 1.0f},   // x - 2 < x0
      {{10, 1, 6, 6}, 1.0f},   // y - 2 < y0
      {{33, 10, 6, 6}, 1.0f},  // x + width + 1 > lastx
      {{10, 33, 6, 6}, 1.0f},  // y + height + 1 > lasty
      {{10, 10, 6, 6}, 0.0f},  // the clean hole
      {{25, 20, 6, 6}, 1.0f},  // dark inside a bright area
  };
  MatrixImage page = holePage(40, 40, {{1, 10, 6, 6}, {10, 1, 6, 6}, {33, 10, 6, 6}, {10, 33, 6, 6}, {10, 10, 6, 6}, {22, 17, 12, 12}});
  for (int y = 20; y < 26; ++y)
    for (int x = 25; x < 31; ++x) page.setPixel(x, y, 20);
  FuzzySquares fs;
  setUp(fs, page);
  for (const Case& c : cases) {
    RefPtr<FuzzyRect> r = makeRect(c.rect.x, c.rect.y, c.rect.w, c.rect.h);
    r->quality = 0.5f;
    ASSERT_EQ(fs.calcRectQuality(*r), 0);
    EXPECT_NEAR(r->quality, c.quality, 0.01) << c.rect.x << "," << c.rect.y;
  }
}

// Rectangles above a tenth of the shorter page side are discarded; with
// none left the selection fails.
TEST(FuzzySquares, SizeLimitOfTheSelection) {
  TRACE_SCOPE("test");
  struct Case {
    int width;
    bool selected;
  } cases[] = {{20, true}, {21, false}, {25, false}};
  for (const Case& c : cases) {
    MatrixImage page = holePage(200, 300, {{50, 50, c.width, 10}});
    FuzzySquares fs;
    setUp(fs, page);
    fs.rects.add(50, 50, makeRect(50, 50, c.width, 10).get());
    EXPECT_EQ(fs.selectBestRects(), c.selected) << c.width;
    if (!c.selected) {
      EXPECT_EQ(std::string(traceGetError()).rfind("maxW=-1, maxW=-1", 0), 0u) << traceGetError();
    } else {
      EXPECT_EQ(fs.rects.size(), 1u);
    }
  }
}

// Of two overlapping rectangles the better rated one stays; when the worse
// one comes first in the index it is the champion and is "killed".
TEST(FuzzySquares, OverlapSelectionKeepsTheBetter) {
  // The hole is at (11, 11); the exact rectangle rates near 0, the one
  // shifted by a pixel takes in the dark frame and rates worse.
  struct Case {
    int holeX;
    bool killedTraced;
  } cases[] = {{11, true}, {10, false}};
  for (const Case& c : cases) {
    TraceCapture capture("FuzzySquares::selectBestRects nohdr");
    TRACE_SCOPE("test");
    MatrixImage page = holePage(100, 100, {{c.holeX, c.holeX, 8, 8}});
    const int other = c.holeX == 11 ? 10 : 11;
    FuzzySquares fs;
    setUp(fs, page);
    RefPtr<FuzzyRect> exact = makeRect(c.holeX, c.holeX, 8, 8);
    RefPtr<FuzzyRect> shifted = makeRect(other, other, 8, 8);
    fs.rects.add(exact->x, exact->y, exact.get());
    fs.rects.add(shifted->x, shifted->y, shifted.get());
    ASSERT_TRUE(fs.selectBestRects());
    EXPECT_LT(exact->quality, shifted->quality);
    ASSERT_EQ(fs.rects.size(), 1u);
    EXPECT_EQ(fs.rects.at(c.holeX, c.holeX), exact.get());
    EXPECT_TRUE(shifted->discarded);
    const std::string text = capture.text();
    char line[128];
    std::snprintf(line, sizeof line, "(%d,%d)/%f killed by (%d,%d)/%f", other, other,
                  static_cast<double>(shifted->quality), c.holeX, c.holeX, static_cast<double>(exact->quality));
    EXPECT_EQ(text.find(line) != std::string::npos, c.killedTraced) << text;
  }
}

TEST(FuzzySquares, OutOfRangeModeThrowIsPassedOn) {
  TRACE_SCOPE("test");
  MatrixImage page = holePage(80, 80, {{10, 10, 6, 6}});
  page.setOutOfRangeMode(MatrixImage::kThrow);
  FuzzySquares fs;
  setUp(fs, page);
  EXPECT_THROW(fs.sampleLeftEdges(), OutOfRangeException);  // the last column reads its right neighbour
  M01Reader reader(page);
  EXPECT_FALSE(reader.recognizeNet(nullptr));
  page.setOutOfRangeMode(MatrixImage::kBlack);
  EXPECT_TRUE(reader.recognizeNet(nullptr));
}

TEST(M01MeshConsts, CandidatesAtTheSameCorner) {
  TRACE_SCOPE("test");
  MatrixImage page = holePage(10, 10, {});
  M01MeshConsts consts(page);
  const std::vector<PixRect> rects = {PixRect(5, 6, 10, 11), PixRect(5, 6, 8, 9), PixRect(35, 1, 40, 6)};
  ASSERT_TRUE(consts.prepareMrkCands(rects));
  ASSERT_EQ(consts.cands.size(), 3u);
  EXPECT_EQ(consts.candIndex.size(), 2u);
  ASSERT_EQ(consts.candIndex.at(5, 6), consts.cands[0].get());
  EXPECT_EQ(consts.cands[1]->rect.x1, 8);
  EXPECT_EQ(consts.candIndex.at(35, 1), consts.cands[2].get());
  EXPECT_TRUE(consts.sampleMeshConsts());
  // The neighbour window of the first candidate (s = 6): x 31..52, y -11..6.
  std::vector<RefPtr<MrkCand>> found;
  consts.candIndex.selectFromArea(31, 52, -11, 6, found);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].get(), consts.cands[2].get());
  found.clear();
  consts.candIndex.selectFromArea(31, 52, 2, 6, found);
  EXPECT_TRUE(found.empty());
}

TEST(M01SearchSpace, ExpansionEndsAtTheDesignLevel) {
  TRACE_SCOPE("test");
  MatrixImage page = holePage(60, 60, {{10, 10, 5, 5}});
  M01Reader reader(page);
  M01SearchSpace& space = reader.searchSpace;
  ASSERT_EQ(space.strategies.size(), 1u);
  ASSERT_EQ(space.designs.size(), 1u);
  EXPECT_EQ(space.designs[0].second, 1);
  // Root: one child per strategy; a strategy node: one child per design.
  EXPECT_TRUE(space.expandNode({}));
  EXPECT_EQ(space.nodes.count(M01SearchSpace::NodeId{0}), 1u);
  EXPECT_TRUE(space.expandNode({0}));
  EXPECT_EQ(space.nodes.count(M01SearchSpace::NodeId{0, 0}), 1u);
  EXPECT_EQ(space.nodes.size(), 2u);
  EXPECT_EQ(appendedCopy({3, 4}, 7), (M01SearchSpace::NodeId{3, 4, 7}));
  struct Case {
    M01SearchSpace::NodeId id;
    int kind;
    const char* error;
  } cases[] = {
      {{0, 0}, 0, "Implementation incomplete"},
      {{0, 0}, 2, "SpatialStrategie 2 not supported"},
      {{0, 0, 0}, 0, "not yet"},
  };
  for (const Case& c : cases) {
    space.strategies[0].kind = c.kind;
    traceClearError();
    EXPECT_FALSE(space.expandNode(c.id));
    EXPECT_EQ(std::string(traceGetError()).rfind(c.error, 0), 0u) << traceGetError();
  }
  EXPECT_EQ(space.nodes.size(), 2u);
  // No square on the page: the group search fails, and so does the design.
  MatrixImage blank = holePage(60, 60, {});
  M01Reader blankReader(blank);
  std::vector<std::vector<RefPtr<MrkCand>>> groups;
  EXPECT_FALSE(blankReader.getGroupsOfFuzzyNets(groups));
  EXPECT_TRUE(groups.empty());
  EXPECT_FALSE(blankReader.searchSpace.expandNode({0, 0}));
}

// With their switches on, the three pictures are written as BMP files of
// the page's size; netpbm reads them.
TEST(M01Reader, SwitchedPicturesAreWritten) {
  TempDir dir("m01fsq");
  const std::string saved = DiagnosticImage::directory;
  DiagnosticImage::directory = dir.path;
  {
    TraceCapture capture(
        "M01Reader.FuzzySquareRecognition.LeftEdges M01Reader.FuzzySquareRecognition.Rectangles.raw "
        "M01Reader.FuzzySquareRecognition.Rectangles.cooked");
    TRACE_SCOPE("test");
    MatrixImage page = holePage(100, 80, {{10, 10, 6, 6}, {40, 20, 5, 5}});
    M01Reader reader(page);
    ASSERT_TRUE(reader.recognizeNet(nullptr)) << traceGetError();
  }
  DiagnosticImage::directory = saved;
  for (const char* name : {"tr-left-edges", "tr-rects-raw", "tr-rects-cooked"}) {
    const std::string path = dir.path + "/" + name + ".bmp";
    const std::string cmd = "bmptopnm '" + path + "' 2>/dev/null | pnmfile 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[256] = {};
    const bool read = std::fgets(buf, sizeof buf, p) != nullptr;
    pclose(p);
    ASSERT_TRUE(read) << path;
    EXPECT_NE(std::string(buf).find("100 by 80"), std::string::npos) << buf;
  }
}

// On a rendered code with solid frames every marker hole that lies on the
// page is found as one square.
TEST(M01Reader, RecognisesTheMarkerHolesOfARenderedCode) {
  const ByteVec payload = randomBytes(120, 25);
  RenderParams p;
  p.markerSize = 5;
  p.spotSize = 3;
  p.spotGap = 0;
  RenderedCode code;
  ASSERT_TRUE(renderM01(payload, p, code));
  MatrixImage page = greyOf(code);
  TRACE_SCOPE("test");
  M01Reader reader(page);
  FuzzySquares fs;
  reader.setUpRecognition(fs);
  ASSERT_TRUE(reader.sampleFuzzySquares(fs)) << traceGetError();
  std::vector<PixRect> squares;
  fs.copyFuzzySquares(squares);
  const std::vector<PixRect> holes = markerHoles(code, p.markerSize);
  for (const PixRect& h : holes) EXPECT_TRUE(contains(squares, h)) << "hole at " << h.x0 << "," << h.y0;
  EXPECT_GE(holes.size(), 10u);
  EXPECT_TRUE(reader.recognizeNet(nullptr));
}

// Spots with gaps between them never enclose a bright area: on a sharp page
// no square exists, and the recognition fails. Blurred by ImageMagick, the
// gaps of the frames close and the marker holes are found again.
TEST(M01Reader, FramesWithSpotGapsNeedBlurToClose) {
  const ByteVec payload = randomBytes(100, 26);
  RenderParams p;
  p.markerSize = 5;
  p.spotSize = 3;
  p.spotGap = 1;
  RenderedCode code;
  ASSERT_TRUE(renderM01(payload, p, code));
  MatrixImage sharp = greyOf(code);
  TRACE_SCOPE("test");
  {
    M01Reader reader(sharp);
    EXPECT_FALSE(reader.recognizeNet(nullptr));
    EXPECT_EQ(std::string(traceGetError()).rfind("maxW=-1, maxW=-1", 0), 0u) << traceGetError();
  }
  TempDir dir("m01fsq");
  const std::vector<PixRect> holes = markerHoles(code, p.markerSize);
  ASSERT_GE(holes.size(), 10u);
  for (const char* blur : {"-blur 0x0.8", "-blur 0x1.0"}) {
    MatrixImage page;
    ASSERT_TRUE(convertPage(sharp, dir.path, "blurred", blur, page));
    M01Reader reader(page);
    FuzzySquares fs;
    reader.setUpRecognition(fs);
    ASSERT_TRUE(reader.sampleFuzzySquares(fs)) << blur << ": " << traceGetError();
    std::vector<PixRect> squares;
    fs.copyFuzzySquares(squares);
    size_t found = 0;
    for (const PixRect& h : holes) {
      bool hit = false;
      for (const PixRect& q : squares)
        hit = hit || (std::abs(q.x0 - h.x0) <= 1 && std::abs(q.y0 - h.y0) <= 1 && std::abs(q.x1 - h.x1) <= 1 &&
                      std::abs(q.y1 - h.y1) <= 1);
      found += hit;
    }
    EXPECT_GE(found * 10, holes.size() * 8) << blur << ": " << found << " of " << holes.size();
    EXPECT_TRUE(reader.recognizeNet(nullptr));
  }
}
