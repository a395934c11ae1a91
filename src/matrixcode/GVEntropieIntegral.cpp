#include "matrixcode/GVEntropieIntegral.h"

#include <algorithm>
#include <cstdlib>

#include "core/Trace.h"
#include "matrixcode/FuzzyEdgeScanner.h"

GVIntegralTable::GVIntegralTable(int r, int c, int w, int h)
    : firstRow(r), firstCol(c), nCols(std::max(w, 0)), nRows(std::max(h, 0)) {
  values.assign(static_cast<size_t>(nCols) * static_cast<size_t>(nRows), 0.0);
}

GVEntropieIntegral::GVEntropieIntegral(int firstRow, int firstCol, int nCols, int nRows, const int step[2],
                                       const int mesh[2])
    : table(firstRow, firstCol, nCols, nRows), stepSize{step[0], step[1]}, meshSize{mesh[0], mesh[1]} {}

int GVEntropieIntegral::integrateEntropie(PixelSource& image) {
  TRACE_SCOPE("GVIntegral::integrateEntropie");
  TRACE("minRow=%d, minCol=%d", table.firstRow, table.firstCol);
  if (table.nRows == 0 || table.nCols == 0) return 0;
  const int r0 = table.firstRow;
  const int c0 = table.firstCol;
  std::vector<int> below(static_cast<size_t>(table.nCols));
  std::vector<int> row(static_cast<size_t>(table.nCols));
  for (int i = 0; i < table.nRows; ++i) {
    const int r = r0 + i;
    for (int j = 0; j < table.nCols; ++j) row[static_cast<size_t>(j)] = static_cast<int>(image.GetPixelRCBL(r, c0 + j) & 0xFF);
    for (int j = 0; j < table.nCols; ++j) {
      const int c = c0 + j;
      const int g = row[static_cast<size_t>(j)];
      double v = 0;
      if (i == 0 && j == 0)
        v = g;
      else if (i == 0)
        v = table.at(r, c - 1) + std::abs(g - row[static_cast<size_t>(j - 1)]);
      else if (j == 0)
        v = table.at(r - 1, c) + std::abs(g - below[static_cast<size_t>(j)]);
      else {
        const int a = std::abs(g - below[static_cast<size_t>(j)]) + std::abs(g - row[static_cast<size_t>(j - 1)]);
        v = a + table.at(r, c - 1) + table.at(r - 1, c) - table.at(r - 1, c - 1);
      }
      table.at(r, c) = v;
    }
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
  for (int s = start;; s += (d == kUp || d == kRight) ? step : -step) {
    int r1, c1, r2, c2;
    switch (d) {
      case kUp:
        if (s + mesh - 1 > table.maxRow()) return 0;
        r1 = s, r2 = s + mesh - 1, c1 = lo, c2 = lo + extent - 1;
        break;
      case kDown:
        if (s - mesh + 1 < table.firstRow) return 0;
        r1 = s - mesh + 1, r2 = s, c1 = lo, c2 = lo + extent - 1;
        break;
      case kLeft:
        if (s - mesh + 1 < table.firstCol) return 0;
        c1 = s - mesh + 1, c2 = s, r1 = lo, r2 = lo + extent - 1;
        break;
      default:
        if (s + mesh - 1 > table.maxCol()) return 0;
        c1 = s, c2 = s + mesh - 1, r1 = lo, r2 = lo + extent - 1;
        break;
    }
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
