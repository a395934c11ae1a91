#pragma once
// Pixel-level measurements on grey pages: edge elements and the strongest
// of parallel edges, corner contrasts, the white rectangle inside a marker,
// the margin test for the upper-left corner of a code, and the decay test
// of a grey profile. Positions are (row from the bottom, column); grey
// values 0 black to 255 white.
#include <cstdint>
#include <vector>

#include "matrixcode/DMatrixCode.h"

enum EdgeType : int32_t {
  kVerBlack2White = 0,
  kHorBlack2White = 1,
  kVerWhite2Black = 2,
  kHorWhite2Black = 3,
};
const char* edgeTypeName(int edgeType) noexcept;

struct RCPoint {
  int32_t row = 0;
  int32_t column = 0;
};

int sampleEdgeElems(const RCPoint& start, int edgeType, int count, std::vector<int32_t>& contrasts, float& coverage,
                    uint8_t& found, PixelSource& image);
// nPositions parallel edges at start, start + step, ...; the first strongest wins.
int locateStrongestEdge(const RCPoint& start, const RCPoint& step, int nPositions, int edgeType, int count,
                        RCPoint& bestStart, float& bestCoverage, uint8_t& found, PixelSource& image);
// cornerType 0 upper-left, 1 lower-left, 2 upper-right, 3 lower-right.
int cornerGVDiff(int row, int col, int cornerType, int32_t& diff, PixelSource& image);

struct WhiteRectSample {
  int32_t topSum = 0, bottomSum = 0, leftSum = 0, rightSum = 0;
  int32_t llDiff = 0, lrDiff = 0, urDiff = 0, ulDiff = 0;
  uint8_t centreDefined = 0;
  float left = 0, top = 0, bottom = 0, right = 0;
};

// The white rectangle with lower-left pixel (llRow, llCol); centre as
// (row, column); weakestSide 0 left, 1 right, 2 bottom, 3 top.
int sampleWhiteRectangle(int llRow, int llCol, int width, int height, int32_t& gvDiffAvg, double& centreRow,
                         double& centreCol, float& widthOut, float& heightOut, uint8_t& centreDefined,
                         int& weakestSide, PixelSource& image, WhiteRectSample& sample);
// (x, y) of the lower-left pixel with y from the top; centre as top-origin (x, y).
int sampleWhiteRectangleXYUL(int x, int y, int width, int height, FPoint& centre, int32_t& gvDiffAvg,
                             PixelSource& image, WhiteRectSample& sample);

// Running sums of the margin test (64-bit) and its best state.
class MarginIntegrals {
 public:
  int integrals2s(PixelSource& image, int row0, int col0, int width, int height, int margin);
  // Whether (row, col) is a better upper-left code corner than the best so far.
  int ulmrgness(int row, int col, PixelSource& image, uint8_t& isBetter);

  int32_t margin = 0;
  float bestWhiteMean = 0, whiteMean = 0, bestDarkMean = 0;
  int32_t bestBrightCount = 0, brightCount = 0;
  uint8_t first = 1;

 private:
  bool rowSums(int row, int col, int64_t& s, int64_t& q) const;
  bool colSums(int row, int col, int64_t& t, int64_t& u) const;
  int row0_ = 0, col0_ = 0, width_ = 0, height_ = 0;
  std::vector<int64_t> S_, Q_, T_, U_;  // per area row / column, running from one before the start
};

struct EdgeSample {
  int32_t position = 0;
  float value = 0;
};

class FuzzyEdgeScanner {
 public:
  // Whether the profile drops before its last tailLength samples.
  int decease(int tailLength, float& ratio, float& tailMean, float& headMean, uint8_t& found, int32_t* edgePos) const;
  std::vector<EdgeSample> samples;
};
