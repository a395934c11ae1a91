// Spot centres of the fuzzy decoder from the located marker net: every
// mesh of four markers is fitted by a bilinear transformation and fills the
// centres of the spots it covers; inner meshes first by a flood from one
// spot, border meshes afterwards for the data spots still open.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/Trace.h"
#include "matrixcode/DMatrixCode.h"

namespace {

// A spot belongs to a mesh within this margin of its mesh coordinates.
constexpr float kMeshTolerance = 0.001f;

// A virtual node has marker coordinates outside the matrix, for instance row 8 of a matrix 8
// markers high, and a null node counts as outside too. Both passes of the stage sort their meshes
// by this test.
bool insideMatrix(const DMatrixCode& d, const MrkNode* node) {
  return node != nullptr && node->col >= 0 && node->col < d.mtxWidMrk.value && node->row >= 0 &&
         node->row < d.mtxHghMrk.value;
}

// left, bottom, right, top of the mesh whose left corner is node, or false.
bool meshOf(MrkNode& node, MrkNode* corners[4]) {
  // The right corner is reached through the bottom one (lr, then ur). A node lacking one of these
  // links is the left corner of no mesh, which is a normal case and not an error.
  if (node.lr == nullptr || node.lr->ur == nullptr || node.ur == nullptr) return false;
  corners[0] = &node;
  corners[1] = node.lr;
  corners[2] = node.lr->ur;
  corners[3] = node.ur;
  return true;
}

const char* meshText(MrkNode* const corners[4], char* buffer, size_t size) {
  std::snprintf(buffer, size, "[(%d,%d),(%d,%d),(%d,%d),(%d,%d)]", corners[0]->col, corners[0]->row, corners[1]->col,
                corners[1]->row, corners[2]->col, corners[2]->row, corners[3]->col, corners[3]->row);
  return buffer;
}

// Rows may differ in length, so the column is tested against its own row. The signs are tested
// first because a negative index cast to size_t would turn into a huge one.
bool onGrid(const std::vector<std::vector<SptCenter>>& grid, int row, int col) {
  return row >= 0 && col >= 0 && static_cast<size_t>(row) < grid.size() &&
         static_cast<size_t>(col) < grid[static_cast<size_t>(row)].size();
}

}  // namespace

// ---- storing a centre ---------------------------------------------------------

int DMatrixCodeWMM::storeSptCenter(int row, int column, const FPoint& point) {
  TRACE_SCOPE("DMatrixCodeWMM::storeSptCenter");
  // Non-finite or huge points cannot become pixel indexes either.
  constexpr double kLimit = 2147483647.0;
  // The negated comparisons also reject NaN, for which every comparison is false. The upper limit
  // keeps the casts to int32_t below defined.
  if (!(point.x >= 0) || !(point.y >= 0) || point.x >= kLimit || point.y >= kLimit) return TRACE_ERROR("out-of-range");
  // Both tables are written, so the spot must exist in both; the test comes before the first
  // write, and a rejected spot leaves neither changed.
  if (!onGrid(sptCenters, row, column) || static_cast<size_t>(row) >= sptSamples.size() ||
      static_cast<size_t>(column) >= sptSamples[static_cast<size_t>(row)].size())
    return TRACE_ERROR("spot centre (%d,%d) outside the grid", row, column);
  CenterIndexRCBL split;
  split.Z = 100;
  split.last = 99;
  int32_t rests[2] = {0, 0};
  // The row argument is the distance from the page's lower edge, height minus y, whereas the cell
  // below keeps y as it was given.
  split.toRestIndex(static_cast<double>(getHeight()) - point.y, point.x, rests);
  SptSample& sample = sptSamples[static_cast<size_t>(row)][static_cast<size_t>(column)];
  sample.subRow = rests[0];
  sample.subCol = rests[1];
  SptCenter& cell = sptCenters[static_cast<size_t>(row)][static_cast<size_t>(column)];
  // The accepted x is not negative, so the floor can never be -1, the value by which the other
  // methods recognise a spot still open. A point at x = 12.7 gives x = 12 and rx = 12.7.
  cell.x = static_cast<int32_t>(std::floor(point.x));
  cell.y = static_cast<int32_t>(std::floor(point.y));
  cell.rx = point.x;
  cell.ry = point.y;
  return 0;
}

// ---- mesh frames ----------------------------------------------------------------

int DMatrixCodeWMM::spotMatrix2metaMesh(int col, int row, CoordinateSystem2D& system) {
  TRACE_SCOPE("spotMatrix2metaMesh");
  if (!mrkKSUnitSpt.defined) return TRACE_ERROR("mrkKSUnitSpt undefined");
  if (!mrkSizSpt.defined) return TRACE_ERROR("mrkSizSpt undefined");
  const double k = mrkKSUnitSpt.value;
  TRACE_LINE();
  // One step of u leads from the left corner to the top one, 3 markers right and 1 up; one step of
  // v leads to the bottom one, 1 right and 3 down. The right corner at (1,1) is thus 4 markers
  // right and 2 down. The unit is k spots.
  if (system.setBase(3 * k, -k, k, 3 * k) != 0) return -1;
  // Centre of a marker counted from its first spot: a marker of 5 spots covers 0 to 4 and has its
  // centre at 2. An even size gives a half, so the division must stay in floating point.
  const double radius = (mrkSizSpt.value - 1) / 2.0;
  return system.setOrigin(k * col + radius, k * row + radius);
}

// ---- inner meshes -----------------------------------------------------------------

int DMatrixCodeWMM::calcMeshSpotCenters(int row, int col, const CoordinateSystem2D& system,
                                        const BilinearTransformation& transformation) {
  TRACE_SCOPE("calcMeshSpotCenters");
  // The recursion of the flood as an explicit stack: each frame is a spot
  // and the next of its four neighbours to try, so the visiting order is
  // that of the recursive form.
  struct Frame {
    int row, col, next;
  };
  std::vector<Frame> stack;
  const bool diag = (diagSwitches & kDiagSpotCenters) != 0;
  // Returns 0 both for a spot outside the mesh, which is neither stored nor pushed, and for one
  // stored and pushed; -1 only when storing failed. The flood therefore spreads from spots inside
  // the mesh alone.
  auto visit = [&](int r, int c) -> int {
    double u = 0;
    double v = 0;
    // Column before row: the local system takes x first, while the tables are indexed by row
    // first.
    system.toLocal(c, r, u, v);
    // Mesh coordinates are single precision: compare them as such.
    const float fu = static_cast<float>(u);
    const float fv = static_cast<float>(v);
    // The tolerance admits spots lying on an edge in spite of rounding. Such a spot fits both
    // neighbouring meshes and stays with the one that reaches it first.
    if (fu < -kMeshTolerance || fu > 1 + kMeshTolerance || fv < -kMeshTolerance || fv > 1 + kMeshTolerance) return 0;
    FPoint p;
    transformation.transform(u, v, p.x, p.y);
    char b[80];
    TRACE("mc(%f,%f), sptCent%s", u, v, p.toText(b, sizeof b));
    TRACE_LINE();
    if (storeSptCenter(r, c, p) != 0) return -1;
    if (diag) sptCntPicture.setGreenPoint(p);
    stack.push_back(Frame{r, c, 0});
    return 0;
  };
  if (!onGrid(sptCenters, row, col)) return TRACE_ERROR("seed spot (%d,%d) outside the grid", row, col);
  if (visit(row, col) != 0) return -1;
  // The flood walks spotRows but writes to sptCenters, so it keeps to the rows that both have.
  const int nRows = static_cast<int>(std::min(spotRows.size(), sptCenters.size()));
  while (!stack.empty()) {
    // This reference points into the vector and may dangle once visit pushes a frame. That is why
    // next is advanced and row and col are copied before the call, and f is not used after it.
    Frame& f = stack.back();
    if (f.next >= 4) {
      stack.pop_back();
      continue;
    }
    const int k = f.next++;
    int r = f.row;
    int c = f.col;
    const int rowLength = r < nRows ? static_cast<int>(spotRows[static_cast<size_t>(r)].size()) : 0;
    // Neighbours are tried in the order left, right, up, down.
    if (k == 0) {
      if (c <= 0) continue;
      --c;
    } else if (k == 1) {
      if (c + 1 >= rowLength) continue;
      ++c;
    } else if (k == 2) {
      if (r <= 0) continue;
      --r;
    } else {
      if (r + 1 >= nRows) continue;
      ++r;
    }
    // Skipping filled spots is what ends the flood, and it also stops at spots of earlier meshes.
    // The kind of spot is not looked at, so marker spots get centres here as well as data spots.
    if (!onGrid(sptCenters, r, c) || sptCenters[static_cast<size_t>(r)][static_cast<size_t>(c)].x != -1) continue;
    if (visit(r, c) != 0) return -1;
  }
  return 0;
}

// ---- border meshes ------------------------------------------------------------------

void DMatrixCodeWMM::bottomRowLookup(int k, MrkNode*& prev, MrkNode*& exact, MrkNode*& next) const {
  // Relies on bottomNodes being in ascending order of col. With columns 2, 5 and 9, k = 7 gives
  // prev 5 and next 9, k = 1 only next, k = 10 only prev, and k = 5 only exact, with both
  // neighbours left null.
  prev = nullptr;
  exact = nullptr;
  next = nullptr;
  MrkNode* before = nullptr;
  for (MrkNode* node : bottomNodes) {
    if (node->col == k) {
      exact = node;
      return;
    }
    if (node->col > k) {
      next = node;
      prev = before;
      return;
    }
    before = node;
  }
  prev = before;
}

int DMatrixCodeWMM::bottomRowPoint(const MrkNode& vertical, const CoordinateSystem2D& system, double& u, double& v,
                                   FPoint& page, bool& found) {
  TRACE_SCOPE("bottomRowPoint");
  found = false;
  MrkNode* prev = nullptr;
  MrkNode* exact = nullptr;
  MrkNode* next = nullptr;
  bottomRowLookup(vertical.col, prev, exact, next);
  // Not an error: without a marker on both sides, which includes an exact hit, found stays false
  // and the caller ties the corner's own centre instead.
  if (prev == nullptr || next == nullptr) return 0;
  // The line of the bottom-row markers met by the line through the corner
  // across it, and from there one marker radius further down to the last
  // spot row. Across the bottom row is straight down on an upright page
  // and follows the code's columns on a turned one.
  const double dx = next->center.x - prev->center.x;
  const double dy = next->center.y - prev->center.y;
  const double length = std::hypot(dx, dy);
  // Written as a negation so that NaN is refused along with zero; the length divides below.
  if (!(length > 0)) return TRACE_ERROR("parallel");
  // Unit normal of the bottom row. For dx = 10, dy = 0 it is (0,1); were the two markers in
  // reverse order on the page it would be (0,-1), and the next line flips it so that it points to
  // greater y.
  FPoint down{-dy / length, dx / length};
  if (down.y < 0) down = FPoint{-down.x, -down.y};
  const Gerade bottomLine(prev->center.x, prev->center.y, next->center.x, next->center.y);
  const Gerade across(vertical.center.x, vertical.center.y, vertical.center.x + down.x, vertical.center.y + down.y);
  FPoint x;
  TRACE_LINE();
  if (bottomLine.intersect(across, x) != 0) return -1;
  const double radiusSpt = (mrkSizSpt.value - 1) / 2.0;
  const int lastRow = static_cast<int>(spotRows.size()) - 1;
  // The same point in spot coordinates: the centre column of the vertical marker, on the last spot
  // row. For markers of 5 spots, column 3 and 40 spot rows this is spot (17,39). It must match the
  // page point computed next, as the two form one tie point.
  system.toLocal(mrkSizSpt.value * static_cast<double>(vertical.col) + radiusSpt, lastRow, u, v);
  page = FPoint{x.x + mrkRadiusPix * down.x, x.y + mrkRadiusPix * down.y};
  char b1[80];
  char b2[32];
  TRACE("imgc%s, mshc%s", page.toText(b1, sizeof b1), FPoint{u, v}.toText(b2, sizeof b2));
  found = true;
  return 0;
}

int DMatrixCodeWMM::calcMesh2Img(MrkNode* const corners[4], const CoordinateSystem2D& system,
                                 BilinearTransformation& transformation) {
  TRACE_SCOPE("calcMesh2Img");
  const bool diag = (diagSwitches & kDiagMarginMeshes) != 0;
  char b[80];
  auto tie = [&](double u, double v, const FPoint& p) {
    transformation.addTiePoint(u, v, p.x, p.y);
    if (diag) mrgMshPicture.setGreenPoint(p);
    return p;
  };
  MrkNode* const left = corners[0];
  MrkNode* const bottom = corners[1];
  MrkNode* const right = corners[2];
  MrkNode* const top = corners[3];
  // The caller reuses one transformation for all meshes, so the tie points of the previous one
  // have to go first.
  transformation.clearTiePoints();
  FPoint tied = tie(0, 0, left->center);
  TRACE("0->%s", tied.toText(b, sizeof b));
  // A virtual bottom corner is replaced by a point under the real bottom row.
  const bool bottomInside = insideMatrix(*this, bottom);
  double u = 0;
  double v = 0;
  FPoint page;
  bool found = false;
  if (!bottomInside) {
    TRACE_LINE();
    if (bottomRowPoint(*left, system, u, v, page, found) != 0) return -1;
  }
  // A replaced corner is tied at its own mesh coordinates, not at (0,1). With k and marker size 5,
  // 40 spot rows and the left corner at marker (3,6), the point lies 7 spots straight below that
  // corner, which gives u = -0.14 and v = 0.42.
  tied = found ? tie(u, v, page) : tie(0, 1, bottom->center);
  TRACE("1->%s", tied.toText(b, sizeof b));
  // Without this reset, a right corner that needs no replacement would be tied to the bottom
  // corner's point again.
  found = false;
  // The right corner is replaced only together with the bottom one, and then on the line through
  // the top corner. In the example above the top corner is marker (6,5), and the point gets u =
  // 0.76 and v = 0.72.
  if (!insideMatrix(*this, right) && !bottomInside) {
    TRACE_LINE();
    if (bottomRowPoint(*top, system, u, v, page, found) != 0) return -1;
  }
  tied = found ? tie(u, v, page) : tie(1, 1, right->center);
  TRACE("2->%s", tied.toText(b, sizeof b));
  tied = tie(1, 0, top->center);
  TRACE("3->%s", tied.toText(b, sizeof b));
  TRACE_LINE();
  return transformation.lsqEstimate();
}

int DMatrixCodeWMM::calcMrgMeshSpotCenters(MrkNode* const corners[4], const CoordinateSystem2D& system,
                                           const BilinearTransformation& transformation) {
  TRACE_SCOPE("calcMrgMeshSpotCenters");
  const int s = mrkSizSpt.value;
  // The box of markers around the mesh, cut to the matrix: left and right corners bound the
  // columns, top and bottom the rows. A left corner at (3,6) in a matrix 8 markers high gives rows
  // 5 to 9, cut to 5 to 7, which are spot rows 25 to 39 for markers of 5 spots.
  const int firstCol = std::max(0, corners[0]->col);
  const int lastCol = std::min(corners[2]->col, mtxWidMrk.value - 1);
  const int firstRow = std::max(0, corners[3]->row);
  const int lastRow = std::min(corners[1]->row, mtxHghMrk.value - 1);
  const int64_t lastSpotRow = int64_t{s} * (lastRow + 1) - 1;
  TRACE("lstSpotRow=%d, botMrk=%d", static_cast<int>(lastSpotRow), lastRow);
  if (firstCol > lastCol || firstRow > lastRow) return 0;
  const bool diag = (diagSwitches & kDiagSpotCenters) != 0;
  const int64_t nRows = static_cast<int64_t>(std::min(spotRows.size(), sptCenters.size()));
  for (int64_t row = int64_t{s} * firstRow; row <= lastSpotRow && row < nRows; ++row) {
    const auto& spots = spotRows[static_cast<size_t>(row)];
    auto& cells = sptCenters[static_cast<size_t>(row)];
    const int64_t rowLength = static_cast<int64_t>(std::min(spots.size(), cells.size()));
    for (int64_t col = int64_t{s} * firstCol; col <= int64_t{s} * (lastCol + 1) - 1 && col < rowLength; ++col) {
      // Only open data spots are filled, so centres from inner meshes and earlier border meshes
      // stand. Unlike the flood, u and v are not held to 0 to 1: spots of the box beyond the mesh
      // are extrapolated.
      if (spots[static_cast<size_t>(col)].kind != kSpotData || cells[static_cast<size_t>(col)].x != -1) continue;
      double u = 0;
      double v = 0;
      system.toLocal(static_cast<double>(col), static_cast<double>(row), u, v);
      FPoint p;
      transformation.transform(u, v, p.x, p.y);
      char b[80];
      TRACE("sptCent%s", p.toText(b, sizeof b));
      TRACE_LINE();
      if (storeSptCenter(static_cast<int>(row), static_cast<int>(col), p) != 0) return -1;
      if (diag) sptCntPicture.setGreenPoint(p);
    }
  }
  return 0;
}

// ---- the stage ----------------------------------------------------------------------

int DMatrixCodeWMM::calculateSpotCentersWMM() {
  TRACE_SCOPE("calculateSpotCentersWMM");
  if (!mrkKSUnitSpt.defined) return TRACE_ERROR("mrkKSUnitSpt undefined");
  if (!mrkSizSpt.defined) return TRACE_ERROR("mrkSizSpt undefined");
  if (need(mtxWidMrk, "mtxWidMrk") != 0 || need(mtxHghMrk, "mtxHghMrk") != 0) return -1;
  const int s = mrkSizSpt.value;
  // Both are set anew for each mesh; nothing carries over from one mesh to the next except the
  // filled cells of sptCenters.
  CoordinateSystem2D system;
  BilinearTransformation transformation;
  char b[128];
  // Inner meshes: all four corners real markers.
  for (const auto& owned : nodes) {
    MrkNode* corners[4];
    if (!meshOf(*owned, corners)) continue;
    bool inside = true;
    for (MrkNode* c : corners) inside = inside && insideMatrix(*this, c);
    if (!inside) continue;
    TRACE_LINE();
    if (spotMatrix2metaMesh(corners[0]->col, corners[0]->row, system) != 0) return -1;
    TRACE("mesh%s", meshText(corners, b, sizeof b));
    transformation.clearTiePoints();
    // Corners are tied in (u,v) as left (0,0), bottom (0,1), right (1,1), top (1,0). This must
    // agree with the base set by spotMatrix2metaMesh, or spots would be mapped to the wrong side
    // of the mesh.
    transformation.addTiePoint(0, 0, corners[0]->center.x, corners[0]->center.y);
    transformation.addTiePoint(0, 1, corners[1]->center.x, corners[1]->center.y);
    transformation.addTiePoint(1, 1, corners[2]->center.x, corners[2]->center.y);
    transformation.addTiePoint(1, 0, corners[3]->center.x, corners[3]->center.y);
    TRACE_LINE();
    if (transformation.lsqEstimate() != 0) return -1;
    // The seed is the last spot of the left marker, which lies inside the mesh. For marker (0,0)
    // of 5 spots it is spot (4,4), 2 right and 2 down from the centre, so u = 0.08 and v = 0.16
    // when k is 5.
    const int64_t seedRow = int64_t{corners[0]->row + 1} * s - 1;
    const int64_t seedCol = int64_t{corners[0]->col + 1} * s - 1;
    if (!onGrid(sptCenters, static_cast<int>(seedRow), static_cast<int>(seedCol)))
      return TRACE_ERROR("seed spot of mesh %s outside the grid", meshText(corners, b, sizeof b));
    sptCenters[static_cast<size_t>(seedRow)][static_cast<size_t>(seedCol)].x = -1;
    TRACE_LINE();
    if (calcMeshSpotCenters(static_cast<int>(seedRow), static_cast<int>(seedCol), system, transformation) != 0)
      return -1;
  }
  TRACE_LINE();
  if (initTraceMrgMsh() != 0) return -1;
  // Border meshes: at least one virtual corner outside the matrix.
  for (const auto& owned : nodes) {
    MrkNode* corners[4];
    if (!meshOf(*owned, corners)) continue;
    bool inside = true;
    for (MrkNode* c : corners) inside = inside && insideMatrix(*this, c);
    // The exact complement of the first pass, so a mesh with four corners is handled in one pass
    // only. This pass has to come second, since it leaves filled spots alone and would otherwise
    // claim spots of inner meshes.
    if (inside) continue;
    TRACE_LINE();
    if (spotMatrix2metaMesh(corners[0]->col, corners[0]->row, system) != 0) return -1;
    TRACE_LINE();
    if (calcMesh2Img(corners, system, transformation) != 0) return -1;
    TRACE_LINE();
    if (calcMrgMeshSpotCenters(corners, system, transformation) != 0) return -1;
  }
  // Reached only when every mesh succeeded; an error returns earlier, with the centres stored so
  // far left in place and no pictures saved here.
  if (diagSwitches & kDiagSpotCenters) sptCntPicture.saveAs("spot-centers", diagDir, "tr_sptcnt");
  if (diagSwitches & kDiagMarginMeshes) mrgMshPicture.saveAs("margin-meshes", diagDir, "tr_mrgmsh");
  return 0;
}
