/*
 * Traces the outline of a one-coloured area into a list of moves and turns such a list back into
 * rows of pixels. trace and getSubChaincode fill moves and drop the cached rows; buildRows
 * recreates the rows on demand for measuring, painting, erasing and filling. Code that changes
 * moves directly has to call freeRows, or the old rows stay in use. Only the outer outline is
 * stored, so holes come out filled.
 */
#include "image/dic/Chaincode.h"

#include <algorithm>
#include <string>

#include "image/dic/DicException.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
// Row values of a chain code stay within this distance of its origin.
constexpr int64_t kMaxRowValue = 1 << 20;

enum Kind { kNoContact, kDown, kUp, kTurn };
struct Scan {
  Kind kind;
  int32_t x;
};

class Pixels {
 public:
  explicit Pixels(const PclRaster& r) : raster_(r) {}
  uint32_t operator()(int32_t x, int32_t y) const {
    // A negative coordinate turns into a huge unsigned number, so two comparisons cover all four
    // sides of the raster.
    if (static_cast<uint32_t>(x) >= raster_.width || static_cast<uint32_t>(y) >= raster_.height) return kWhite;
    const std::vector<uint32_t>& row = raster_.rows[static_cast<size_t>(y)];
    return static_cast<uint32_t>(x) < row.size() ? row[static_cast<size_t>(x)] : kWhite;
  }

 private:
  const PclRaster& raster_;
};

}  // namespace

void Chaincode::trace(const PclRaster& raster, int32_t x0, int32_t y0, uint32_t c) {
  moves.clear();
  freeRows();
  const Pixels P(raster);
  // A closed walk crosses each pixel edge at most once per direction.
  const int64_t maxSteps = 4 * (int64_t{raster.width} + 2) * (int64_t{raster.height} + 2) + 16;
  int32_t b = x0, i = y0;
  bool left = true, down = true;
  auto step = [&](bool goLeft, bool turn, int32_t offset) {
    // Offsets carry no sign; a marker is written only when the direction changes. FLIPH comes
    // before FLIPV, and the offset follows both.
    if (goLeft != left) {
      moves.push_back(FLIPH);
      left = goLeft;
    }
    if (turn) {
      moves.push_back(FLIPV);
      down = !down;
    }
    // Anything larger would collide with the marker values 32766 and 32767.
    if (offset > kMaxOffset) throw DicException("horizontal move of " + std::to_string(offset) + " pixels");
    moves.push_back(static_cast<int16_t>(offset));
  };
  auto straight = [&](int32_t offset) { moves.push_back(static_cast<int16_t>(offset)); };
  for (int64_t steps = 0;; ++steps) {
    if (steps > maxSteps) throw DicException("chain code walk does not close");
    if (down) {
      // Going down, b is the left end of a run in row i. If the pixel below belongs to the area,
      // the scan goes left along row i + 1 to the end of that run. Meeting the area again in row i
      // on the way means that another part of it joins from below, so the walk turns upward there
      // and stays in row i.
      Scan s{kNoContact, b + 1};
      if (P(b, i + 1) == c) {
        for (int32_t x = b - 1;; --x) {
          if (P(x, i + 1) != c) {
            s = {kDown, x + 1};
            break;
          }
          if (P(x, i) == c) {
            s = {kTurn, x};
            break;
          }
        }
      }
      if (s.kind == kTurn) {
        step(true, true, b - s.x);
        b = s.x;
      } else if (s.kind == kDown && s.x < b) {
        step(true, false, b - s.x);
        b = s.x;
        ++i;
      } else if (s.kind == kDown) {
        straight(0);
        ++i;
      } else {
        // Nothing lies directly below, so the scan follows row i to the right, up to the first
        // contact with the row below or to the end of the run, where the walk turns up.
        for (int32_t x = b + 1;; ++x) {
          if (P(x, i) != c) {
            s = {kTurn, x - 1};
            break;
          }
          if (P(x, i + 1) == c) {
            s = {kDown, x};
            break;
          }
        }
        step(false, s.kind == kTurn, s.x - b);
        b = s.x;
        if (s.kind == kDown) ++i;
      }
    } else {
      // The same search mirrored: b is now the right end of a run, and the scans look at row i -
      // 1.
      Scan s{kNoContact, b};
      if (P(b, i - 1) == c) {
        for (int32_t x = b + 1;; ++x) {
          if (P(x, i - 1) != c) {
            s = {kUp, x - 1};
            break;
          }
          if (P(x, i) == c) {
            s = {kTurn, x};
            break;
          }
        }
      }
      if (s.kind == kTurn) {
        step(false, true, s.x - b);
        b = s.x;
      } else if (s.kind == kUp && s.x > b) {
        step(false, false, s.x - b);
        b = s.x;
        --i;
      } else if (s.kind == kUp) {
        straight(0);
        --i;
      } else {
        for (int32_t x = b - 1;; --x) {
          if (P(x, i) != c) {
            s = {kTurn, x + 1};
            break;
          }
          if (P(x, i - 1) == c) {
            s = {kUp, x};
            break;
          }
        }
        step(true, s.kind == kTurn, b - s.x);
        b = s.x;
        if (s.kind == kUp) --i;
      }
    }
    // A single pixel closes after one step, with the moves FLIPH, FLIPV, 0.
    if (b == x0 && i == y0) break;
  }
}

void Chaincode::buildRows() {
  if (rowsBuilt_) return;
  rows_.assign(1, std::vector<int32_t>{0});
  int64_t x = 0;
  int64_t r = 0;
  bool left = true, down = true, sameRow = false;
  for (int16_t m : moves) {
    if (m == FLIPH) {
      left = !left;
    } else if (m == FLIPV) {
      sameRow = true;
      down = !down;
    } else {
      x = left ? x - m : x + m;
      // The offset after a FLIPV stays in the current row; any other offset moves one row on.
      if (sameRow)
        sameRow = false;
      else
        r += down ? 1 : -1;
      if (r < 0) throw DicException("chain code leaves its first row upward");
      if (x > kMaxRowValue || x < -kMaxRowValue) throw DicException("chain code runs outside any page");
      if (r == static_cast<int64_t>(rows_.size())) rows_.emplace_back();
      rows_[static_cast<size_t>(r)].push_back(static_cast<int32_t>(x));
    }
  }
  // A walk that ends with a turn back to downward has recorded its start twice. Two pixels side by
  // side give 0, 1, 0 in the first row, and dropping the last value leaves the pair 0, 1.
  if (down && !rows_[0].empty()) rows_[0].pop_back();
  int32_t m = 0;
  for (std::vector<int32_t>& row : rows_) {
    // Once sorted, the values of a row pair up as the inclusive left and right ends of its runs.
    std::sort(row.begin(), row.end());
    if (!row.empty()) m = std::min(m, row.front());
  }
  // Shifts the rows so that the leftmost pixel is at 0: rows 0, 1 and -2, 1 become 2, 3 and 0, 3,
  // which makes getFirstX 2 and getWidth 4.
  for (std::vector<int32_t>& row : rows_)
    for (int32_t& v : row) v -= m;
  rowsBuilt_ = true;
}

int32_t Chaincode::getFirstX() {
  buildRows();
  return rows_[0].empty() ? 0 : rows_[0][0];
}

int32_t Chaincode::getWidth() {
  buildRows();
  int32_t w = 0;
  for (const std::vector<int32_t>& row : rows_)
    if (!row.empty()) w = std::max(w, row.back());
  return w + 1;
}

int32_t Chaincode::getHeight() {
  buildRows();
  return static_cast<int32_t>(rows_.size());
}

void Chaincode::toValues(ValueList& values) const {
  for (int16_t m : moves)
    values.push_back(m == FLIPH ? 0u : m == FLIPV ? 1u : static_cast<uint32_t>(m) + 2u);
}

bool Chaincode::getSubChaincode(const ValueList& values, size_t& pos) {
  moves.clear();
  freeRows();
  bool negative = true, down = true, sameRow = false;
  int64_t sum = 0, balance = 0;
  size_t taken = 0;
  while (pos < values.size()) {
    const uint32_t v = values[pos++];
    ++taken;
    if (v == 0) {
      moves.push_back(FLIPH);
      negative = !negative;
    } else if (v == 1) {
      moves.push_back(FLIPV);
      down = !down;
      sameRow = true;
    } else {
      if (v - 2 > static_cast<uint32_t>(kMaxOffset)) throw DicException("chain code value " + std::to_string(v));
      const int32_t h = static_cast<int32_t>(v - 2);
      moves.push_back(static_cast<int16_t>(h));
      sum += negative ? -h : h;
      if (sameRow)
        sameRow = false;
      else
        balance += down ? 1 : -1;
    }
    // The code is complete when the walk is back at its origin. Both sums are also 0 after a
    // leading marker, hence the minimum of three values, the length of the single-pixel code.
    if (sum == 0 && balance == 0 && taken >= 3) return true;
  }
  return false;
}

void Chaincode::spans(int32_t x, int32_t y, std::vector<LineSegmentList>& rows, bool paint) {
  buildRows();
  for (size_t i = 0; i < rows_.size(); ++i) {
    const int64_t row = int64_t{y} + static_cast<int64_t>(i);
    if (row < 0 || row >= static_cast<int64_t>(rows.size()))
      throw DicException("chain code row " + std::to_string(row) + " outside " + std::to_string(rows.size()));
    const std::vector<int32_t>& r = rows_[i];
    for (size_t j = 0; j + 1 < r.size(); j += 2) {
      // The ends are clipped to what the 16-bit fields of a LineSegment can hold, whereas a row
      // outside the list throws.
      const int64_t a = std::max<int64_t>(0, int64_t{x} + r[j]);
      const int64_t b = std::min<int64_t>(65535, int64_t{x} + r[j + 1]);
      if (a > b) continue;
      const LineSegment s{static_cast<uint16_t>(a), static_cast<uint16_t>(b), 0xFFFFFF};
      if (paint)
        rows[static_cast<size_t>(row)].insert(s);
      else
        rows[static_cast<size_t>(row)].erase(s);
    }
  }
}

void Chaincode::paintRows(int32_t x, int32_t y, std::vector<LineSegmentList>& rows) { spans(x, y, rows, true); }

void Chaincode::eraseRows(int32_t x, int32_t y, std::vector<LineSegmentList>& rows) { spans(x, y, rows, false); }

void Chaincode::fillRaster(PclRaster& raster, int32_t x, int32_t y, uint32_t value) {
  buildRows();
  for (size_t i = 0; i < rows_.size(); ++i) {
    const int64_t row = int64_t{y} + static_cast<int64_t>(i);
    // Unlike spans, rows outside the raster are skipped here.
    if (row < 0 || row >= static_cast<int64_t>(raster.height)) continue;
    std::vector<uint32_t>& line = raster.rows[static_cast<size_t>(row)];
    const std::vector<int32_t>& r = rows_[i];
    for (size_t j = 0; j + 1 < r.size(); j += 2) {
      const int64_t a = std::max<int64_t>(0, int64_t{x} + std::min(r[j], r[j + 1]));
      const int64_t b = std::min<int64_t>(static_cast<int64_t>(line.size()) - 1, int64_t{x} + std::max(r[j], r[j + 1]));
      for (int64_t p = a; p <= b; ++p) line[static_cast<size_t>(p)] = value;
    }
  }
}
