// The marker net of a code: one node per marker position plus the virtual
// positions just outside the code that a border mesh needs, linked
// diagonally; then the walk that locates every marker from the upper-left
// marker and the meta-mesh markers, predicting each neighbour from the
// running marker steps.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "core/Trace.h"
#include "matrixcode/DMatrixCode.h"

namespace {
struct Idx {
  int32_t col;
  int32_t row;
};

const char* idxText(const MrkNode* n, char* buffer, size_t size) {
  if (n == nullptr)
    std::snprintf(buffer, size, "(nil)");
  else
    std::snprintf(buffer, size, "(%d,%d)", n->col, n->row);
  return buffer;
}

// The four corners of a mesh being completed: left, bottom, right, top.
struct Mesh {
  MrkNode* corner[4] = {nullptr, nullptr, nullptr, nullptr};
  Idx idx[4] = {};
};
enum { kLeft = 0, kBottom = 1, kRight = 2, kTop = 3 };

// Builds the net; file-local so that the header keeps only the entry points.
class NetBuilder {
 public:
  explicit NetBuilder(DMatrixCode& d) : d_(d) {}

  bool inside(const Idx& i) const {
    return i.col >= 0 && i.col < d_.mtxWidMrk.value && i.row >= 0 && i.row < d_.mtxHghMrk.value;
  }
  bool meshInside(const Mesh& m) const {
    for (const Idx& i : m.idx)
      if (inside(i)) return true;
    return false;
  }

  MrkNode* newNode(const Idx& i) {
    d_.nodes.push_back(std::make_unique<MrkNode>());
    MrkNode* n = d_.nodes.back().get();
    n->col = i.col;
    n->row = i.row;
    return n;
  }

  // Creates the missing corners, registers them in the border lists, links
  // the mesh and traces it around the node named by traced.
  void completeMesh(Mesh& m, int traced) {
    TRACE_SCOPE(traced == kTop ? "buildLeftMesh" : "buildRightMesh");
    for (int k = 0; k < 4; ++k) {
      if (m.corner[k] != nullptr) continue;
      MrkNode* n = newNode(m.idx[k]);
      m.corner[k] = n;
      if (n->col == 0) d_.leftNodes.push_back(n);
      if (n->col == d_.mtxWidMrk.value - 1) d_.rightNodes.push_back(n);
      if (n->row == 0) d_.topNodes.push_back(n);
      if (n->row == d_.mtxHghMrk.value - 1) d_.bottomNodes.push_back(n);
    }
    MrkNode* left = m.corner[kLeft];
    MrkNode* bottom = m.corner[kBottom];
    MrkNode* right = m.corner[kRight];
    MrkNode* top = m.corner[kTop];
    left->ur = top;
    left->lr = bottom;
    bottom->ul = left;
    bottom->ur = right;
    right->ll = bottom;
    right->ul = top;
    top->ll = left;
    top->lr = right;
    const MrkNode* t = m.corner[traced];
    char b[5][32];
    TRACE("built %s, ul%s, ll%s, ur%s, lr%s", idxText(t, b[0], 32), idxText(t->ul, b[1], 32), idxText(t->ll, b[2], 32),
          idxText(t->ur, b[3], 32), idxText(t->lr, b[4], 32));
  }

  // Down and to the left from the seed as the top corner.
  void buildLeftMeshes(MrkNode* seed) {
    TRACE_SCOPE("buildLeftMeshes");
    char b[32];
    MrkNode* t = seed;
    for (;;) {
      Mesh m;
      m.idx[kLeft] = Idx{t->col - 3, t->row + 1};
      m.idx[kBottom] = Idx{t->col - 2, t->row + 4};
      m.idx[kRight] = Idx{t->col + 1, t->row + 3};
      m.idx[kTop] = Idx{t->col, t->row};
      if (!meshInside(m)) break;
      TRACE("mrk->idx%s", idxText(seed, b, sizeof b));
      m.corner[kLeft] = t->ll;
      m.corner[kBottom] = t->ll != nullptr ? t->ll->lr : nullptr;
      m.corner[kRight] = t->lr;
      m.corner[kTop] = t;
      completeMesh(m, kTop);
      t = m.corner[kLeft];
    }
  }

  // Up and to the right from the seed as the left corner.
  void buildRightMeshes(MrkNode* seed) {
    TRACE_SCOPE("buildRightMeshes");
    char b[32];
    MrkNode* l = seed;
    for (;;) {
      TRACE("mesh[0]%s", idxText(l, b, sizeof b));
      Mesh m;
      m.idx[kLeft] = Idx{l->col, l->row};
      m.idx[kBottom] = Idx{l->col + 1, l->row + 3};
      m.idx[kRight] = Idx{l->col + 4, l->row + 2};
      m.idx[kTop] = Idx{l->col + 3, l->row - 1};
      if (!meshInside(m)) break;
      m.corner[kLeft] = l;
      m.corner[kBottom] = l->lr;
      m.corner[kRight] = l->lr != nullptr ? l->lr->ur : nullptr;
      m.corner[kTop] = l->ur;
      completeMesh(m, kLeft);
      l = m.corner[kTop];
    }
  }

  // The seed of the next diagonal: from seed.lr along ll, else from
  // seed.lr.ur along ur, the first node inside the matrix.
  int selectNextDiag(MrkNode*& seed, bool& found) {
    TRACE_SCOPE("selectNextDiag");
    found = false;
    if (seed->lr == nullptr) return TRACE_ERROR("uggh");
    for (MrkNode* n = seed->lr; n != nullptr; n = n->ll)
      if (d_.inMatrix(n)) {
        seed = n;
        found = true;
        return 0;
      }
    for (MrkNode* n = seed->lr->ur; n != nullptr; n = n->ur)
      if (d_.inMatrix(n)) {
        seed = n;
        found = true;
        return 0;
      }
    return 0;
  }

 private:
  DMatrixCode& d_;
};

// The step of each walk direction: ll, ur, lr.
enum Direction { kLL = 0, kUR = 1, kLR = 2 };
const char* const kDirectionName[3] = {"ll", "ur", "lr"};

}  // namespace

bool DMatrixCode::inMatrix(const MrkNode* node) const noexcept {
  return node != nullptr && node->col >= 0 && node->col < mtxWidMrk.value && node->row >= 0 &&
         node->row < mtxHghMrk.value;
}

int DMatrixCode::buildMarkerNet() {
  TRACE_SCOPE("buildMarkerNet");
  topNodes.clear();
  bottomNodes.clear();
  leftNodes.clear();
  rightNodes.clear();
  nodes.clear();
  NetBuilder builder(*this);
  root = builder.newNode(Idx{-1, -3});
  if (!mtxWidMrk.defined || !mtxHghMrk.defined) return TRACE_ERROR("mtxWidMrk undefined");
  // One marker per 10 net units, each at least a pixel: a larger net cannot
  // be on the page, and its nodes would not fit in memory.
  const int64_t units = int64_t{std::max(mtxWidMrk.value, 0)} * std::max(mtxHghMrk.value, 0);
  if (units > 10 * std::max<int64_t>(int64_t{width} * height, 1))
    return TRACE_ERROR("marker net %d x %d larger than the page", mtxWidMrk.value, mtxHghMrk.value);
  // Every diagonal moves the seed 10 net units along the lr direction; the
  // bound only guards against a broken net.
  const int64_t maxDiagonals = int64_t{mtxWidMrk.value} + int64_t{3} * mtxHghMrk.value + 16;
  MrkNode* seed = root;
  for (int64_t k = 0;; ++k) {
    if (k > maxDiagonals) return TRACE_ERROR("uggh");
    char b[32];
    // The node's address in its low 32 bits, as the trace has always shown it.
    TRACE("mrk(%x)->idx%s", static_cast<unsigned>(reinterpret_cast<uintptr_t>(seed)), idxText(seed, b, sizeof b));
    builder.buildLeftMeshes(seed);
    TRACE("mrk(%x)->idx%s", static_cast<unsigned>(reinterpret_cast<uintptr_t>(seed)), idxText(seed, b, sizeof b));
    builder.buildRightMeshes(seed);
    bool found = false;
    TRACE_LINE();
    if (builder.selectNextDiag(seed, found) != 0) return -1;
    if (!found) break;
  }
  TRACE("nodes=%d, top=%d, bottom=%d, left=%d, right=%d", static_cast<int>(nodes.size()),
        static_cast<int>(topNodes.size()), static_cast<int>(bottomNodes.size()), static_cast<int>(leftNodes.size()),
        static_cast<int>(rightNodes.size()));
  return 0;
}

int DMatrixCode::locateMarkerCenters() {
  TRACE_SCOPE("locateMarkerCenters");
  if (root == nullptr) return TRACE_ERROR("marker net not built");
  auto* marker = dynamic_cast<DMatrixCodeMarker*>(this);
  if (marker == nullptr) return TRACE_ERROR("ulMrkCenter undefined");
  const FPoint U = marker->ulMrkCenter;
  const FPoint* P = metaMesh;
  for (double a : {P[0].x - U.x, P[1].x - P[0].x, P[2].x - P[3].x, P[0].y - P[3].y, P[1].y - P[2].y}) rMrkStepA.add(a);
  for (double b : {P[0].y - U.y, P[1].y - P[0].y, P[2].y - P[3].y, P[3].x - P[0].x, P[2].x - P[1].x}) rMrkStepB.add(b);
  TRACE("rMrkStepA.mean()=%f, rMrkStepB.mean()=%f", rMrkStepA.mean(), rMrkStepB.mean());
  root->center = FPoint{U.x - rMrkStepA.mean(), U.y - rMrkStepB.mean()};
  root->unlocated = 0;
  const bool pictures = (diagSwitches & kDiagMarker) != 0;
  if (pictures) mrkScanPicture.setGreenPoint(root->center);
  int result = 0;
  bool offPage = false;
  try {
    TRACE_LINE();
    result = locateNeighbours(*root);
  } catch (const OutOfRangeException&) {
    // The pixel access has set the error text: a marker off the page.
    offPage = true;
    result = -1;
  }
  if (pictures) mrkScanPicture.saveAs("marker", diagDir, "tr_mrkcnt");
  // Tags go with the error text that is set; add it last.
  if (offPage) traceAddErrorTag("MatrixIncomplete");
  return result;
}

int DMatrixCode::locateNeighbours(MrkNode& start) {
  TRACE_SCOPE("locateNeighbours");
  const bool pictures = (diagSwitches & kDiagMarker) != 0;
  const bool haveImage = pictures && mrkScanPicture.width > 0;
  char b1[48];
  auto posText = [&](const FPoint& p) -> const char* {
    if (haveImage) {
      const PixelPoint q = mrkScanPicture.fpoint2pixel(p);
      std::snprintf(b1, sizeof b1, "(%d,%d)", q.x, q.y);
      return b1;
    }
    return p.toText(b1, sizeof b1);
  };
  auto clean = [&](const MrkNode* a, const MrkNode* b) {
    return inMatrix(a) && inMatrix(b) && !a->suspect && !b->suspect;
  };

  // Depth first, in the order ll, ur, lr, each neighbour with everything
  // reached from it before the next: a stack of (node, next direction).
  struct Frame {
    MrkNode* node;
    int next;
  };
  std::vector<Frame> stack;
  stack.reserve(64);
  TRACE("%s/(%f,%f)", posText(start.center), start.center.x, start.center.y);
  stack.push_back(Frame{&start, 0});
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next > kLR) {
      stack.pop_back();
      continue;
    }
    const int dir = f.next++;
    MrkNode& p = *f.node;
    MrkNode* n = dir == kLL ? p.ll : dir == kUR ? p.ur : p.lr;
    if (n == nullptr || !n->unlocated) continue;
    const bool pInside = inMatrix(&p);
    if (!pInside && (inMatrix(n->ul) || inMatrix(n->ll) || inMatrix(n->ur))) continue;
    if (p.suspect) {
      if (dir == kLL && p.ul != nullptr && clean(p.ul, p.ul->ll)) continue;
      if (dir == kUR && p.ul != nullptr && clean(p.ul, p.ul->ur)) continue;
      if (dir == kLR && p.ur != nullptr && clean(p.ur, p.ur->lr)) continue;
    }
    FPoint E;
    if (dir == kLL)
      E = FPoint{p.center.x - rMrkStepB.mean(), p.center.y + rMrkStepA.mean()};
    else if (dir == kUR)
      E = FPoint{p.center.x + rMrkStepB.mean(), p.center.y - rMrkStepA.mean()};
    else
      E = toLRMrk(p);
    if (dir == kLR) E = FPoint{p.center.x + E.x, p.center.y + E.y};

    FPoint C = E;
    MrkMeasures M;
    if (!inMatrix(n)) {
      if (pictures) mrkScanPicture.setRedPoint(E);
    } else {
      if (pictures) mrkScanPicture.setBluePoint(E);
      bool s = false;
      int q = 0;
      TRACE_LINE();
      if (locateMarker(E, C, s, q, M) != 0) return -1;
      if (!s) {
        const int32_t k = rMrkQual.count;
        if (k > 10) {
          const double m = rMrkQual.sum / k;
          const double d = 3 * std::sqrt(std::fabs((rMrkQual.sumSq - rMrkQual.sum * rMrkQual.sum / k) / (k - 1)));
          if (q < m - d || q > m + d) s = true;
        }
      }
      if (s) {
        if (dir == kUR)
          TRACE("ur suspect");
        else if (dir == kLR)
          TRACE("lr%s suspect", posText(E));
        n->suspect = 1;
        for (int i = 1; i <= 8; ++i) {
          const FPoint o = dir == kLL ? llRetryStep(i) : dir == kUR ? urRetryStep(i) : lrRetryStep(i);
          FPoint rc;
          bool rs = false;
          int rq = 0;
          MrkMeasures rm;
          TRACE_LINE();
          if (locateMarker(FPoint{p.center.x + o.x, p.center.y + o.y}, rc, rs, rq, rm) != 0) return -1;
          if (!rs && rq > q) {
            C = rc;
            q = rq;
            M = rm;
          }
        }
        TRACE("%s suspect after 8 retries", kDirectionName[dir]);
      }
      if (!n->suspect) {
        if (dir == kLL) {
          rMrkStepA.add(C.y - p.center.y);
          rMrkStepB.add(p.center.x - C.x);
        } else if (dir == kUR) {
          rMrkStepA.add(p.center.y - C.y);
          rMrkStepB.add(C.x - p.center.x);
        } else {
          rMrkStepA.add(C.x - p.center.x);
          rMrkStepB.add(C.y - p.center.y);
        }
        rMrkQual.add(q);
      }
      if (pictures) mrkScanPicture.setGreenPoint(C);
      TRACE("%s/%s(%f,%f)", posText(C), kDirectionName[dir], C.x, C.y);
    }
    n->center = C;
    n->unlocated = 0;
    n->measures = M;
    TRACE("%s/(%f,%f)", posText(n->center), n->center.x, n->center.y);
    stack.push_back(Frame{n, 0});  // f is not used after this
  }
  return 0;
}
