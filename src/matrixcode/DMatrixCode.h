#pragma once
// The decoder objects of the M01 reader: the page image, the code layout,
// the meta-info, a grey-value view of the image, the decoding state, the
// marker measurement and the fuzzy (DMatrixCodeWMM) or exact
// (DMatrixCodeWMMX) decoder, joined by virtual inheritance so that every
// layer exists once per decoder. One object per try; nothing is carried
// from one try to the next.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/ProgressInfo.h"
#include "core/RefCounted.h"
#include "matrixcode/GreyMean.h"
#include "matrixcode/Geometry.h"
#include "matrixcode/M01Layout.h"
#include "matrixcode/NumericsMatrix.h"
#include "matrixcode/ZoomedImage.h"

// Count, sum, sum of squares, minimum and maximum; the mean of an empty one
// is undefined.
struct RunningStat {
  int32_t count = 0;
  double sum = 0;
  double sumSq = 0;
  double min = 0;
  double max = 0;
  void add(double x) noexcept {
    if (count == 0 || x < min) min = x;
    if (count == 0 || x > max) max = x;
    ++count;
    sum += x;
    sumSq += x * x;
  }
  void clear() noexcept { *this = RunningStat(); }
  bool defined() const noexcept { return count > 0; }
  double mean() const noexcept { return count > 0 ? sum / count : 0.0; }
};

// The grey values of the decoder's image by (row from the bottom, column).
class PixelSource {
 public:
  virtual ~PixelSource() = default;
  virtual uint32_t GetPixelRCBL(int32_t row, int32_t column) = 0;
  virtual int32_t getWidth() = 0;
  virtual int32_t getHeight() = 0;
  virtual void setOutOfRangeMode(int32_t mode) = 0;
  // The 8-bit page whose pixels GetPixelRCBL answers, to be read in place
  // inside it; none for other sources.
  virtual const MatrixImage* greyPage() { return nullptr; }
};

// One cell of the spot-centre grid; x = -1 while not computed.
struct SptCenter {
  int32_t x = -1;
  int32_t y = 0;
  int32_t cntIdx = 0;
  int32_t extra = 0;
  double rx = 0;
  double ry = 0;
};

// What a marker locator measured (top-origin pixel edges of the hole).
struct MrkMeasures {
  float left = 0, right = 0, bottom = 0, top = 0;
  uint8_t measured = 0;
  uint8_t compressed = 0;
};

// One node of the located marker net: marker coordinates (col, row), the
// centre on the page (top origin) and the four diagonal neighbours. Nodes
// are owned by the decoder's node list.
struct MrkNode {
  int32_t col = 0;
  int32_t row = 0;
  FPoint center{0, 0};
  uint8_t unlocated = 1;
  MrkMeasures measures;
  MrkNode* ll = nullptr;
  MrkNode* ur = nullptr;
  MrkNode* lr = nullptr;
  MrkNode* ul = nullptr;
  uint8_t suspect = 0;
};

// Diagnostic switch bits of the stage pictures.
enum DiagnosticSwitch : uint32_t {
  kDiagMarker = 0x10,
  kDiagSpotCenters = 0x20,
  kDiagSpotClassification = 0x40,
  kDiagMarginMeshes = 0x80,
  kDiagMarkerMesh = 0x100,
};


class GVEntropieIntegral;

// meshW, the coarse and fine step sizes and the coarse and fine mesh sizes.
struct LocatorParameters {
  int32_t meshW;
  int32_t coarseStep, fineStep;
  int32_t coarseMesh, fineMesh;
};

// Candidate corners of a code on one orientation of the page, strongest
// band first; every band is proposed at most once.
class SpotmatrixLocator : public RefCounted {
 public:
  SpotmatrixLocator();
  ~SpotmatrixLocator() override;
  LocatorParameters parameters{};
  std::unique_ptr<GVEntropieIntegral> bandIntegral;
  std::vector<double> relEntro;
  std::vector<uint8_t> done;
  int32_t n = 0;
  int32_t left = 0;
};

class DMatrixCode : public virtual MatrixCodeMetaInfo, public virtual PixelSource {
 public:
  DMatrixCode() = default;
  ~DMatrixCode() override;

  // PixelSource over the image.
  uint32_t GetPixelRCBL(int32_t row, int32_t column) override { return MatrixImage::GetPixelRCBL(row, column); }
  int32_t getWidth() override { return width; }
  int32_t getHeight() override { return height; }
  void setOutOfRangeMode(int32_t mode) noexcept override { MatrixImage::setOutOfRangeMode(mode); }
  const MatrixImage* greyPage() override { return bpp == 8 ? static_cast<const MatrixImage*>(this) : nullptr; }

  // The base form searches the marker by its edge runs.
  virtual int locateMarker(const FPoint& estimate, FPoint& center, bool& suspect, int& quality, MrkMeasures& measures);
  virtual int storeSptCenter(int row, int column, const FPoint& point);
  virtual void setNumberOfCenterRows(int n);
  virtual void resizeCenterRow(int row, int n);
  void clearSpotRow(int row) override;
  // Whether data spot (row, column), read white, shows ink anywhere in its
  // area: a spot half under a white bar is visible, not unknown. The fuzzy
  // decoder has no such test.
  virtual bool spotShowsInk(int row, int column);

  // ---- payload extraction and statistics ----
  int extractData(bool correct, ByteVec& payload);
  int compareData(const ByteVec& payload);
  int errorCorrectionStatistics();
  std::string diagnosticFilePath(const char* fileName) const;

  // ---- meta meshes and meta-info ----
  int locateMetaMeshes(const FPoint& ulMrkCenter, float innerMrkW, float innerMrkH,
                       std::vector<BilinearTransformation>& meshes, int improve);
  int calcMetaSpotCnt(std::vector<BilinearTransformation>& meshes, CoordinateSystem2D& spotToMesh);
  int calcMetaSpotCntSptKS(std::vector<BilinearTransformation>& meshes, CoordinateSystem2D& spotToMesh);
  // The form for layouts with shifted spot rows: spots by their pixel place
  // in the layout, all through mesh 0.
  int calcMetaSpotCntVPixKS(std::vector<BilinearTransformation>& meshes);
  int resetMarginSpots(const CoordinateSystem2D& spotToMesh);
  int extractMetaInfo(int correct);
  int metaMeshIndex(double s, double t) const;

  // ---- exact marker-pattern locator ----
  bool locateXMatrix(int& row, int& column);
  template <bool kSeek>
  bool scanXMatrix(int& x, int& y);
  // With seekPartial, the scan also notes the first position before the
  // found one whose marker frame is whole and confirmed by one of its two
  // neighbours only (a bar or a patch over the other), as (row from the
  // bottom, column); -1 for none.
  bool seekPartial = false;
  int partialRow = -1;
  int partialColumn = -1;

  // ---- stage diagnostics set-up ----
  int initTraceMrkScan();
  int initTraceSptCnt();
  int initTraceSptCls();
  int initTraceMrgMsh();
  int initTraceMrkMsh();

  // ---- location by entropy and orientation ----
  int newSpotmatrixLocator(const LocatorParameters& parameters, std::unique_ptr<SpotmatrixLocator>& locator);
  int nextSpotmatrixLocation(SpotmatrixLocator& locator, int& upperLeftRow, int& upperLeftColumn, uint8_t& found);
  void nextPosnr(int& posnr);
  // After the constructed orientations: from the half turn (posnr 2) to
  // three quarter turns (3), then to one (1), then done (4).
  void nextQuarterPosnr(int& posnr);
  void turnQuarter();
  // Two quarter turns, in place where the rows allow.
  void turnHalf();
  // Back to the orientation the image was given in.
  void turnToGiven();
  // Quarter turns made since then, modulo 4.
  int32_t quarterTurns = 0;
  // Cells of the candidates' horizontal and corner tables, kept from one
  // candidate to the next (and from one locator to the next).
  std::vector<double> locatorCells[2];

  // ---- marker net and marker centres ----
  int buildMarkerNet();
  int locateMarkerCenters();
  int locateNeighbours(MrkNode& node);
  // True when the node exists and lies inside the matrix.
  bool inMatrix(const MrkNode* node) const noexcept;
  // The lr step at a node, and the retry steps k = 1..8.
  FPoint toLRMrk(const MrkNode& node);
  FPoint lrRetryStep(int k) const;
  FPoint llRetryStep(int k) const;
  FPoint urRetryStep(int k) const;
  int calcMrkRadiusPix();

  // ---- base marker locator by edges ----
  // One horizontal edge run: strengths left to right, the column just left
  // of the run, its row and the sum of the strengths.
  struct EdgeCandidate {
    std::vector<int32_t> values;
    int32_t x = 0;
    int32_t y = 0;
    int64_t sum = 0;
  };
  struct EdgeCandidatePair {
    size_t top = 0;
    size_t bottom = 0;
  };
  // A pixel's blackness (0 white, 1 black) and its centre's offset from a point.
  struct SpreadSample {
    double blackness = 0;
    double dx = 0;
    double dy = 0;
  };
  // Of two candidates on adjacent rows the one with the smaller sum goes
  // (the earlier on equal sums); one pass in list order.
  static void thinEdgeCandidates(std::vector<EdgeCandidate>& list);
  // (top, bottom) with siz - 1 <= bottom.y - top.y - 1 <= siz + 2 and columns
  // at most one apart; both lists run away from the estimate.
  static void pairEdgeCandidates(const std::vector<EdgeCandidate>& tops, const std::vector<EdgeCandidate>& bottoms,
                                 int siz, std::vector<EdgeCandidatePair>& pairs);
  static int selectWinner(const std::vector<EdgeCandidatePair>& pairs, const std::vector<EdgeCandidate>& bottoms,
                          const std::vector<EdgeCandidate>& tops, size_t& winner);
  struct LocalMinimum {
    int32_t x = 0;
    int32_t y = 0;
    int32_t value = 0;
  };
  // Of two equal minima within one column and one row of each other the one
  // with the smaller 3 x 3 grey sum goes (the later on equal sums), pair by
  // pair in list order until no such pair is left; positions are distinct.
  void removeTwinMinima(std::vector<LocalMinimum>& minima);
  // Two points above, three below, interleaved in x; sorts the points.
  static int qMatch21Pat(std::vector<FPoint>& points);
  // Fits the five sorted points; adds the step to rDstSpt.
  int lsqMatch21Pat(const std::vector<FPoint>& points, FPoint& origin, double& step, FPoint& center);
  // Diagonal neighbours, side neighbours and the pixel itself of point.
  int sampleSE(std::vector<SpreadSample> (&samples)[3], const FPoint& point);
  // Height in rows of a marker hole, between its top and bottom edge runs
  // (the marker height siz of the edge search); whoever measures holes adds
  // to it, e.g. the inner height of the upper-left marker.
  RunningStat rMrkHeight;
  // Spread samples of the located markers' pattern points.
  std::vector<SpreadSample> seSamples[3];

  int32_t nOrientations = 2;
  // Which orientations the fuzzy search tries: the constructed ones and
  // then the quarter turns when those found no code, the constructed ones
  // only, or the quarter turns only.
  enum OrientationSearch : int32_t { kAllOrientations = 0, kConstructedOnly = 1, kQuarterTurnsOnly = 2 };
  int32_t orientationSearch = kAllOrientations;
  // How far the best candidate of the search came (a CandidateStage): tried,
  // its upper-left marker found, the marker's outer frame measured.
  enum CandidateStage : int32_t { kNoCandidate = 0, kLocated = 1, kUpperLeftMarker = 2, kMarkerFrame = 3 };
  int32_t bestStage = kNoCandidate;
  // The upper-left marker centre of the first candidate that came as far as
  // bestStage, on the page as delivered (top-left origin); -1 without one.
  double bestX = -1;
  double bestY = -1;
  int32_t searchPosnr = 0;  // the orientation being searched
  uint32_t diagSwitches = 0;
  int32_t zoomFactor = 5;
  std::string diagDir;

  RunningStat rDstSpt;
  RunningStat rSpotSize;
  RunningStat rMrkStepA;
  RunningStat rMrkStepB;
  RunningStat rMrkQual;
  float mrkRadiusPix = 0;

  // The marker net: root, every node in creation order, and the border lists.
  MrkNode* root = nullptr;
  std::vector<std::unique_ptr<MrkNode>> nodes;
  std::vector<MrkNode*> topNodes, bottomNodes, leftNodes, rightNodes;

  std::vector<std::vector<SptCenter>> sptCenters;
  FPoint metaMesh[4];
  std::vector<BilinearTransformation> metaMeshList;
  DefinedFloat mrkSizPix;  // marker size in layout pixels (layouts with shifted rows)

  int32_t nCWBits = 0;
  int32_t nBitErrors = 0;
  int32_t nDataBits = 0;
  int32_t nCorrectedSymbols = 0;

  uint8_t mrkConnected = 0;

  // The stage pictures, prepared only when their switch is on.
  ZoomedImage mrkScanPicture, sptCntPicture, sptClsPicture, mrgMshPicture, mrkMshPicture;
  std::unique_ptr<MatrixImage> markerCopy;  // the marker picture's page

 private:
  int preparePicture(uint32_t bit, ZoomedImage& picture, const char* name, bool traceTopLeft);
};

// Splits a spot centre into its pixel and the position inside it in
// sixteenths of a pixel (high four bits horizontal, low four vertical).
void splitSptCent(const FPoint& centre, int& pixelX, int& pixelY, int& cntIdx);

// The upper-left marker, the spot geometry and the calibration spots.
struct CalSptEntry {
  int32_t row = 0;
  int32_t col = 0;
  double x = 0;
  double y = 0;
};

class DMatrixCodeMarker : public virtual DMatrixCode {
 public:
  int getUpperLeftMarkerXYUL(double x, double y, FPoint& center, float& innerW, float& innerH, int& markerSize);
  int getUpperLeftMarkerRCBL(int row, int column, FPoint& centerRC, float& innerW, float& innerH, int& markerSize);
  int outerMeasureOfULMrkXYUL(double x, double y, float innerSize, float& outerW, float& outerH);
  int outerMeasureOfULMrkRCBL(double row, double column, float innerSize, float& outerW, float& outerH);
  int calSpots2dstSpt(const std::vector<CalSptEntry>& calSptMesh);
  int getMrkSizSpt();
  int calcMrkPixRect();
  int calcMrkPixRectWithMetaInfo();
  int reCalculateSpotSize();

  // ---- marker location and radius ----
  // The white hole near an estimate, measured and refined (top-origin pixels).
  int locateMarker(const FPoint& estimate, FPoint& center, bool& suspect, int& quality, MrkMeasures& measures) override;
  // Grows a rectangle from start towards the brightest neighbouring line;
  // the rectangle is given by its lower-left pixel, width and height.
  int narrowWhiteMarkerXYUL(const FPoint& start, FPoint& center, int& llX, int& llY, int& w, int& h);
  int narrowWhiteMarkerRCBL(double row, double column, double& centerRow, double& centerColumn, int& llRow,
                            int& llColumn, int& w, int& h);

  FPoint ulMrkCenter;
  int32_t markerSize = 0;
  float innerMrkW = 0, innerMrkH = 0;
  float outerMrkW = 0, outerMrkH = 0;
  int32_t minMrkPixRect = 0, maxMrkPixRect = 0;
  FPoint calOrigin;
};

// Per spot: the grey mean at its centre, the centre's position inside its
// pixel in hundredths, and the number of black 4-neighbours.
struct SptSample {
  int32_t gvMean = 0;
  int32_t subRow = 0;
  int32_t subCol = 0;
  uint8_t nBlackNeighbours = 0;
};

class DMatrixCodeWMM : public virtual MatrixImage,
                       public virtual MatrixCode,
                       public virtual MatrixCodeMetaInfo,
                       public virtual PixelSource,
                       public virtual DMatrixCode,
                       public virtual DMatrixCodeMarker,
                       public virtual MatrixCodeWMM {
 public:
  explicit DMatrixCodeWMM(const MatrixImage& page);
  ~DMatrixCodeWMM() override = default;
  using DMatrixCode::GetPixelRCBL;
  using DMatrixCode::setOutOfRangeMode;

  void setNumberOfSpotRows(int n) override;
  void resizeSpotRow(int row, int n) override;

  int getSpotSize();
  // Grid search: true on success.
  bool getCalibrationSpots(const FPoint& ulCentre, std::vector<CalSptEntry>& calSptMesh);
  // Isolated-spot search: 0, or -1 when the candidate scan fails.
  int getCalibrationSpots(const FPoint& ulCentre, double spotSize, std::vector<CalSptEntry>& calSptMesh);
  int scanIsolatedSpots(int ox, int oy, int w, int h, std::vector<FPoint>& centres);
  bool extractHeader(const ByteVec& payload, ByteVec& header);

  // ---- fuzzy search and decoding loop ----
  int decode(ByteVec& payload, int& posnr, ProgressInfo* progress);
  int uptoMetaInfo(double x, double y);
  int decodeDataMeshes(ByteVec& payload, ProgressInfo* progress);
  bool getMatrixArea(PixRect& area);
  bool sampleSpotMeshConst(float& spotPitch);

  // ---- spot centres from the marker net ----
  int calculateSpotCentersWMM();
  // Splits the centre into hundredths for the samples and stores it.
  int storeSptCenter(int row, int column, const FPoint& point) override;
  using MatrixCodeMetaInfo::spotMatrix2metaMesh;
  // Spot to mesh coordinates of the marker mesh whose left corner is (col, row).
  int spotMatrix2metaMesh(int col, int row, CoordinateSystem2D& system);
  // Flood fill of one inner mesh from spot (row, col).
  int calcMeshSpotCenters(int row, int col, const CoordinateSystem2D& system,
                          const BilinearTransformation& transformation);
  // Corners left, bottom, right, top of a border mesh.
  int calcMesh2Img(MrkNode* const corners[4], const CoordinateSystem2D& system, BilinearTransformation& transformation);
  int calcMrgMeshSpotCenters(MrkNode* const corners[4], const CoordinateSystem2D& system,
                             const BilinearTransformation& transformation);
  // The bottom border list around marker column k.
  void bottomRowLookup(int k, MrkNode*& prev, MrkNode*& exact, MrkNode*& next) const;
  // The point under the bottom-row markers on the vertical through a corner
  // and its mesh coordinates; found false without markers on both sides.
  int bottomRowPoint(const MrkNode& vertical, const CoordinateSystem2D& system, double& u, double& v, FPoint& page,
                     bool& found);

  // ---- vertical compression correction ----
  bool adjustForVerticalCompression();
  bool sampleCompressedMarkerLines(std::vector<std::vector<MrkNode*>>& lines);
  bool adjustCompressedMarkerLine(const std::vector<MrkNode*>& line);

  // ---- spot classification ----
  int classifyMetaSpotsWMM(int calibrationMode);
  int preClassifyMetaSpotsWMM();
  int reClassifyMetaSpotsWMM(int calibrationMode);
  int classifySpotsWMM();
  int preClassifySpotsWMM();
  int preClassifySpotsWMM(SptIterator& iterator);
  int reClassifySpotsWMM();
  int reClassifySpotsWMM(SptIterator& iterator);
  int reClassifySpotsWMM(SptIterator& iterator, int pass, int& nChanged);
  int countBlackNeighbours(int row, int col, int& count);
  int updateNeighbourCounts(int row, int col, int newValue);

  int32_t own[4] = {0, 0, 0, 0};
  // A spot's grey is the mean over its area, not the sample at its centre:
  // the second classification when the first gave more errors than
  // Reed-Solomon corrects. A binary page has no grey at a centre to
  // threshold, and JPEG blocks and noise disturb a centre more than an area.
  bool spotAreaMeans = false;
  // The last classification, when both others gave more errors than
  // Reed-Solomon corrects: each data spot by the pixel that holds its centre
  // on a lattice fitted to all spot centres, against a model of how ink
  // blurs into that pixel from the spots around it.
  // from: the page this one was resampled from, whose pixels are read
  // instead (nullptr: this page's own).
  struct ScaledFrom;
  int classifySpotsOnLattice(const ScaledFrom* from = nullptr);
  // A page resampled from another (a fine pitch scaled to the nominal one,
  // a region turned upright or resampled at 90 %): each pixel there is a
  // bilinear sample, a spot's centre a blend of its pixel and its
  // neighbours' on the page it came from, where a gap of under a pixel
  // falls between pixel centres (moiré, a print rasterised at under half
  // its resolution). Those pixels, rows from the top, and where a point of
  // this page, as given (before any turn), lies on them:
  // x' = m[0] + m[1] x + m[2] y, y' = m[3] + m[4] x + m[5] y, in pixel
  // edges on both.
  struct ScaledFrom {
    int32_t width = 0;
    int32_t height = 0;
    const uint8_t* values = nullptr;
    double m[6] = {0, 1, 0, 0, 0, 1};
  };
  // When set, the last classification is tried once more on those pixels.
  const ScaledFrom* scaledFrom = nullptr;
  std::vector<std::vector<SptSample>> sptSamples;
  std::vector<SpotRegion> regions;
};

class DMatrixCodeWMMX : public virtual MatrixImage,
                        public virtual MatrixCode,
                        public virtual MatrixCodeMetaInfo,
                        public virtual PixelSource,
                        public virtual DMatrixCode,
                        public virtual DMatrixCodeMarker,
                        public virtual MatrixCodeWMM,
                        public virtual DMatrixCodeWMM {
 public:
  explicit DMatrixCodeWMMX(const MatrixImage& page);
  using DMatrixCode::GetPixelRCBL;
  using DMatrixCode::setOutOfRangeMode;

  // With seekPartial set, reads from the partly confirmed marker before the
  // scan's first one (and fails without one).
  int decodeWMMX(ByteVec& payload);
  int getExactMarkerGeometry(int r0, int c0, FPoint& ulCentreRC);
  bool determineGapBetweenSpots(int ri, int ci, int spotSize, int& gap);
  int testExactMarkerGeometry(int r0, int c0, int& isValid);
  int classifyMetaSpotsWMMX();
  int classifySpotsWMMX(SptIterator& iterator);
  int classifySpotsWMMX(int x0, int y0);
  bool spotShowsInk(int row, int column) override;
  // The page position of data spot (0, 0), from classifySpotsWMMX.
  int64_t dataX0 = 0;
  int64_t dataY0 = 0;
};

// Grey-page helpers of the calibration search (top-origin pixels).
bool getBrightness(PixelSource& image, double x0, double y0, double x1, double y1, double& sum);
bool evalTarget(PixelSource& image, const FPoint& ul, double spotSize, double dist, double& res);
// Centre of darkness of pixels left..right, top..bottom; false (with an
// error) when the weights add up to 0.
bool getCentroid(PixelSource& image, int left, int top, int right, int bottom, FPoint& centre);
