#pragma once
// A located marker net made without the marker stages: the page position of
// every spot of a rendered code (optionally turned and squashed), the
// decoder's layout from the code's parameters, and the net of lattice nodes
// linked as the net builder links them, with centres and hole measures from
// the known geometry.
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "matrixcode/DMatrixCode.h"
#include "matrixcode/M01TestRenderer.h"

namespace m01test {

// Page position of spot coordinates (x column, y row): the rendered grid,
// turned by angle (radians) about (cx, cy), then the page below kink
// squashed by yScale.
struct SpotGeometry {
  double quietZone = 0;
  double pitch = 1;
  double spotSize = 1;
  double angle = 0;
  double cx = 0, cy = 0;
  double yScale = 1;
  bool kinked = false;  // else the whole page is squashed
  double kink = 0;

  static SpotGeometry of(const RenderedCode& code) {
    SpotGeometry g;
    g.quietZone = code.quietZone;
    g.pitch = code.pitch;
    g.spotSize = code.spotSize;
    return g;
  }
  FPoint at(double x, double y) const {
    const double px = quietZone + x * pitch + spotSize / 2 - cx;
    const double py = quietZone + y * pitch + spotSize / 2 - cy;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double turnedY = cy + s * px + c * py;
    if (!kinked) return FPoint{cx + c * px - s * py, turnedY * yScale};
    return FPoint{cx + c * px - s * py, turnedY < kink ? turnedY : kink + (turnedY - kink) * yScale};
  }
  // The hole of the marker at net position (col, row) of a code with
  // markers of m spots, as a marker locator measures it (angle 0 only).
  MrkMeasures hole(int m, int col, int row) const {
    const double h = spotSize / (2 * pitch);  // half a spot in spot units
    const double r = (m - 1) / 2.0;
    MrkMeasures out;
    out.left = static_cast<float>(at(m * col + h, m * row + r).x);
    out.right = static_cast<float>(at(m * col + m - 1 - h, m * row + r).x);
    out.top = static_cast<float>(at(m * col + r, m * row + h).y);
    out.bottom = static_cast<float>(at(m * col + r, m * row + m - 1 - h).y);
    out.measured = 1;
    out.compressed = (out.right - out.left) - (out.bottom - out.top) > 1 ? 1 : 0;
    return out;
  }
};

// The decoder's layout as the reader rebuilds it from the meta-info.
inline int setUpLayout(DMatrixCodeWMM& d, const RenderParams& p, const RenderedCode& code, int nDataBytes) {
  d.mrkSizSpt.set(p.markerSize);
  d.mrkKSUnitSpt.set(p.markerSize);
  d.spotShift.set(0);
  d.spotRowPeriod = 1;
  d.spotSize.set(p.spotSize);
  d.dstSpt.set(p.spotSize + p.spotGap);
  d.mtxWidMrk.set(code.widthUnits);
  d.nDataBytes.set(nDataBytes);
  d.redundancy.set(p.redundancy);
  if (d.calcMetaMeshPattern() != 0 || d.allocMinSpotMatrix() != 0 || d.completeSpotMatrix() != 0) return -1;
  d.mrkRadiusSpt.set((p.markerSize - 1) * 0.5f);
  d.mrkRadiusPix = static_cast<float>(d.mrkRadiusSpt.value * code.pitch);
  return 0;
}

inline int latticeMod(int v) { return ((v % 10) + 10) % 10; }

// Every lattice node that is a corner of a mesh with a corner inside the
// matrix, created row by row and left to right, linked in all eight
// directions, registered in the border lists by its position; the root is
// (-1, -3). Each node is located at centre(col, row); inside nodes get the
// measures of measure(col, row) when given.
inline void buildNet(DMatrixCode& d, const std::function<FPoint(int, int)>& centre,
                     const std::function<MrkMeasures(int, int)>& measure = nullptr) {
  const int w = d.mtxWidMrk.value;
  const int h = d.mtxHghMrk.value;
  auto inside = [&](int c, int r) { return c >= 0 && c < w && r >= 0 && r < h; };
  using Idx = std::pair<int, int>;  // (row, col): creation order
  std::set<Idx> needed;
  std::vector<std::array<Idx, 4>> meshes;  // left, bottom, right, top
  for (int b = -4; b <= h + 1; ++b)
    for (int a = -2; a <= w + 3; ++a) {
      if (latticeMod(a) != latticeMod(7 * b)) continue;
      const std::array<Idx, 4> m = {Idx{b + 1, a - 3}, Idx{b + 4, a - 2}, Idx{b + 3, a + 1}, Idx{b, a}};
      bool any = false;
      for (const Idx& i : m) any = any || inside(i.second, i.first);
      if (!any) continue;
      meshes.push_back(m);
      for (const Idx& i : m) needed.insert(i);
    }
  d.nodes.clear();
  d.topNodes.clear();
  d.bottomNodes.clear();
  d.leftNodes.clear();
  d.rightNodes.clear();
  std::map<Idx, MrkNode*> byIdx;
  for (const Idx& i : needed) {
    auto node = std::make_unique<MrkNode>();
    node->row = i.first;
    node->col = i.second;
    node->center = centre(node->col, node->row);
    node->unlocated = 0;
    if (measure && inside(node->col, node->row)) node->measures = measure(node->col, node->row);
    if (node->col == 0) d.leftNodes.push_back(node.get());
    if (node->col == w - 1) d.rightNodes.push_back(node.get());
    if (node->row == 0) d.topNodes.push_back(node.get());
    if (node->row == h - 1) d.bottomNodes.push_back(node.get());
    byIdx[i] = node.get();
    d.nodes.push_back(std::move(node));
  }
  for (const auto& m : meshes) {
    MrkNode* left = byIdx[m[0]];
    MrkNode* bottom = byIdx[m[1]];
    MrkNode* right = byIdx[m[2]];
    MrkNode* top = byIdx[m[3]];
    left->ur = top;
    left->lr = bottom;
    bottom->ul = left;
    bottom->ur = right;
    right->ll = bottom;
    right->ul = top;
    top->ll = left;
    top->lr = right;
  }
  auto root = byIdx.find(Idx{-3, -1});
  d.root = root != byIdx.end() ? root->second : nullptr;
}

// The net of a code in the geometry g.
inline void buildNet(DMatrixCode& d, const SpotGeometry& g, bool withMeasures) {
  const int m = d.mrkSizSpt.value;
  const double r = (m - 1) / 2.0;
  buildNet(
      d, [&](int col, int row) { return g.at(m * col + r, m * row + r); },
      withMeasures ? std::function<MrkMeasures(int, int)>([&](int col, int row) { return g.hole(m, col, row); })
                   : nullptr);
}

// Runs the compression correction and gives, for every spot centre it moved,
// the distance to the true centre before and after it; false when the
// correction fails.
inline bool correctionErrors(DMatrixCodeWMM& d, const SpotGeometry& g, std::vector<double>& errorsBefore,
                             std::vector<double>& errorsAfter) {
  const auto before = d.sptCenters;
  if (!d.adjustForVerticalCompression()) return false;
  for (size_t r = 0; r < before.size(); ++r)
    for (size_t col = 0; col < before[r].size(); ++col) {
      const SptCenter& a = before[r][col];
      const SptCenter& b = d.sptCenters[r][col];
      if (a.x == -1 || (a.rx == b.rx && a.ry == b.ry)) continue;
      const FPoint want = g.at(static_cast<double>(col), static_cast<double>(r));
      errorsBefore.push_back(std::hypot(a.rx - want.x, a.ry - want.y));
      errorsAfter.push_back(std::hypot(b.rx - want.x, b.ry - want.y));
    }
  return true;
}

}  // namespace m01test
