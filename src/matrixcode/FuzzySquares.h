#pragma once
// Bright square holes in a dark frame, found without knowing their size:
// vertical dark-to-bright runs (left edges) grow into upper edges, then
// right edges (a horseshoe open at the bottom), and a lower edge closes the
// horseshoe into a rectangle. Every rectangle is rated by how well its
// inside separates from the dark band around it; of overlapping ones the
// best is kept.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/RefCounted.h"
#include "core/Trace.h"
#include "image/ImagePalette.h"
#include "matrixcode/DiagnosticImage.h"
#include "matrixcode/MatrixImage.h"

// Reference-counted objects filed by x, then y; iterated by ascending x,
// then ascending y. A position keeps the first object filed there.
template <class T>
class XYObjBase {
 public:
  using Column = std::map<int32_t, RefPtr<T>>;
  using Index = std::map<int32_t, Column>;

  // True when the object was filed; an (x, y) already taken keeps its object.
  bool add(int32_t x, int32_t y, T* object) {
    TRACE_SCOPE("XYObjBase::add");
    Column& column = index[x];
    if (!column.emplace(y, RefPtr<T>(object)).second) return false;
    TRACE("added(%d,%d), #x=%d, #y=%d", 5 * x, 5 * y, static_cast<int>(index.size()), static_cast<int>(column.size()));
    return true;
  }
  // The object at (x, y), or null.
  T* at(int32_t x, int32_t y) const {
    auto c = index.find(x);
    if (c == index.end()) return nullptr;
    auto o = c->second.find(y);
    return o == c->second.end() ? nullptr : o->second.get();
  }
  // Every object whose key lies in the inclusive window, in index order.
  void selectFromArea(int32_t xFrom, int32_t xTo, int32_t yFrom, int32_t yTo, std::vector<RefPtr<T>>& out) const {
    if (xFrom > xTo || yFrom > yTo) return;
    for (auto c = index.lower_bound(xFrom); c != index.end() && c->first <= xTo; ++c)
      for (auto o = c->second.lower_bound(yFrom); o != c->second.end() && o->first <= yTo; ++o) out.push_back(o->second);
  }
  // Calls f(x, y, object) in index order.
  template <class F>
  void forEach(F&& f) const {
    for (const auto& [x, column] : index)
      for (const auto& [y, object] : column) f(x, y, *object);
  }
  size_t size() const noexcept {
    size_t n = 0;
    for (const auto& c : index) n += c.second.size();
    return n;
  }
  bool empty() const noexcept { return index.empty(); }
  void clear() noexcept {
    index.clear();
    secondIndex.clear();
  }

  Index index;
  Index secondIndex;  // only ever cleared here
};

// A left edge (len) or an upper edge (hlen, vlen).
class FuzzyEdge : public RefCounted {
 public:
  int32_t len = 0;
  int32_t hlen = 0;
  int32_t vlen = 0;
};

// Left, upper and right edge: hlen columns wide, vlen rows high.
class HorseShoe : public FuzzyEdge {};

class FuzzyRect : public RefCounted {
 public:
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  float quality = 0;  // 0 perfectly separated, 1 not separated
  uint8_t discarded = 0;
};

class FuzzySquares {
 public:
  // The four edge stages; each returns 0. Reads outside the page follow the
  // image's out-of-range mode (kThrow throws OutOfRangeException).
  int sampleLeftEdges();
  int sampleUpperEdges();
  int sampleRightEdges();
  int sampleLowerEdges();

  // Rates every rectangle; false when one rating fails.
  bool calcRectQuality();
  // Sets the rectangle's quality: 0, or -1 when the overlap cannot be computed.
  int calcRectQuality(FuzzyRect& rect);

  // Grey-value statistics of the inside and of the four bands around it;
  // outside is set when the band leaves the searched region. Always 0.
  int sampleKernel(const FuzzyRect& rect, int64_t& sum, int64_t& sumOfSquares);
  int sampleLeftEdge(const FuzzyRect& rect, int64_t& sum, int64_t& sumOfSquares, bool& outside);
  int sampleUpperEdge(const FuzzyRect& rect, int64_t& sum, int64_t& sumOfSquares, bool& outside);
  int sampleRightEdge(const FuzzyRect& rect, int64_t& sum, int64_t& sumOfSquares, bool& outside);
  int sampleLowerEdge(const FuzzyRect& rect, int64_t& sum, int64_t& sumOfSquares, bool& outside);

  // Keeps the best of overlapping rectangles within the size limit; true
  // when rects holds the selection.
  bool selectBestRects();
  // One PixRect per rectangle, in index order; true.
  bool copyFuzzySquares(std::vector<PixRect>& output) const;

  int32_t x0 = 0;
  int32_t y0 = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t lastx = -1;
  int32_t lasty = -1;
  MatrixImage* image = nullptr;

  // Optional pictures (empty unless the owner sets them).
  std::unique_ptr<DiagnosticImage> leftEdgePicture;
  std::unique_ptr<DiagnosticImage> upperEdgePicture;
  std::unique_ptr<DiagnosticImage> thirdPicture;  // not drawn on by these stages
  std::unique_ptr<DiagnosticImage> rawRectPicture;
  std::unique_ptr<DiagnosticImage> selectedRectPicture;

  XYObjBase<FuzzyEdge> leftEdges;
  XYObjBase<FuzzyEdge> upperEdges;
  XYObjBase<HorseShoe> horseShoes;
  XYObjBase<FuzzyRect> rects;

 private:
  int64_t grey(int32_t x, int32_t y) { return static_cast<int64_t>(image->getPixel(x, y)); }
};
