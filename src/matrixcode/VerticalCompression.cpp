// Vertically squashed prints: in a marker row where most markers are wider
// than high, the spots between each such marker and its upper-left
// neighbours are placed again from a mapping tied to the marker's measured
// top edge instead of its centre.
#include <cmath>

#include "core/Trace.h"
#include "matrixcode/DMatrixCode.h"

// Stops at the first row that fails, and spot centres already stored for earlier markers are not
// taken back. No qualifying row counts as success.
bool DMatrixCodeWMM::adjustForVerticalCompression() {
  TRACE_SCOPE("adjustForVerticalCompression");
  std::vector<std::vector<MrkNode*>> lines;
  TRACE_LINE();
  if (!sampleCompressedMarkerLines(lines)) return false;
  for (const auto& line : lines) {
    TRACE_LINE();
    if (!adjustCompressedMarkerLine(line)) return false;
  }
  return true;
}

// Fills lines with borrowed pointers to markers that nodes owns, so they hold only as long as
// those nodes do. A marker that was not measured counts against its row like an uncompressed one.
bool DMatrixCodeWMM::sampleCompressedMarkerLines(std::vector<std::vector<MrkNode*>>& lines) {
  TRACE_SCOPE("sampleCompressedMarkerLines");
  const int nRows = mtxHghMrk.defined ? std::max(mtxHghMrk.value, 0) : 0;
  lines.assign(static_cast<size_t>(nRows), {});
  std::vector<int> compressed(static_cast<size_t>(nRows), 0);
  std::vector<int> uncompressed(static_cast<size_t>(nRows), 0);
  for (const auto& owned : nodes) {
    const MrkNode& node = *owned;
    // Nodes outside the grid must be dropped before their row is used as an index below.
    if (node.col < 0 || !mtxWidMrk.defined || node.col >= mtxWidMrk.value || node.row < 0 || node.row >= nRows) continue;
    const auto r = static_cast<size_t>(node.row);
    if (node.measures.measured && node.measures.compressed) {
      TRACE("Compressed marker, row=%d, col=%d/%f", node.row, node.col, node.center.x);
      ++compressed[r];
      auto& line = lines[r];
      // Keeps each line in ascending column order, whatever the order of nodes.
      auto at = line.begin();
      while (at != line.end() && (*at)->col <= node.col) ++at;
      line.insert(at, owned.get());
    } else {
      TRACE("Uncompressed/Undetermined marker, row=%d, col=%d/%f", node.row, node.col, node.center.x);
      ++uncompressed[r];
    }
  }
  // Runs from the last row down so that an erase shifts only rows already judged. Afterwards an
  // index into lines is no longer a marker row.
  for (int r = nRows - 1; r >= 0; --r) {
    const auto i = static_cast<size_t>(r);
    TRACE("row %d, compressed=%d, uncompressed=%d", r, compressed[i], uncompressed[i]);
    // A tie keeps the row, and so does 0 against 0: a row without markers stays as an empty line,
    // which the adjustment passes over.
    if (compressed[i] < uncompressed[i]) lines.erase(lines.begin() + r);
  }
  TRACE("nr of compressed lines=%d", static_cast<int>(lines.size()));
  return true;
}

// Works in spot coordinates, where marker (col, row) has its centre at s * col + (s - 1) / 2 and
// likewise for rows. Each marker gets its own mapping from four tie points.
bool DMatrixCodeWMM::adjustCompressedMarkerLine(const std::vector<MrkNode*>& line) {
  TRACE_SCOPE("adjustCompressedMarkerLine");
  if (!spotSize.defined) return TRACE_ERROR("spotSize undefined"), false;
  if (!dstSpt.defined) return TRACE_ERROR("dstSpt undefined"), false;
  if (!mrkSizSpt.defined) return TRACE_ERROR("mrkSizSpt undefined"), false;
  if (dstSpt.value <= 0) return TRACE_ERROR("dstSpt=%d", dstSpt.value), false;
  const double s = mrkSizSpt.value;
  // A spot's share of the pitch: dstSpt is the pitch (spot size plus gap).
  const double bit = static_cast<double>(spotSize.value) / dstSpt.value;
  const double edg2edg = s - 1 + bit;
  const double edg2cnt = 2 * s + edg2edg / 2 + 1;
  const double edg2edgI = edg2edg - 2 * bit;
  const double edg2cnt2 = edg2edg / 2 + s + 1;
  TRACE("bit=%f, edg2edg=%f, edg2cnt=%f, edg2edgI=%f, edg2cnt2=%f", bit, edg2edg, edg2cnt, edg2edgI, edg2cnt2);
  BilinearTransformation transformation;
  for (MrkNode* e : line) {
    // The neighbours used lie up to four columns left and three rows up, so nearer the border they
    // would fall off the grid.
    if (e == nullptr || e->col < 4 || e->row < 3) continue;
    TRACE("oberes Trapez fuer (%d,%d)", e->col, e->row);
    const MrkNode* u = e->ul;
    const MrkNode* v = u != nullptr ? u->ll : nullptr;
    if (v == nullptr) return TRACE_ERROR("no ul/ll neighbours of marker (%d,%d)", e->col, e->row), false;
    // Without its measured right edge the fourth tie point is unknown.
    if (!v->measures.measured) {
      TRACE("(%d,%d) not measured, (%d,%d) left as it is", v->col, v->row, e->col, e->row);
      continue;
    }
    // With s = 6, bit = 0.75 and marker (4,3), s0 is (26.5, 18.375). Then s1 is (20.5, 2.5) and s2
    // (2.5, 8.5), the centres of markers (3,0) and (0,1), and s3 is (4.625, 18.375).
    const FPoint s0{s * e->col + (s - 1) / 2, s * e->row + bit / 2};
    const FPoint s1{s0.x - s, s0.y - edg2cnt};
    const FPoint s2{s1.x - 3 * s, s1.y + s};
    const FPoint s3{s2.x + edg2edgI / 2, s0.y};
    const FPoint p0{(e->measures.left + e->measures.right) / 2.0, e->measures.top};
    const FPoint p1 = u->center;
    const FPoint p2 = v->center;
    const FPoint p3{v->measures.right, e->measures.top};
    // The transformation is shared by the whole line, so the previous marker's points must go
    // first.
    transformation.clearTiePoints();
    transformation.addTiePoint(s0.x, s0.y, p0.x, p0.y);
    transformation.addTiePoint(s1.x, s1.y, p1.x, p1.y);
    transformation.addTiePoint(s2.x, s2.y, p2.x, p2.y);
    transformation.addTiePoint(s3.x, s3.y, p3.x, p3.y);
    TRACE_LINE();
    if (transformation.lsqEstimate() != 0) return false;
    TRACE("s0(%f,%f), s1(%f,%f), s2(%f,%f), s3(%f,%f)", s0.x, s0.y, s1.x, s1.y, s2.x, s2.y, s3.x, s3.y);
    TRACE("p0(%f,%f), p1(%f,%f), p2(%f,%f), p3(%f,%f)", p0.x, p0.y, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
    const int top = static_cast<int>(s1.y);
    const int bottom = static_cast<int>(s0.y);
    const int left = static_cast<int>(s2.x);
    const int right = static_cast<int>(s0.x);
    TRACE("top=%d, bottom=%d, left=%d, right=%d", top, bottom, left, right);
    // In the example above this covers rows 2 to 18 and columns 2 to 26. Rectangles of
    // neighbouring markers overlap, and there the marker further right stores last.
    for (int row = top; row <= bottom; ++row)
      for (int col = left; col <= right; ++col) {
        FPoint p;
        transformation.transform(col, row, p.x, p.y);
        TRACE_LINE();
        if (storeSptCenter(row, col, p) != 0) return false;
      }
  }
  return true;
}
