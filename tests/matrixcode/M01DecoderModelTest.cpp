// The decoder objects: one layer of each kind per decoder, independent
// decoders, the containers kept in step, the stage pictures, payload
// extraction with and without the check, the marker bounds, the
// calibration fit, centroids and the orientation steps.
#include <gtest/gtest.h>

#include <random>

#include "core/ErrorInfo.h"
#include "core/Trace.h"
#include "matrixcode/DMatrixCode.h"
#include "matrixcode/M01PageTools.h"

using namespace m01test;

TEST(M01DecoderModel, LayersAndContainers) {
  TRACE_SCOPE("test");
  MatrixImage page = greyPage(40, 30);
  DMatrixCodeWMMX a(page);
  // One image, one layout: the layers reach the same objects.
  EXPECT_EQ(static_cast<MatrixImage*>(static_cast<MatrixCode*>(&a)), static_cast<MatrixImage*>(static_cast<DMatrixCode*>(&a)));
  EXPECT_EQ(a.getWidth(), 40);
  EXPECT_EQ(a.getHeight(), 30);
  EXPECT_EQ(a.nOrientations, 2);
  EXPECT_EQ(a.zoomFactor, 5);
  EXPECT_EQ(a.diagSwitches, 0u);
  EXPECT_TRUE(a.spotShift.defined);
  // The WMM painting and meta-info reach the decoder through the layout.
  MatrixCode& layout = a;
  a.mrkSizSpt.set(4);
  a.setNumberOfSpotRows(4);
  for (int r = 0; r < 4; ++r) a.resizeSpotRow(r, 4);
  EXPECT_EQ(layout.paintMarker(0, 0), 0);
  EXPECT_EQ(a.spotRows[0][0].kind, kSpotMarker);
  EXPECT_EQ(static_cast<MatrixCodeMetaInfo&>(a).nMetaInfoBits(), 44);
  // The three containers stay equally long.
  a.setNumberOfSpotRows(6);
  a.resizeSpotRow(5, 9);
  EXPECT_EQ(a.sptSamples.size(), 6u);
  EXPECT_EQ(a.sptCenters.size(), 6u);
  EXPECT_EQ(a.spotRows.size(), 6u);
  EXPECT_EQ(a.sptSamples[5].size(), 9u);
  EXPECT_EQ(a.sptCenters[5].size(), 9u);
  EXPECT_EQ(a.spotRows[5].size(), 9u);
  EXPECT_EQ(a.sptCenters[5][8].x, -1);
  // Clearing a row: centres not computed, cells free, samples kept.
  ASSERT_EQ(a.storeSptCenter(0, 1, FPoint{3.25, 7.5}), 0);
  a.sptSamples[0][1].gvMean = 42;
  layout.clearSpotRow(0);
  EXPECT_EQ(a.sptCenters[0][1].x, -1);
  EXPECT_EQ(a.spotRows[0][0].kind, kSpotFree);
  EXPECT_EQ(a.sptSamples[0][1].gvMean, 42);
  EXPECT_EQ(a.storeSptCenter(9, 0, FPoint{1, 1}), -1);
  // A second decoder of the same page starts afresh.
  a.diagSwitches = 0x40;
  a.rDstSpt.add(4);
  DMatrixCodeWMMX b(page);
  EXPECT_EQ(b.diagSwitches, 0u);
  EXPECT_FALSE(b.rDstSpt.defined());
  EXPECT_FALSE(b.mrkSizSpt.defined);
  EXPECT_TRUE(b.spotRows.empty());
  // The base form of the marker locator needs the marker height and
  // finds no edge pair on a blank page.
  FPoint c;
  bool suspect = true;
  int quality = 0;
  MrkMeasures m;
  EXPECT_EQ(b.DMatrixCode::locateMarker(FPoint{1, 1}, c, suspect, quality, m), -1);
  EXPECT_EQ(std::string(traceGetError()).rfind("marker height undefined", 0), 0u);
  EXPECT_FALSE(suspect);
  b.rMrkHeight.add(6);
  suspect = true;
  EXPECT_EQ(b.DMatrixCode::locateMarker(FPoint{20, 15}, c, suspect, quality, m), -1);
  EXPECT_EQ(std::string(traceGetError()).rfind("no top/bottom-Pair", 0), 0u);
  EXPECT_FALSE(suspect);
}

TEST(M01DecoderModel, StagePicturesDoNotChangeTheResult) {
  const ByteVec payload = randomBytes(80, 4);
  RenderParams p;
  p.markerSize = 5;
  p.spotSize = 2;
  p.spotGap = 1;
  RenderedCode code;
  ASSERT_TRUE(renderM01(payload, p, code));
  TRACE_SCOPE("test");
  DMatrixCodeWMMX plain(code.page);
  ByteVec out;
  ASSERT_EQ(plain.decodeWMMX(out), 0);
  EXPECT_EQ(plain.sptCntPicture.width, 0);  // no switch: no picture
  DMatrixCodeWMMX traced(code.page);
  traced.diagSwitches = kDiagSpotCenters | kDiagSpotClassification;
  traced.zoomFactor = 2;
  ByteVec out2;
  ASSERT_EQ(traced.decodeWMMX(out2), 0);
  EXPECT_EQ(out2, payload);
  EXPECT_EQ(traced.sptCntPicture.width, 2 * code.page.width);
  EXPECT_EQ(traced.sptClsPicture.height, 2 * code.page.height);
}

TEST(M01DecoderModel, PayloadExtraction) {
  const ByteVec payload = randomBytes(60, 9);
  RenderParams p;
  p.markerSize = 4;
  p.spotSize = 2;
  p.spotGap = 1;
  RenderedCode code;
  ASSERT_TRUE(renderM01(payload, p, code));
  TRACE_SCOPE("test");
  DMatrixCodeWMMX d(code.page);
  ByteVec out;
  ASSERT_EQ(d.decodeWMMX(out), 0);
  EXPECT_EQ(d.nCWBits, static_cast<int>(code.dataSpots.size()));
  EXPECT_EQ(d.nCorrectedSymbols, 0);
  // Some data spots read wrongly: corrected with the check, handed out
  // unchecked without it.
  int flipped = 0;
  SptIterator it(d, kSpotData);
  int r = 0, c = 0;
  while (it.next(r, c) && flipped < 40)
    if (++flipped % 8 == 0) d.spotRows[static_cast<size_t>(r)][static_cast<size_t>(c)].value ^= 1;
  ByteVec checked;
  ASSERT_EQ(d.extractData(true, checked), 0);
  EXPECT_EQ(checked, payload);
  EXPECT_GT(d.nCorrectedSymbols, 0);
  ByteVec unchecked;
  ASSERT_EQ(d.extractData(false, unchecked), 0);
  EXPECT_EQ(unchecked.size(), payload.size());
  EXPECT_NE(unchecked, payload);
  // Too many: refused with the tag, nothing handed out.
  SptIterator all(d, kSpotData);
  int k = 0;
  while (all.next(r, c))
    if (++k % 2 == 0) d.spotRows[static_cast<size_t>(r)][static_cast<size_t>(c)].value ^= 1;
  ByteVec refused;
  traceClearError();
  EXPECT_EQ(d.extractData(true, refused), -1);
  EXPECT_TRUE(traceHasErrorTag("MatrixTooManyBitErrors"));
  EXPECT_TRUE(refused.empty());
  // More bytes than the data spots can hold: incomplete, with its tag.
  d.nDataBytes.set(d.nDataBytes.value + 10000);
  traceClearError();
  EXPECT_EQ(d.extractData(true, refused), -1);
  EXPECT_TRUE(traceHasErrorTag("MatrixIncomplete"));
  EXPECT_TRUE(refused.empty());
}

TEST(M01DecoderModel, MarkerBoundsAndScale) {
  TRACE_SCOPE("test");
  MatrixImage page = greyPage(20, 20);
  DMatrixCodeWMM d(page);
  struct Case {
    float w, h;
    int minRect, maxRect;
  };
  for (const Case& c : {Case{7.05f, 7.05f, 7, 9}, Case{7.5f, 7.5f, 8, 9}, Case{8.95f, 8.95f, 9, 11}, Case{8.5f, 8.5f, 9, 10}}) {
    d.innerMrkW = c.w;
    d.innerMrkH = c.h;
    d.calcMrkPixRect();
    EXPECT_EQ(d.minMrkPixRect, c.minRect) << c.w;
    EXPECT_EQ(d.maxMrkPixRect, c.maxRect) << c.w;
  }
  // Calibration lattice with pitch 8 (two spot distances) from (100, 50).
  std::vector<CalSptEntry> mesh;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col)
      if (row + col > 0) mesh.push_back(CalSptEntry{row, col, 100.0 + 8 * col, 50.0 + 8 * row});
  ASSERT_EQ(d.calSpots2dstSpt(mesh), 0);
  EXPECT_NEAR(d.rDstSpt.mean(), 4.0, 1e-9);
  EXPECT_NEAR(d.calOrigin.x, 100.0, 1e-9);
  mesh.push_back(CalSptEntry{0, 0, 1, 1});
  EXPECT_EQ(d.calSpots2dstSpt(mesh), -1);
  mesh.back() = CalSptEntry{4, 1, 1, 1};
  EXPECT_EQ(d.calSpots2dstSpt(mesh), -1);
  // Marker size in spots from the measures; halfway rounds up.
  d.innerMrkW = d.innerMrkH = 10;
  d.outerMrkW = d.outerMrkH = 12;
  ASSERT_EQ(d.getMrkSizSpt(), 0);
  EXPECT_EQ(d.mrkSizSpt.value, 4);  // 11 / 4 = 2.75 -> 3, + 1
  d.innerMrkW = d.innerMrkH = 9;
  d.outerMrkW = d.outerMrkH = 9;
  ASSERT_EQ(d.getMrkSizSpt(), 0);
  EXPECT_EQ(d.mrkSizSpt.value, 3);  // 9 / 4 = 2.25 -> 2, + 1
  d.innerMrkW = d.innerMrkH = 10;
  d.outerMrkW = d.outerMrkH = 10;
  ASSERT_EQ(d.getMrkSizSpt(), 0);
  EXPECT_EQ(d.mrkSizSpt.value, 4);  // 10 / 4 = 2.5 rounds up to 3, + 1
  // Refinement needs the meta-info values.
  DMatrixCodeWMM e(page);
  EXPECT_EQ(e.reCalculateSpotSize(), -1);
  EXPECT_EQ(e.calcMrkPixRectWithMetaInfo(), -1);
  EXPECT_EQ(e.getSpotSize(), -1);
}

TEST(M01DecoderModel, CentroidAndBrightness) {
  TRACE_SCOPE("test");
  MatrixImage page = greyPage(10, 10);
  page.setPixel(3, 4, 0);
  page.setPixel(4, 4, 0);
  DMatrixCodeWMM d(page);
  FPoint c;
  ASSERT_TRUE(getCentroid(d, 0, 0, 9, 9, c));
  EXPECT_DOUBLE_EQ(c.x, 4.0);
  EXPECT_DOUBLE_EQ(c.y, 4.5);
  // All white: no weight, refused.
  EXPECT_FALSE(getCentroid(d, 6, 6, 9, 9, c));
  double sum = 0;
  getBrightness(d, 2.5, 4.0, 4.5, 5.0, sum);
  // Columns 2 (weight .5), 3 (1), 4 (.5) of row 4; row 5 weight 0.
  EXPECT_DOUBLE_EQ(sum, 0.5 * 255);
}

TEST(M01DecoderModel, OrientationSteps) {
  TRACE_SCOPE("test");
  MatrixImage page = greyPage(3, 2);
  page.setPixel(2, 0, 7);  // top-right
  DMatrixCodeWMM d(page);
  d.turnQuarter();
  EXPECT_EQ(d.width, 2);
  EXPECT_EQ(d.height, 3);
  EXPECT_EQ(d.getPixel(0, 0), 7u);  // the old top-right corner is the new top-left
  int posnr = 0;
  d.nextPosnr(posnr);
  EXPECT_EQ(posnr, 2);
  d.nextPosnr(posnr);
  EXPECT_EQ(posnr, 4);
  d.nOrientations = 4;
  posnr = 0;
  for (int expected : {1, 2, 3, 4}) {
    d.nextPosnr(posnr);
    EXPECT_EQ(posnr, expected);
  }
  // An image narrower than the window is refused.
  std::unique_ptr<SpotmatrixLocator> loc;
  EXPECT_EQ(d.newSpotmatrixLocator(LocatorParameters{50, 5, 1, 5, 3}, loc), -1);
  EXPECT_EQ(loc, nullptr);
}

// After the constructed two orientations the image stands upside down; the
// quarter steps turn it to three quarter turns (posnr 3), then to one (1).
TEST(M01DecoderModel, QuarterStepsAfterTheHalfTurn) {
  TRACE_SCOPE("test");
  MatrixImage page = greyPage(3, 2);
  page.setPixel(2, 0, 7);  // top-right
  DMatrixCodeWMM d(page);
  EXPECT_EQ(d.orientationSearch, DMatrixCode::kAllOrientations);
  int posnr = 0;
  d.nextPosnr(posnr);
  d.nextPosnr(posnr);
  ASSERT_EQ(posnr, 4);
  EXPECT_EQ(d.getPixel(0, 1), 7u);  // upside down: bottom-left
  posnr = 2;
  d.nextQuarterPosnr(posnr);
  EXPECT_EQ(posnr, 3);
  EXPECT_EQ(d.width, 2);
  EXPECT_EQ(d.getPixel(1, 2), 7u);  // turned clockwise: bottom-right
  d.nextQuarterPosnr(posnr);
  EXPECT_EQ(posnr, 1);
  EXPECT_EQ(d.width, 2);
  EXPECT_EQ(d.getPixel(0, 0), 7u);  // one counter-clockwise turn: top-left
  d.nextQuarterPosnr(posnr);
  EXPECT_EQ(posnr, 4);
  EXPECT_EQ(d.getPixel(0, 0), 7u);  // the last step does not turn
}

TEST(M01DecoderModel, EqualBandsLowestFirst) {
  TRACE_SCOPE("test");
  // Two equally busy bands (rows 50..99 and 150..199 from the bottom) on a
  // quiet page: the lower one is proposed first.
  MatrixImage page = greyPage(100, 250);
  for (int y = 0; y < 250; ++y) {
    const int row = 249 - y;
    if ((row >= 50 && row < 100) || (row >= 150 && row < 200))
      for (int x = 25; x < 75; ++x) page.setPixel(x, y, ((x + y) & 1) ? 0 : 255);
  }
  DMatrixCodeWMM d(page);
  std::unique_ptr<SpotmatrixLocator> loc;
  ASSERT_EQ(d.newSpotmatrixLocator(LocatorParameters{50, 5, 1, 5, 3}, loc), 0);
  ASSERT_EQ(loc->n, 5);
  EXPECT_EQ(loc->relEntro[1], loc->relEntro[3]);
  int row = 0, col = 0;
  uint8_t found = 0;
  ASSERT_EQ(d.nextSpotmatrixLocation(*loc, row, col, found), 0);
  EXPECT_EQ(loc->done[1], 1);
  EXPECT_EQ(loc->done[3], 0);
  // Every band is proposed at most once; then the search ends.
  for (int i = 0; i < 10 && found; ++i) ASSERT_EQ(d.nextSpotmatrixLocation(*loc, row, col, found), 0);
  EXPECT_EQ(found, 0);
}

namespace {
// A stand-in marker locator: answers each estimate moved by a fixed offset,
// suspect and with the quality the test gives for each call in turn.
class StandInLocator : public DMatrixCodeWMMX {
 public:
  explicit StandInLocator(const MatrixImage& page) : MatrixImage(page), DMatrixCodeWMM(page), DMatrixCodeWMMX(page) {}
  int locateMarker(const FPoint& estimate, FPoint& center, bool& suspect, int& quality, MrkMeasures&) override {
    calls.push_back(estimate);
    center = FPoint{estimate.x + 0.5, estimate.y};
    const size_t i = calls.size() - 1;
    suspect = i < suspects.size() ? suspects[i] : false;
    quality = i < qualities.size() ? qualities[i] : 0;
    return 0;
  }
  std::vector<FPoint> calls;
  std::vector<bool> suspects;
  std::vector<int> qualities;
};
}  // namespace

TEST(M01DecoderModel, MetaMeshRetriesWithAMarkerLocator) {
  TRACE_SCOPE("test");
  MatrixImage page = greyPage(400, 400);
  const FPoint U{50, 50};
  const double u = 4.0 * 4;  // rDstSpt 4, unit 4 spots
  auto setUp = [&](StandInLocator& d) {
    d.rDstSpt.add(4);
    d.mrkSizSpt.set(8);
    d.mrkKSUnitSpt.set(4);
    ASSERT_EQ(d.calcMetaMeshPattern(), 0);  // one mesh
  };
  // A square hole and a suspect first marker: both retries, the better
  // one kept; a retry of equal quality does not replace it.
  {
    StandInLocator d(page);
    setUp(d);
    d.suspects = {true};
    d.qualities = {5, 7, 7};
    std::vector<BilinearTransformation> meshes;
    ASSERT_EQ(d.locateMetaMeshes(U, 10, 10, meshes, 1), 0);
    ASSERT_GE(d.calls.size(), 3u);
    EXPECT_DOUBLE_EQ(d.calls[1].y, U.y + 3 * u + (10 - 1));
    EXPECT_DOUBLE_EQ(d.calls[2].y, U.y + 3 * u - (10 + 1));
    EXPECT_DOUBLE_EQ(d.metaMesh[0].y, U.y + 3 * u + 9);  // the first retry, quality 7
    EXPECT_EQ(d.calls.size(), 6u);  // then P1, P2, P3
    EXPECT_EQ(meshes.size(), 1u);
  }
  // A clearly taller hole: only the retry shifted by m - 1.
  {
    StandInLocator d(page);
    setUp(d);
    d.suspects = {true};
    std::vector<BilinearTransformation> meshes;
    ASSERT_EQ(d.locateMetaMeshes(U, 8, 12, meshes, 1), 0);
    EXPECT_EQ(d.calls.size(), 5u);
    EXPECT_DOUBLE_EQ(d.calls[1].y, U.y + 3 * u + (10 - 1));
  }
  // Without improvement the predictions stand and no locator is asked.
  {
    StandInLocator d(page);
    setUp(d);
    std::vector<BilinearTransformation> meshes;
    ASSERT_EQ(d.locateMetaMeshes(U, 0, 0, meshes, 0), 0);
    EXPECT_TRUE(d.calls.empty());
    EXPECT_DOUBLE_EQ(d.metaMesh[0].x, U.x + u);
    EXPECT_DOUBLE_EQ(d.metaMesh[1].y, U.y + 6 * u);
  }
}

// The pixel interface: its own access answers white and records the failed
// access; the page image answers with its pixels. A rectangle without
// darkness leaves a centroid error record, not an error text.
TEST(M01DecoderModel, PixelGraphicAndCentroidErrorRecord) {
  TRACE_SCOPE("test");
  struct NoPixels : PixelGraphic {
    ImageSize getSize() const noexcept override { return ImageSize{}; }
  } none;
  EXPECT_EQ(none.accessFailed, 0);
  EXPECT_EQ(none.getPixel(0, 0), 255u);
  EXPECT_EQ(none.accessFailed, 1);
  MatrixImage page = greyPage(10, 10);
  page.setPixel(3, 4, 0);
  PixelGraphic& graphic = page;
  EXPECT_EQ(graphic.getPixel(3, 4), 0u);
  EXPECT_EQ(graphic.getSize(), (ImageSize{10, 10}));
  EXPECT_EQ(graphic.accessFailed, 0);

  DMatrixCodeWMM d(page);
  FPoint c;
  traceClearErrorInfo();
  ASSERT_FALSE(getCentroid(d, 6, 5, 9, 8, c));
  const auto* error = ErrorManager::find<PixelGraphic::Centroid::Error>();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->notEmpty, 1);
  EXPECT_EQ(error->left, 6);
  EXPECT_EQ(error->top, 5);
  EXPECT_EQ(error->right, 9);
  EXPECT_EQ(error->bottom, 8);
  EXPECT_STREQ(traceGetError(), "");
  EXPECT_EQ(error->describe().toString(), "no darkness in (6,5)-(9,8)");
  // An empty rectangle: the record says so.
  ASSERT_FALSE(getCentroid(d, 5, 5, 4, 4, c));
  error = ErrorManager::find<PixelGraphic::Centroid::Error>();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->notEmpty, 0);
  EXPECT_EQ(error->left, 5);
  traceClearErrorInfo();
}
