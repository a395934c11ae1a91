#include "matrixcode/ScanFrame.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <complex>
#include <cstring>
#include <emmintrin.h>

#include "core/Trace.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kTile = 16;

// The differences of a tile row's pixels to their right and lower
// neighbours (row holds kTile + 1 pixels); a fixed count, so the compiler
// sums them as byte blocks.
int32_t tileRowActivity(const uint8_t* row, const uint8_t* below) {
  int32_t sum = 0;
  for (int32_t x = 0; x < kTile; ++x) sum += std::abs(row[x] - row[x + 1]);
  for (int32_t x = 0; x < kTile; ++x) sum += std::abs(row[x] - below[x]);
  return sum;
}
}  // namespace

void greyRowOf(const MatrixImage& page, int32_t y, uint8_t* dst) {
  const int32_t width = std::max(page.width, 0);
  const uchar* row = page.pixels.data() + static_cast<int64_t>(page.height - 1 - y) * page.stride;
  if (page.bpp == 8) {
    std::copy(row, row + width, dst);
  } else if (page.bpp == 24) {
    for (int32_t x = 0; x < width; ++x) dst[x] = row[3 * x];
  } else if (page.bpp == 1) {
    // Eight pixels a byte from a table of the 256 bytes' grey values.
    static const auto kGrey = [] {
      std::array<std::array<uint8_t, 8>, 256> table{};
      for (int v = 0; v < 256; ++v)
        for (int k = 0; k < 8; ++k) table[v][k] = ((v >> (7 - k)) & 1) ? 255 : 0;
      return table;
    }();
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) std::memcpy(dst + x, kGrey[row[x / 8]].data(), 8);
    for (; x < width; ++x) dst[x] = ((row[x / 8] >> (7 - x % 8)) & 1) ? 255 : 0;
  } else {
    std::fill(dst, dst + width, 255);
  }
}

void greyRasterOf(const MatrixImage& page, GreyRaster& out) {
  out.width = std::max(page.width, 0);
  out.height = std::max(page.height, 0);
  out.values.assign(static_cast<size_t>(out.width) * out.height, 255);
  for (int32_t y = 0; y < out.height; ++y) greyRowOf(page, y, out.values.data() + static_cast<size_t>(y) * out.width);
}

void greyRasterOf(const MatrixImage& page, GreyRaster& out, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  const int32_t width = std::max(page.width, 0);
  const int32_t height = std::max(page.height, 0);
  x0 = std::clamp(x0, 0, width), x1 = std::clamp(x1, x0, width);
  y0 = std::clamp(y0, 0, height), y1 = std::clamp(y1, y0, height);
  if (x0 == 0 && y0 == 0 && x1 == width && y1 == height) return greyRasterOf(page, out);
  out.width = x1 - x0;
  out.height = y1 - y0;
  out.values.assign(static_cast<size_t>(out.width) * out.height, 255);
  std::vector<uint8_t> row(static_cast<size_t>(width));
  for (int32_t y = y0; y < y1; ++y) {
    greyRowOf(page, y, row.data());
    std::copy(row.begin() + x0, row.begin() + x1, out.values.begin() + static_cast<long>(y - y0) * out.width);
  }
}

namespace {
// Pixel x of row is a speck (above and below: the rows around it).
uint8_t speckAt(const uint8_t* above, const uint8_t* row, const uint8_t* below, int32_t x) {
  constexpr uint8_t kLevel = 96;
  auto far = [](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a > b ? a - b : b - a) > kLevel; };
  const uint8_t v = row[x];
  return static_cast<uint8_t>(((v <= 16) | (v >= 239)) & far(v, row[x - 1]) & far(v, row[x + 1]) & far(v, above[x]) &
                              far(v, below[x]));
}
// The same for the 16 pixels from x (pixels x - 1 .. x + 16 of the row
// inside it), bit i for pixel x + i: every test made on all of them at
// once, without a branch on the grey values.
uint32_t speckBits16(const uint8_t* above, const uint8_t* row, const uint8_t* below, int32_t x) {
  auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  const __m128i zero = _mm_setzero_si128();
  const __m128i v = load(row + x);
  // Not more than 96 apart: the difference is 0 once 96 is taken off.
  auto near = [&](const __m128i n) {
    const __m128i diff = _mm_or_si128(_mm_subs_epu8(v, n), _mm_subs_epu8(n, v));
    return _mm_cmpeq_epi8(_mm_subs_epu8(diff, _mm_set1_epi8(96)), zero);
  };
  // Up to 16 or from 239: v - 16 or 239 - v is 0 (saturated).
  const __m128i extreme = _mm_or_si128(_mm_cmpeq_epi8(_mm_subs_epu8(v, _mm_set1_epi8(16)), zero),
                                       _mm_cmpeq_epi8(_mm_subs_epu8(_mm_set1_epi8(static_cast<char>(239)), v), zero));
  const __m128i anyNear = _mm_or_si128(_mm_or_si128(near(load(row + x - 1)), near(load(row + x + 1))),
                                       _mm_or_si128(near(load(above + x)), near(load(below + x))));
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_andnot_si128(anyNear, extreme)));
}
const uint8_t* rowOf(const GreyRaster& page, int32_t y) { return &page.values[static_cast<size_t>(y) * page.width]; }

// The specks among columns x0 .. x1 - 1 of rows y0 .. y1 - 1, given to
// `each` as (y, x, bits) for up to 16 pixels from x, bit i for pixel x + i.
template <class Each>
void eachSpeckRow(const GreyRaster& page, int32_t x0, int32_t y0, int32_t x1, int32_t y1, const Each& each) {
  x0 = std::max(x0, 1), y0 = std::max(y0, 1);
  x1 = std::min(x1, page.width - 1), y1 = std::min(y1, page.height - 1);
  for (int32_t y = y0; y < y1 && x0 < x1; ++y) {
    const uint8_t* row = rowOf(page, y);
    const uint8_t* above = row - page.width;
    const uint8_t* below = row + page.width;
    int32_t x = x0;
    for (; x + 16 <= x1; x += 16)
      if (const uint32_t bits = speckBits16(above, row, below, x)) each(y, x, bits);
    uint32_t bits = 0;
    for (int32_t i = 0; x + i < x1; ++i) bits |= static_cast<uint32_t>(speckAt(above, row, below, x + i)) << i;
    if (bits != 0) each(y, x, bits);
  }
}

int64_t specksIn(const GreyRaster& page, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  int64_t specks = 0;
  eachSpeckRow(page, x0, y0, x1, y1, [&](int32_t, int32_t, uint32_t bits) { specks += __builtin_popcount(bits); });
  return specks;
}
}  // namespace

bool isSpeck(const GreyRaster& page, int32_t x, int32_t y) {
  if (x <= 0 || y <= 0 || x >= page.width - 1 || y >= page.height - 1) return false;
  const uint8_t* row = rowOf(page, y);
  return speckAt(row - page.width, row, row + page.width, x) != 0;
}

void removeSpecks(GreyRaster& page) {
  TRACE_SCOPE("removeSpecks");
  std::vector<std::pair<size_t, uint8_t>> changes;
  eachSpeckRow(page, 1, 1, page.width - 1, page.height - 1, [&](int32_t y, int32_t from, uint32_t bits) {
    for (; bits != 0; bits &= bits - 1) {
      const int32_t x = from + __builtin_ctz(bits);
      int n[4] = {page.at(x - 1, y), page.at(x + 1, y), page.at(x, y - 1), page.at(x, y + 1)};
      std::sort(n, n + 4);
      changes.emplace_back(static_cast<size_t>(y) * page.width + x, static_cast<uint8_t>((n[1] + n[2]) / 2));
    }
  });
  for (const auto& [at, value] : changes) page.values[at] = value;
  TRACE("removed %d specks", static_cast<int>(changes.size()));
}

namespace {

// Each tile's activity: the differences of its pixels to their right and
// lower neighbours over every other row, counted twice, per pixel; rows(y)
// gives the grey values of row y (from the top), valid until rows is asked
// for the row after the next.
template <class Rows>
void tileActivity(int32_t width, int32_t height, Rows rows, int32_t tw, int32_t th, std::vector<double>& activity) {
  std::vector<int64_t> sums(static_cast<size_t>(tw) * th, 0);
  const int32_t withRight = std::min(tw * kTile, width - 1);  // columns with a right neighbour
  const int32_t full = std::min(tw, (width - 1) / kTile);      // tiles whose pixels all have one
  for (int32_t y = 0; y < th * kTile; y += 2) {
    const uint8_t* row = rows(y);
    const uint8_t* below = y + 1 < height ? rows(y + 1) : row;
    int64_t* tileSums = sums.data() + static_cast<size_t>(y / kTile) * tw;
    for (int32_t tx = 0; tx < full; ++tx) tileSums[tx] += tileRowActivity(row + tx * kTile, below + tx * kTile);
    for (int32_t tx = full; tx < tw; ++tx) {
      const int32_t x0 = tx * kTile;
      const int32_t x1 = std::min(x0 + kTile, withRight);
      int32_t sum = 0;
      for (int32_t x = x0; x < x1; ++x)
        sum += std::abs(row[x] - row[x + 1]) + std::abs(row[x] - below[x]);
      for (int32_t x = std::max(x0, withRight); x < x0 + kTile; ++x) sum += std::abs(row[x] - below[x]);
      tileSums[tx] += sum;
    }
  }
  activity.assign(sums.size(), 0);
  for (size_t i = 0; i < sums.size(); ++i) activity[i] = static_cast<double>(2 * sums[i]) / (kTile * kTile);
}

}  // namespace

// The tiles of the largest activity and the 8-connected tiles around them
// of at least a third of it.
void CodeActivity::pooledTiles(int32_t pool, std::vector<double>& pooled) const {
  const int32_t tw = (tilesAcross + pool - 1) / pool;
  const int32_t th = (tilesDown + pool - 1) / pool;
  pooled.assign(static_cast<size_t>(tw) * th, 0);
  std::vector<int32_t> counted(pooled.size(), 0);
  for (int32_t y = 0; y < tilesDown; ++y)
    for (int32_t x = 0; x < tilesAcross; ++x) {
      const size_t t = static_cast<size_t>(y / pool) * tw + x / pool;
      pooled[t] += tiles[static_cast<size_t>(y) * tilesAcross + x];
      ++counted[t];
    }
  for (size_t t = 0; t < pooled.size(); ++t) pooled[t] /= counted[t];
}

namespace {
// A code lies in a white margin and is about as high as wide: a region
// from one page edge to the other (noise, a photograph) or more than limit
// times as wide as high or as high as wide (lines of text) is none.
bool edgeToEdge(int32_t tx0, int32_t ty0, int32_t tx1, int32_t ty1, int32_t tw, int32_t th) {
  return (tx0 == 0 && tx1 == tw - 1) || (ty0 == 0 && ty1 == th - 1);
}
bool elongated(int32_t tx0, int32_t ty0, int32_t tx1, int32_t ty1, int32_t limit) {
  const int32_t across = tx1 - tx0 + 1;
  const int32_t down = ty1 - ty0 + 1;
  return across > limit * down || down > limit * across;
}

// The 8-connected tiles of at least floor activity around tile start (tw
// tiles a row) inside the tile columns cx0..cx1 and rows cy0..cy1, marked
// in `in` (a tile marked already is not entered): their count and extent.
struct TileFlood {
  size_t count = 0;
  int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
};
TileFlood floodTiles(const std::vector<double>& activity, int32_t tw, size_t start, double floor, int32_t cx0,
                     int32_t cy0, int32_t cx1, int32_t cy1, std::vector<uint8_t>& in) {
  TileFlood r;
  std::vector<size_t> stack{start};
  in[start] = 1;
  while (!stack.empty()) {
    const size_t t = stack.back();
    stack.pop_back();
    ++r.count;
    const int32_t tx = static_cast<int32_t>(t % tw);
    const int32_t ty = static_cast<int32_t>(t / tw);
    r.x0 = std::min(r.x0, tx), r.y0 = std::min(r.y0, ty), r.x1 = std::max(r.x1, tx), r.y1 = std::max(r.y1, ty);
    for (int32_t dy = -1; dy <= 1; ++dy)
      for (int32_t dx = -1; dx <= 1; ++dx) {
        const int32_t nx = tx + dx;
        const int32_t ny = ty + dy;
        if (nx < cx0 || ny < cy0 || nx > cx1 || ny > cy1) continue;
        const size_t n = static_cast<size_t>(ny) * tw + nx;
        if (in[n] || activity[n] < floor) continue;
        in[n] = 1;
        stack.push_back(n);
      }
  }
  return r;
}
}  // namespace

bool CodeActivity::largestRegion(ScanFrame& f, int32_t pool) const {
  TRACE_SCOPE("largestRegion");
  pool = std::max(pool, 2);
  const int32_t tw = (tilesAcross + pool - 1) / pool;
  const int32_t th = (tilesDown + pool - 1) / pool;
  if (tw < 2 || th < 2) return false;
  std::vector<double> activity;
  pooledTiles(pool, activity);
  const double least = 20.0 / pool;
  // Each 8-connected set of tiles of at least the least activity once.
  std::vector<uint8_t> seen(activity.size(), 0);
  TileFlood best;
  for (size_t start = 0; start < activity.size(); ++start) {
    if (seen[start] || activity[start] < least) continue;
    const TileFlood r = floodTiles(activity, tw, start, least, 0, 0, tw - 1, th - 1, seen);
    if (r.count <= best.count || edgeToEdge(r.x0, r.y0, r.x1, r.y1, tw, th) || elongated(r.x0, r.y0, r.x1, r.y1, 3))
      continue;
    best = r;
  }
  // A few tiles are no code's.
  if (best.count < 16) return false;
  const int32_t size = kTile * pool;
  f.x0 = best.x0 * size;
  f.y0 = best.y0 * size;
  f.x1 = std::min(pageWidth, (best.x1 + 1) * size);
  f.y1 = std::min(pageHeight, (best.y1 + 1) * size);
  TRACE("%d tiles of %d px: (%d,%d)-(%d,%d)", static_cast<int>(best.count), size, f.x0, f.y0, f.x1, f.y1);
  return true;
}

bool CodeActivity::region(ScanFrame& f, int32_t seedX, int32_t seedY, int32_t pool) const {
  TRACE_SCOPE("activeRegion");
  pool = std::max(pool, 1);
  // Tiles of pool x pool tiles, their mean activity (the last column and
  // row may hold fewer).
  const int32_t tw = (tilesAcross + pool - 1) / pool;
  const int32_t th = (tilesDown + pool - 1) / pool;
  if (tw < 2 || th < 2) return false;
  const int32_t size = kTile * pool;
  std::vector<double> pooled;
  if (pool > 1) pooledTiles(pool, pooled);
  const std::vector<double>& activity = pool > 1 ? pooled : tiles;
  size_t best = static_cast<size_t>(std::max_element(activity.begin(), activity.end()) - activity.begin());
  const double top = activity[best];
  TRACE("tiles %d x %d, top activity %f", tw, th, top);
  // Larger tiles hold fewer edges per pixel: the least activity of a code
  // falls with them.
  const double least = 20.0 / pool;
  if (top < least) return false;
  // The 8-connected tiles around the best one of at least floor activity,
  // inside the tile columns cx0..cx1 and rows cy0..cy1: their extent.
  std::vector<uint8_t> in(activity.size(), 0);
  int32_t tx0 = tw, ty0 = th, tx1 = -1, ty1 = -1;
  size_t count = 0;
  auto flood = [&](double floor, int32_t cx0, int32_t cy0, int32_t cx1, int32_t cy1) {
    std::fill(in.begin(), in.end(), 0);
    const TileFlood r = floodTiles(activity, tw, best, floor, cx0, cy0, cx1, cy1, in);
    count = r.count, tx0 = r.x0, ty0 = r.y0, tx1 = r.x1, ty1 = r.y1;
  };
  auto edgeToEdge = [&] { return ::edgeToEdge(tx0, ty0, tx1, ty1, tw, th); };
  auto elongated = [&](int32_t limit) { return ::elongated(tx0, ty0, tx1, ty1, limit); };
  // The region around tile best at a third of its activity.
  auto shapedLikeACode = [&]() {
    const double peak = activity[best];
    flood(peak / 3, 0, 0, tw - 1, th - 1);
    if (count < 4) return false;
    // A band up to six times as long as wide may be a code whose moiré (a
    // fax page's scaling) leaves rows or columns of weaker activity across
    // it: it is followed across at a quarter of its peak, within its length
    // (lines of text run far longer).
    if (!edgeToEdge() && elongated(3) && !elongated(6)) {
      const bool wide = tx1 - tx0 > ty1 - ty0;
      TRACE("band (%d,%d)-(%d,%d) followed across", tx0, ty0, tx1, ty1);
      if (wide)
        flood(peak / 4, tx0, 0, tx1, th - 1);
      else
        flood(peak / 4, 0, ty0, tw - 1, ty1);
    }
    if (!edgeToEdge() && !elongated(3)) return true;
    TRACE("tiles (%d,%d)-(%d,%d) of %d x %d: not shaped like a code", tx0, ty0, tx1, ty1, tw, th);
    return false;
  };
  // In larger tiles a line of text beside a code can be the most active:
  // the regions around the next most active tiles outside those tried, of
  // at least a third of the top, a few of them.
  auto nextShapedLikeACode = [&]() {
    if (pool == 1) return false;
    std::vector<uint8_t> tried(in);
    for (int attempt = 0; attempt < 3; ++attempt) {
      size_t next = activity.size();
      for (size_t t = 0; t < activity.size(); ++t)
        if (!tried[t] && (next == activity.size() || activity[t] > activity[next])) next = t;
      if (next == activity.size() || activity[next] < top / 3) return false;
      best = next;
      TRACE("next most active tile (%d,%d)", static_cast<int>(best % tw), static_cast<int>(best / tw));
      if (shapedLikeACode()) return true;
      for (size_t t = 0; t < activity.size(); ++t) tried[t] |= in[t];
      tried[best] = 1;
    }
    return false;
  };
  // The tile where the candidate search found a marker, when there is one
  // on the page: the most active tile within two of the marker's (its
  // centre is the white hole).
  const bool seeded = seedX >= 0 && seedY >= 0 && seedX / size < tw && seedY / size < th;
  auto seedTile = [&] {
    const int32_t sx = seedX / size;
    const int32_t sy = seedY / size;
    size_t seed = static_cast<size_t>(sy) * tw + sx;
    for (int32_t y = std::max(sy - 2, 0); y <= std::min(sy + 2, th - 1); ++y)
      for (int32_t x = std::max(sx - 2, 0); x <= std::min(sx + 2, tw - 1); ++x) {
        const size_t t = static_cast<size_t>(y) * tw + x;
        if (activity[t] > activity[seed]) seed = t;
      }
    return seed;
  };
  // The tiles of a code's least activity at least, in 8-connected groups:
  // the most active tile of the group of the most tiles that holds none of
  // skip, or none (activity.size()).
  auto largestGroup = [&](const std::vector<uint8_t>& skip) {
    std::vector<uint8_t> seen(activity.size(), 0);
    std::vector<size_t> stack;
    size_t found = activity.size(), most = 0;
    for (size_t t0 = 0; t0 < activity.size(); ++t0) {
      if (seen[t0] || activity[t0] < least) continue;
      seen[t0] = 1;
      stack.assign(1, t0);
      size_t n = 0, peak = t0;
      bool skipped = false;
      while (!stack.empty()) {
        const size_t t = stack.back();
        stack.pop_back();
        ++n;
        skipped = skipped || skip[t];
        if (activity[t] > activity[peak]) peak = t;
        const int32_t tx = static_cast<int32_t>(t % tw);
        const int32_t ty = static_cast<int32_t>(t / tw);
        for (int32_t ny = std::max(ty - 1, 0); ny <= std::min(ty + 1, th - 1); ++ny)
          for (int32_t nx = std::max(tx - 1, 0); nx <= std::min(tx + 1, tw - 1); ++nx) {
            const size_t u = static_cast<size_t>(ny) * tw + nx;
            if (seen[u] || activity[u] < least) continue;
            seen[u] = 1;
            stack.push_back(u);
          }
      }
      if (!skipped && n > most) most = n, found = peak;
    }
    return found;
  };
  if (shapedLikeACode()) {
    // A line of anti-aliased text can be more active than a code printed
    // sharp beside it, and a few of its letters shaped like a code: when
    // the region does not hold the marker's tile, the region around that
    // tile is taken if it is shaped like a code and larger.
    const size_t seed = seeded && pool == 1 ? seedTile() : best;
    if (!in[seed] && activity[seed] >= least) {
      const int32_t kx0 = tx0, ky0 = ty0, kx1 = tx1, ky1 = ty1;
      const size_t kept = count, keptBest = best;
      best = seed;
      const bool larger = shapedLikeACode() && count > kept;
      if (larger) {
        TRACE("the marker's region (%d,%d)-(%d,%d) of %zu tiles, not the most active one of %zu", tx0, ty0, tx1, ty1,
              count, kept);
      } else {
        tx0 = kx0, ty0 = ky0, tx1 = kx1, ty1 = ky1, best = keptBest;
      }
    } else if (!seeded && pool == 1) {
      // No marker found (a page turned by a quarter: the first search runs
      // upright and upside down), and a few letters of a line of text can
      // be the most active region: the largest group of active tiles is
      // taken instead if it is shaped like a code and larger.
      const size_t group = largestGroup(in);
      if (group < activity.size()) {
        const int32_t kx0 = tx0, ky0 = ty0, kx1 = tx1, ky1 = ty1;
        const size_t kept = count, keptBest = best;
        best = group;
        if (shapedLikeACode() && count > kept) {
          TRACE("the largest region (%d,%d)-(%d,%d) of %zu tiles, not the most active one of %zu", tx0, ty0, tx1,
                ty1, count, kept);
        } else {
          tx0 = kx0, ty0 = ky0, tx1 = kx1, ty1 = ky1, best = keptBest;
        }
      }
    }
  } else if (!nextShapedLikeACode()) {
    // Text beside a code can be more active than the code: the region
    // around the tile where the candidate search found a marker, when that
    // tile lies outside the region that failed; without a marker (a page
    // turned by a quarter), in 16 px tiles, the largest group of active
    // tiles outside it.
    if (seeded) {
      const size_t seed = seedTile();
      TRACE("marker at (%d,%d): tile activity %f", seedX, seedY, activity[seed]);
      if (in[seed] || activity[seed] < least) return false;
      TRACE("from the marker's tile (%d,%d)", static_cast<int>(seed % tw), static_cast<int>(seed / tw));
      best = seed;
    } else {
      const size_t group = pool == 1 ? largestGroup(in) : activity.size();
      if (group == activity.size()) return false;
      TRACE("the largest group's tile (%d,%d)", static_cast<int>(group % tw), static_cast<int>(group / tw));
      best = group;
    }
    if (!shapedLikeACode()) return false;
  }
  f.x0 = tx0 * size;
  f.y0 = ty0 * size;
  f.x1 = std::min(pageWidth, (tx1 + 1) * size);
  f.y1 = std::min(pageHeight, (ty1 + 1) * size);
  return true;
}

namespace {

// One row's pixels into the sums of both axes (bins to a pixel: PerPixel).
// Each sum holds the pixels in its upper 32 bits and the darkness in its
// lower ones (a bin's strip across any region holds far fewer than 2^24
// pixels). Pixels alternate between two sets of sums, so that a run of
// pixels in one bin does not wait on its own last addition.
// Checked false: every bin is known to lie inside the sums.
template <int PerPixel, bool Checked>
void rowIntoBins(const uint8_t* row, int32_t from, int32_t to, int32_t step, const double* termU, const double* termV,
                 double rowU, double rowV, double half, uint32_t limit, uint64_t* first, uint64_t* second) {
  uint64_t* const firstV = first + limit;
  uint64_t* const secondV = second + limit;
  auto add = [&](int32_t x, uint64_t* sumU, uint64_t* sumV) {
    const uint64_t value = (uint64_t{1} << 32) | (255u - row[x]);
    const int32_t bu = static_cast<int32_t>((termU[x] + rowU + half) * PerPixel);
    const int32_t bv = static_cast<int32_t>((termV[x] + rowV + half) * PerPixel);
    if (!Checked || static_cast<uint32_t>(bu) < limit) sumU[bu] += value;
    if (!Checked || static_cast<uint32_t>(bv) < limit) sumV[bv] += value;
  };
  int32_t x = from;
  for (; x + step < to; x += 2 * step) {
    add(x, first, firstV);
    add(x + step, second, secondV);
  }
  if (x < to) add(x, first, firstV);
}

// The same for a row of the region's samples, each already its sum's
// value (see SampledRegion), every bin known to lie inside the sums.
void sampledRowIntoBins(const uint64_t* values, int32_t n, const double* termU, const double* termV, double rowU,
                        double rowV, double half, uint32_t bins, uint64_t* first, uint64_t* second) {
  uint64_t* const firstV = first + bins;
  uint64_t* const secondV = second + bins;
  // In the sums' range a bin is the same in 64 bits as in 32.
  auto add = [&](int32_t k, uint64_t* sumU, uint64_t* sumV) {
    const uint64_t value = values[k];
    sumU[static_cast<int64_t>(termU[k] + rowU + half)] += value;
    sumV[static_cast<int64_t>(termV[k] + rowV + half)] += value;
  };
  int32_t k = 0;
  for (; k + 1 < n; k += 2) {
    add(k, first, firstV);
    add(k + 1, second, secondV);
  }
  if (k < n) add(k, first, firstV);
}

// The sampled pixels of a region (every step-th column of every step-th
// row) as the values their sums add, for the many projections of one
// region.
struct SampledRegion {
  int32_t x0 = 0, y0 = 0, step = 1, across = 0, down = 0;
  std::vector<uint64_t> values;
};
// Samples up to which a region is held so (8 MB).
constexpr int64_t kHeldSamples = 1000000;

bool sampleRegion(const GreyRaster& page, const ScanFrame& f, int32_t step, SampledRegion& r) {
  r.x0 = f.x0, r.y0 = f.y0, r.step = step;
  r.across = f.x1 > f.x0 ? (f.x1 - f.x0 + step - 1) / step : 0;
  r.down = f.y1 > f.y0 ? (f.y1 - f.y0 + step - 1) / step : 0;
  if (r.across == 0 || r.down == 0 || int64_t{r.across} * r.down > kHeldSamples) return false;
  r.values.resize(static_cast<size_t>(r.across) * r.down);
  for (int32_t j = 0; j < r.down; ++j) {
    const uint8_t* row = &page.values[static_cast<size_t>(f.y0 + j * step) * page.width + f.x0];
    uint64_t* out = &r.values[static_cast<size_t>(j) * r.across];
    for (int32_t k = 0; k < r.across; ++k) out[k] = (uint64_t{1} << 32) | (255u - row[static_cast<size_t>(k) * step]);
  }
  return true;
}

// Darkness of the region projected across each grid axis at angle a
// (perPixel bins to a pixel, mean darkness per bin, the mean removed; the
// pixels of each bin in count).
// With step above 1, each sampled row starts at another column of the step
// (jittered), so that every column of a pitch the step divides is seen.
void axisProfiles(const GreyRaster& page, const ScanFrame& f, double a, int32_t step, int32_t perPixel,
                  std::vector<double> (&profile)[2], std::vector<double> (&count)[2], bool jittered = false,
                  const SampledRegion* sampled = nullptr) {
  const double c = std::cos(a);
  const double s = std::sin(a);
  const double cx = (f.x0 + f.x1) / 2.0;
  const double cy = (f.y0 + f.y1) / 2.0;
  const double half = std::hypot(f.x1 - f.x0, f.y1 - f.y0) / 2 + 2;
  const int32_t bins = static_cast<int32_t>(std::ceil(2 * half * perPixel)) + 1;
  // Integer sums: the same as in doubles (whole numbers far below 2^53).
  std::vector<uint64_t> sums(4 * static_cast<size_t>(bins), 0);
  // The column terms once per column (the same products as at each pixel).
  std::vector<double> columnU(static_cast<size_t>(std::max(f.x1 - f.x0, 0))), columnV(columnU.size());
  for (int32_t x = f.x0; x < f.x1; ++x) {
    const double dx = x - cx;
    columnU[static_cast<size_t>(x - f.x0)] = c * dx;
    columnV[static_cast<size_t>(x - f.x0)] = -s * dx;
  }
  const double* termU = columnU.data() - f.x0;
  const double* termV = columnV.data() - f.x0;
  const uint32_t limit = static_cast<uint32_t>(bins);
  uint64_t* const first = sums.data();
  uint64_t* const second = first + 2 * static_cast<size_t>(bins);
  // A bin is monotone in the column term and in the row term, each of them
  // in x and in y: the region's corners hold its least and largest bins. When
  // they lie inside the sums, every pixel's does.
  bool inside = f.x1 > f.x0 && f.y1 > f.y0;
  for (const int32_t x : {f.x0, f.x1 - 1})
    for (const int32_t y : {f.y0, f.y1 - 1}) {
      if (!inside) break;
      const double dy = y - cy;
      const int32_t bu = static_cast<int32_t>((termU[x] + s * dy + half) * perPixel);
      const int32_t bv = static_cast<int32_t>((termV[x] + c * dy + half) * perPixel);
      inside = static_cast<uint32_t>(bu) < limit && static_cast<uint32_t>(bv) < limit;
    }
  const bool held = sampled != nullptr && inside && perPixel == 1 && !jittered && sampled->step == step &&
                    sampled->x0 == f.x0 && sampled->y0 == f.y0;
  if (held) {
    // The sampled columns' terms, the same products as termU and termV's.
    const SampledRegion& r = *sampled;
    std::vector<double> sampledU(static_cast<size_t>(r.across)), sampledV(sampledU.size());
    for (int32_t k = 0; k < r.across; ++k) {
      sampledU[static_cast<size_t>(k)] = termU[f.x0 + k * step];
      sampledV[static_cast<size_t>(k)] = termV[f.x0 + k * step];
    }
    for (int32_t j = 0; j < r.down; ++j) {
      const double dy = f.y0 + j * step - cy;
      sampledRowIntoBins(&r.values[static_cast<size_t>(j) * r.across], r.across, sampledU.data(), sampledV.data(),
                         s * dy, c * dy, half, limit, first, second);
    }
  }
  for (int32_t y = f.y0; y < f.y1 && !held; y += step) {
    const double dy = y - cy;
    const double rowU = s * dy, rowV = c * dy;
    const int32_t from = jittered ? f.x0 + ((y - f.y0) / step * 3) % step : f.x0;
    const uint8_t* row = &page.values[static_cast<size_t>(y) * page.width];
    if (perPixel == 1 && inside)
      rowIntoBins<1, false>(row, from, f.x1, step, termU, termV, rowU, rowV, half, limit, first, second);
    else if (perPixel == 1)
      rowIntoBins<1, true>(row, from, f.x1, step, termU, termV, rowU, rowV, half, limit, first, second);
    else if (inside)
      rowIntoBins<4, false>(row, from, f.x1, step, termU, termV, rowU, rowV, half, limit, first, second);
    else
      rowIntoBins<4, true>(row, from, f.x1, step, termU, termV, rowU, rowV, half, limit, first, second);
  }
  for (int k = 0; k < 2; ++k) {
    profile[k].assign(static_cast<size_t>(bins), 0);
    count[k].assign(static_cast<size_t>(bins), 0);
    const uint64_t* const one = first + static_cast<size_t>(k) * bins;
    const uint64_t* const other = second + static_cast<size_t>(k) * bins;
    double total = 0, n = 0;
    for (int32_t b = 0; b < bins; ++b) {
      const uint64_t both = one[b] + other[b];
      const uint64_t pixels = both >> 32;
      count[k][b] = static_cast<double>(pixels);
      if (pixels > 0)
        profile[k][b] = static_cast<double>(both & 0xFFFFFFFFu) / count[k][b], total += profile[k][b], n += 1;
    }
    const double mean = n > 0 ? total / n : 0;
    for (int32_t b = 0; b < bins; ++b) profile[k][b] = count[k][b] > 0 ? profile[k][b] - mean : 0;
  }
}

// The grid direction: the angle at which the projections across both axes
// are sharpest (largest variance between the one-pixel bins, each bin
// weighted by its pixels), the rows and columns of spots and gaps lined up;
// searched by whole degrees from -45 to 44, then by tenths.
// A region of more than kDirectionSamples * 4 pixels is sampled on a
// jittered grid of about kDirectionSamples points.
constexpr int64_t kDirectionSamples = 400000;

void gridDirection(const GreyRaster& page, ScanFrame& f) {
  const int64_t area = static_cast<int64_t>(f.x1 - f.x0) * (f.y1 - f.y0);
  const bool sparse = area > 4 * kDirectionSamples;
  const int32_t step = sparse   ? static_cast<int32_t>(std::ceil(std::sqrt(static_cast<double>(area) / kDirectionSamples)))
                       : area > kDirectionSamples ? 2
                                                  : 1;
  std::vector<double> profile[2], count[2];
  SampledRegion region;
  const bool held = !sparse && sampleRegion(page, f, step, region);
  auto sharpness = [&](double degrees) {
    axisProfiles(page, f, degrees * kPi / 180, step, 1, profile, count, sparse, held ? &region : nullptr);
    double v = 0;
    for (int k = 0; k < 2; ++k)
      for (size_t b = 0; b < profile[k].size(); ++b) v += count[k][b] * profile[k][b] * profile[k][b];
    return v;
  };
  double best = -45, bestValue = -1, total = 0;
  int n = 0;
  for (int d = -45; d < 45; ++d) {
    const double v = sharpness(d);
    total += v;
    ++n;
    if (v > bestValue) bestValue = v, best = d;
  }
  const double coarse = best;
  for (int t = -10; t <= 10; ++t) {
    if (t == 0) continue;
    const double v = sharpness(coarse + t / 10.0);
    if (v > bestValue) bestValue = v, best = coarse + t / 10.0;
  }
  f.skewDegrees = best;
  f.coherence = total > 0 ? bestValue / (total / n) - 1 : 0;
}

}  // namespace

void fourierTransform(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2 * kPi / static_cast<double>(len));
    // The products written out: the same values as std::complex's, without
    // its call for infinite and undefined parts at every product.
    auto times = [](const std::complex<double>& x, const std::complex<double>& y) {
      return std::complex<double>(x.real() * y.real() - x.imag() * y.imag(), x.real() * y.imag() + x.imag() * y.real());
    };
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> e = 1;
      for (size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> u = a[i + k];
        const std::complex<double> v = times(a[i + k + len / 2], e);
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        e = times(e, w);
      }
    }
  }
}

namespace {

// The spot pitch: the strongest period of the region's darkness projected
// on each grid axis (quarter-pixel bins), searched from 1.3 to 24 pixels on
// the power spectrum of each profile (padded to at least twice its length,
// so that its frequencies lie closer than half a peak's width), then
// refined to a tenth of that width.
void gridPitch(const GreyRaster& page, ScanFrame& f) {
  std::vector<double> profile[2], count[2];
  axisProfiles(page, f, f.skewDegrees * kPi / 180, 1, 4, profile, count);
  const int32_t bins = static_cast<int32_t>(profile[0].size());
  // The power of a period in the profile of axis k, or of both (k = 2).
  auto power = [&](double period, int axis = 2) {
    double p = 0;
    const double w = 2 * kPi / (period * 4);
    for (int k = 0; k < 2; ++k) {
      if (axis != 2 && k != axis) continue;
      std::complex<double> z = 0;
      const std::complex<double> step = std::polar(1.0, -w);
      std::complex<double> e = 1;
      for (int32_t b = 0; b < bins; ++b) {
        if (profile[k][b] != 0) z += profile[k][b] * e;
        e *= step;
        if ((b & 255) == 255) e /= std::abs(e);
      }
      p += std::norm(z);
    }
    return p;
  };
  size_t n = 1;
  while (n < 2 * static_cast<size_t>(bins)) n <<= 1;
  std::vector<double> spectrum[2];
  for (int k = 0; k < 2; ++k) {
    std::vector<std::complex<double>> a(n, 0);
    std::copy(profile[k].begin(), profile[k].end(), a.begin());
    fourierTransform(a);
    spectrum[k].resize(n / 2);
    for (size_t j = 0; j < n / 2; ++j) spectrum[k][j] = std::norm(a[j]);
  }
  // Index j is 4 j / n cycles per pixel.
  auto frequency = [&](size_t j) { return 4.0 * static_cast<double>(j) / static_cast<double>(n); };
  auto firstAt = [&](double freq) { return static_cast<size_t>(std::ceil(freq * static_cast<double>(n) / 4)); };
  const double length = bins / 4.0;
  const double df = 1 / (2 * length);
  double bestFreq = 0, bestPower = 0, total = 0;
  int count0 = 0;
  for (size_t j = firstAt(1 / 24.0); j < n / 2 && frequency(j) <= 1 / 1.3; ++j) {
    const double p = spectrum[0][j] + spectrum[1][j];
    total += p;
    ++count0;
    if (p > bestPower) bestPower = p, bestFreq = frequency(j);
  }
  if (count0 == 0 || bestPower < 4 * total / count0) return;
  double bestPeriod = 1 / bestFreq;
  for (int k = -10; k <= 10; ++k) {
    const double p = power(1 / (bestFreq + k * df / 10));
    if (p > bestPower) bestPower = p, bestPeriod = 1 / (bestFreq + k * df / 10);
  }
  f.pitch = bestPeriod;
  // Each axis alone: the rows' pitch from 2.5 pixels up (the finer periods
  // of a binary page are its pixel steps and harmonics), the columns' within
  // 15 % of it; refined as above.
  for (int k = 0; k < 2; ++k) {
    double best = 0, bestP = 0;
    const double from = k == 0 ? 1 / 24.0 : 1 / (1.15 * f.pitchU);
    const double to = k == 0 ? 1 / 2.5 : 1 / (0.85 * f.pitchU);
    for (size_t j = firstAt(from); j < n / 2 && frequency(j) <= to; ++j)
      if (spectrum[k][j] > bestP) bestP = spectrum[k][j], best = frequency(j);
    if (best <= 0) return;
    const double at = best;
    best = 1 / at;
    for (int i = -10; i <= 10; ++i) {
      const double p = power(1 / (at + i * df / 10), k);
      if (p > bestP) bestP = p, best = 1 / (at + i * df / 10);
    }
    (k == 0 ? f.pitchU : f.pitchV) = best;
  }
}

}  // namespace

CodeActivity::CodeActivity(const MatrixImage& page)
    : pageWidth(std::max(page.width, 0)), pageHeight(std::max(page.height, 0)) {
  TRACE_SCOPE("tileActivity");
  tilesAcross = pageWidth / kTile;
  tilesDown = pageHeight / kTile;
  if (tilesAcross < 2 || tilesDown < 2) return;
  std::vector<uint8_t> converted[2];
  // 8-bit rows are read in place, others converted into two alternating rows.
  auto rows = [&](int32_t y) -> const uint8_t* {
    if (page.bpp == 8) return page.pixels.data() + static_cast<int64_t>(page.height - 1 - y) * page.stride;
    std::vector<uint8_t>& row = converted[y & 1];
    row.resize(static_cast<size_t>(pageWidth));
    greyRowOf(page, y, row.data());
    return row.data();
  };
  tileActivity(pageWidth, pageHeight, rows, tilesAcross, tilesDown, tiles);
}

int32_t CodeActivity::tileSize() { return kTile; }

void measureScanFrame(const GreyRaster& page, ScanFrame& f) {
  TRACE_SCOPE("measureScanFrame");
  f.found = true;
  gridDirection(page, f);
  gridPitch(page, f);
  const int64_t specks = specksIn(page, f.x0, f.y0, f.x1, f.y1);
  f.speckShare = static_cast<double>(specks) / (static_cast<double>(f.x1 - f.x0) * (f.y1 - f.y0));
  TRACE("region (%d,%d)-(%d,%d), skew=%f, coherence=%f, pitch=%f (%f x %f), specks=%f", f.x0, f.y0, f.x1, f.y1,
        f.skewDegrees, f.coherence, f.pitch, f.pitchU, f.pitchV, f.speckShare);
}

void measureUprightPitch(const GreyRaster& page, ScanFrame& f) {
  TRACE_SCOPE("measureUprightPitch");
  f.skewDegrees = 0;
  f.pitch = f.pitchU = f.pitchV = 0;
  gridPitch(page, f);
  TRACE("region (%d,%d)-(%d,%d), pitch=%f (%f x %f)", f.x0, f.y0, f.x1, f.y1, f.pitch, f.pitchU, f.pitchV);
}

bool normalizeScanPage(const GreyRaster& page, const ScanFrame& f, double skewDegrees, double scale, double scaleV,
                       int32_t margin, MatrixImage& out, ScanTransform& t, bool averaged) {
  TRACE_SCOPE("normalizeScanPage");
  if (!f.found || scale <= 0 || scaleV <= 0) return false;
  const double a = skewDegrees * kPi / 180;
  t.cosA = std::cos(a);
  t.sinA = std::sin(a);
  t.scale = scale;
  t.scaleV = scaleV;
  t.cx = (f.x0 + f.x1) / 2.0;
  t.cy = (f.y0 + f.y1) / 2.0;
  // The region's corners turned back: the extent of the new page.
  double umin = 0, umax = 0, vmin = 0, vmax = 0;
  const double xs[2] = {f.x0 - t.cx, f.x1 - t.cx};
  const double ys[2] = {f.y0 - t.cy, f.y1 - t.cy};
  for (double dx : xs)
    for (double dy : ys) {
      const double u = t.cosA * dx + t.sinA * dy;
      const double v = -t.sinA * dx + t.cosA * dy;
      umin = std::min(umin, u), umax = std::max(umax, u);
      vmin = std::min(vmin, v), vmax = std::max(vmax, v);
    }
  const double w = (umax - umin) * scale + 2 * margin;
  const double h = (vmax - vmin) * scaleV + 2 * margin;
  if (w < 1 || h < 1 || w * h > 64e6) return TRACE_ERROR("normalized page of %f x %f pixels", w, h), false;
  const int32_t W = static_cast<int32_t>(std::ceil(w));
  const int32_t H = static_cast<int32_t>(std::ceil(h));
  t.ox = margin - umin * scale;
  t.oy = margin - vmin * scaleV;
  if (!out.resizeImage(W, H, 8)) return false;
  // Bilinear samples; below scale 1 several per pixel, averaged, unless
  // one is asked for.
  const double least = std::min(scale, scaleV);
  const int32_t n = least < 1 && averaged ? static_cast<int32_t>(std::ceil(1 / least)) : 1;
  auto sample = [&](double x, double y) -> double {
    if (x < 0 || y < 0 || x > page.width - 1 || y > page.height - 1) return 255;
    const int32_t ix = std::min(static_cast<int32_t>(x), page.width - 2 < 0 ? 0 : page.width - 2);
    const int32_t iy = std::min(static_cast<int32_t>(y), page.height - 2 < 0 ? 0 : page.height - 2);
    const double fx = x - ix, fy = y - iy;
    const int32_t ix1 = std::min(ix + 1, page.width - 1), iy1 = std::min(iy + 1, page.height - 1);
    return (page.at(ix, iy) * (1 - fx) + page.at(ix1, iy) * fx) * (1 - fy) +
           (page.at(ix, iy1) * (1 - fx) + page.at(ix1, iy1) * fx) * fy;
  };
  // toPage's terms of a column and of a row once each, the same products
  // and sums in the same order: x = (cx + cos du) - sin dv, y = (cy + sin du) + cos dv.
  std::vector<double> columnX(static_cast<size_t>(W) * n), columnY(columnX.size());
  for (int32_t u = 0; u < W; ++u)
    for (int32_t i = 0; i < n; ++i) {
      const double du = (u + (i + 0.5) / n - 0.5 - t.ox) / t.scale;
      columnX[static_cast<size_t>(u) * n + i] = t.cx + t.cosA * du;
      columnY[static_cast<size_t>(u) * n + i] = t.cy + t.sinA * du;
    }
  std::vector<double> rowX(static_cast<size_t>(n)), rowY(rowX.size());
  for (int32_t v = 0; v < H; ++v) {
    for (int32_t j = 0; j < n; ++j) {
      const double dv = (v + (j + 0.5) / n - 0.5 - t.oy) / t.scaleV;
      rowX[static_cast<size_t>(j)] = t.sinA * dv;
      rowY[static_cast<size_t>(j)] = t.cosA * dv;
    }
    uchar* row = out.pixels.data() + static_cast<int64_t>(H - 1 - v) * out.stride;
    for (int32_t u = 0; u < W; ++u) {
      const double* cx = &columnX[static_cast<size_t>(u) * n];
      const double* cy = &columnY[static_cast<size_t>(u) * n];
      double sum = 0;
      for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i < n; ++i) sum += sample(cx[i] - rowX[static_cast<size_t>(j)], cy[i] + rowY[static_cast<size_t>(j)]);
      // lround of a value of 0 to 255: its whole part and the exact fraction.
      const double mean = sum / (n * n);
      const int32_t whole = static_cast<int32_t>(mean);
      row[u] = static_cast<uchar>(whole + (mean - whole >= 0.5 ? 1 : 0));
    }
  }
  TRACE("%d x %d from (%d,%d)-(%d,%d), skew=%f, scale=%f x %f", W, H, f.x0, f.y0, f.x1, f.y1, skewDegrees, scale,
        scaleV);
  return true;
}
