#include "matrixcode/MarkerLattice.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "core/Trace.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
// Marker periods in spots: sqrt(10) net units of 4 spots.
constexpr double kSpotsPerPeriod = 12.649110640673518;
// The lattice axes against the spot grid's: atan(1/3); modulo a quarter
// turn, since the lattice is square.
constexpr double kLatticeDegrees = 90 - 18.434948822922010;
constexpr double kMaxSkewDegrees = 15;
constexpr double kMinPeriod = 7;
constexpr double kMaxPeriod = 32;
// The region searched, at most this many pixels a side (its middle): some
// 60 markers at a pitch of 1.2 px; the transform is the larger cost.
constexpr int32_t kMaxSide = 128;
// Lattice power over the spectrum's median, summed over the comb, at least.
constexpr double kMinScore = 24;
// Lattices tried on the fold, the best first.
constexpr size_t kMaxLattices = 3;

// The data around the markers average out over the cells: their bins'
// means spread by at most this much (a halftone's cells are shaped all
// over, a spread of 0.1 and more).
constexpr double kMaxDataSpread = 0.07;

// Lattice points of the comb, in units of the two reciprocal axes: the
// fundamental and the harmonics that a marker of a third of the period
// still carries.
constexpr int kComb[][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}, {2, 0}, {0, 2}, {2, 1}, {1, 2}, {2, -1}, {1, -2}};

// A comb point counts up to this power: one strong peak of another
// pattern (the moire of spots and pixels) makes no lattice.
constexpr double kCombCap = 16;
// Each of the two fundamentals at least.
constexpr double kMinFundamental = 4;

struct Spectrum {
  size_t n = 0;
  std::vector<double> power;  // n x n, rows of ky; columns kx = 0 .. n / 2
  std::vector<double> floor;  // the median power at each whole radius
  double floorAt(double kx, double ky) const {
    const size_t r = static_cast<size_t>(std::lround(std::hypot(kx, ky)));
    return floor[std::min(r, floor.size() - 1)];
  }
  int32_t w = 0, h = 0;
  std::vector<double> windowed;  // the region folded (windowedDarkness), w x h
  // The power at a frequency between bins, (kx, ky) in bins, not
  // normalized.
  double exact(double kx, double ky) const {
    // The phase turned pixel by pixel, its products written out.
    const double cx = std::cos(-2 * kPi * kx / static_cast<double>(n)), sx = std::sin(-2 * kPi * kx / static_cast<double>(n));
    double re = 0, im = 0;
    for (int32_t y = 0; y < h; ++y) {
      const double phase = -2 * kPi * ky * y / static_cast<double>(n);
      double er = std::cos(phase), ei = std::sin(phase);
      const double* row = windowed.data() + static_cast<size_t>(y) * w;
      for (int32_t x = 0; x < w; ++x) {
        re += row[x] * er, im += row[x] * ei;
        const double next = er * cx - ei * sx;
        ei = er * sx + ei * cx;
        er = next;
      }
    }
    return re * re + im * im;
  }
  double at(double kx, double ky) const {
    const long ix = std::lround(kx), iy = std::lround(ky);
    const long half = static_cast<long>(n / 2);
    if (ix <= -half || ix >= half || iy <= -half || iy >= half) return 0;
    // Columns 0 to n / 2 only: the darkness is real, so the power at -k is
    // that at k.
    const long sx = ix < 0 ? -ix : ix, sy = ix < 0 ? -iy : iy;
    const size_t x = static_cast<size_t>(sx);
    const size_t y = static_cast<size_t>((sy + static_cast<long>(n)) % static_cast<long>(n));
    return power[y * n + x] / floorAt(kx, ky);
  }
  // The comb at reciprocal axis (kx, ky) and its quarter turn; odd: only
  // the points that a lattice of the double frequency does not have.
  double comb(double kx, double ky, bool odd = false) const {
    double sum = 0;
    int count = 0;
    for (const auto& c : kComb) {
      if (odd && c[0] % 2 == 0 && c[1] % 2 == 0) continue;
      sum += std::min(at(c[0] * kx - c[1] * ky, c[0] * ky + c[1] * kx), kCombCap);
      ++count;
    }
    return odd ? sum / count : sum;
  }
  // The lattice axis near (kx, ky) to a small fraction of a bin: the
  // largest power over the comb's first points (the fundamentals and their
  // sum and difference, or all: the harmonics are the longer lever for the
  // direction, and the weaker), searched on finer and finer steps.
  double nearest(double kx, double ky, size_t points) const {
    double sum = 0;
    for (size_t i = 0; i < points; ++i) sum += exact(kComb[i][0] * kx - kComb[i][1] * ky, kComb[i][0] * ky + kComb[i][1] * kx);
    return sum;
  }
  void refine(double& kx, double& ky, size_t points) const {
    double best = nearest(kx, ky, points);
    // Steps of a fifth of a bin two either way, then of a fourteenth and of
    // a fortieth one either way.
    for (int round = 0; round < 3; ++round) {
      const double step = round == 0 ? 0.2 : round == 1 ? 0.07 : 0.025;
      const int reach = round == 0 ? 2 : 1;
      const double cx = kx, cy = ky;
      for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
          if (dx == 0 && dy == 0) continue;
          const double x = cx + dx * step, y = cy + dy * step;
          const double v = nearest(x, y, points);
          if (v > best) best = v, kx = x, ky = y;
        }
    }
  }
};

// The darkness of the region x0, y0, w x h, its mean removed, under a
// Hann window; rows of w.
std::vector<double> windowedDarkness(const GreyRaster& page, int32_t x0, int32_t y0, int32_t w, int32_t h) {
  double mean = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) mean += 255 - page.at(x0 + x, y0 + y);
  mean /= static_cast<double>(w) * h;
  std::vector<double> hannX(static_cast<size_t>(w)), hannY(static_cast<size_t>(h));
  for (int32_t x = 0; x < w; ++x) hannX[x] = 0.5 - 0.5 * std::cos(2 * kPi * (x + 0.5) / w);
  for (int32_t y = 0; y < h; ++y) hannY[y] = 0.5 - 0.5 * std::cos(2 * kPi * (y + 0.5) / h);
  std::vector<double> out(static_cast<size_t>(w) * h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      out[static_cast<size_t>(y) * w + x] = (255 - page.at(x0 + x, y0 + y) - mean) / 255 * hannY[y] * hannX[x];
  return out;
}

// The spectrum of the region x0, y0, w x h.
void regionSpectrum(const GreyRaster& page, int32_t x0, int32_t y0, int32_t w, int32_t h, Spectrum& s) {
  size_t n = 64;
  while (n < static_cast<size_t>(std::max(w, h))) n <<= 1;
  s.n = n;
  s.w = w, s.h = h;
  s.windowed = windowedDarkness(page, x0, y0, w, h);
  const std::vector<double>& dark = s.windowed;
  std::vector<std::complex<double>> grid(n * n, 0);
  std::vector<std::complex<double>> line(n);
  for (int32_t y = 0; y < h; ++y) {
    std::fill(line.begin(), line.end(), 0);
    std::copy_n(dark.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(y) * w), w, line.begin());
    fourierTransform(line);
    std::copy(line.begin(), line.end(), grid.begin() + static_cast<ptrdiff_t>(y * n));
  }
  s.power.assign(n * n, 0);
  for (size_t x = 0; x <= n / 2; ++x) {
    for (size_t y = 0; y < n; ++y) line[y] = grid[y * n + x];
    fourierTransform(line);
    for (size_t y = 0; y < n; ++y) s.power[y * n + x] = std::norm(line[y]);
  }
  // The noise at each radius: a blurred page has less of it at the high
  // frequencies.
  std::vector<std::vector<double>> rings(n / 2 + 1);
  for (size_t y = 0; y < n; ++y)
    for (size_t x = 0; x <= n / 2; ++x) {
      const double ky = y < n / 2 ? static_cast<double>(y) : static_cast<double>(y) - n;
      const size_t r = static_cast<size_t>(std::lround(std::hypot(static_cast<double>(x), ky)));
      if (r < rings.size()) rings[r].push_back(s.power[y * n + x]);
    }
  s.floor.assign(rings.size(), 1e-12);
  for (size_t r = 0; r < rings.size(); ++r) {
    std::vector<double>& ring = rings[r];
    if (ring.empty()) continue;
    std::nth_element(ring.begin(), ring.begin() + static_cast<ptrdiff_t>(ring.size() / 2), ring.end());
    s.floor[r] = std::max(ring[ring.size() / 2], 1e-12);
  }
}

// Darkness of the region folded onto one lattice cell: mean and variance
// per bin.
struct Fold {
  int32_t bins = 0;
  std::vector<double> sum, sum2, count;
  double mean(int32_t i) const { return count[i] > 0 ? sum[i] / count[i] : 0; }
  double variance(int32_t i) const {
    return count[i] > 1 ? std::max(sum2[i] / count[i] - mean(i) * mean(i), 0.0) : 0;
  }
};

// The lattice whose comb is strongest at (kx, ky), checked on the fold of
// the region x0, y0, w x h.
bool latticeAt(const GreyRaster& page, int32_t x0, int32_t y0, int32_t w, int32_t h, const Spectrum& s, double bestX,
               double bestY, MarkerLattice& out) {
  TRACE_SCOPE("markerLatticeAt");
  const double n = static_cast<double>(s.n);
  // A lattice of twice the period has the comb's points too, and more.
  while (s.comb(bestX / 2, bestY / 2, true) >= 3) {
    TRACE("twice the period");
    bestX /= 2, bestY /= 2;
    if (n / std::hypot(bestX, bestY) > 2 * kMaxPeriod) return false;
  }
  const double coarseDegrees = std::atan2(bestY, bestX) * 180 / kPi;
  // The fold on the axis (kx, ky).
  auto foldAt = [&](double kx, double ky) {
    const double fx = kx / n, fy = ky / n;  // cycles per pixel
    double degrees = std::atan2(fy, fx) * 180 / kPi;
    if (std::fabs(degrees - coarseDegrees) > 4 ||
        std::fabs(std::fmod(degrees + 360, 90) - kLatticeDegrees) > kMaxSkewDegrees)
      return false;
    degrees = std::fmod(degrees + 360, 90);
    const double period = 1 / std::hypot(fx, fy);
    // The fold: every pixel of the region by its place in its lattice cell.
    Fold fold;
    fold.bins = std::clamp(static_cast<int32_t>(std::lround(period)), 8, 32);
    const int32_t b = fold.bins;
    fold.sum.assign(static_cast<size_t>(b * b), 0);
    fold.sum2 = fold.sum;
    fold.count = fold.sum;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const double u = x * fx + y * fy, v = -x * fy + y * fx;
        const int32_t iu = std::min(static_cast<int32_t>((u - std::floor(u)) * b), b - 1);
        const int32_t iv = std::min(static_cast<int32_t>((v - std::floor(v)) * b), b - 1);
        const double d = (255 - page.at(x0 + x, y0 + y)) / 255.0;
        const size_t i = static_cast<size_t>(iv * b + iu);
        fold.sum[i] += d, fold.sum2[i] += d * d, fold.count[i] += 1;
      }
    // Hole, ring and data by their distance from the hole, in periods: the
    // marker's hole reaches about 0.07, its ring 0.16, its corners 0.22.
    // The hole is where the ring is darkest against it.
    auto wrap = [b](int32_t i) { return ((i % b) + b) % b; };
    double mean[3] = {0, 0, 0}, variance[3] = {0, 0, 0}, weight[3] = {0, 0, 0};
    double spread = 0;  // of the data bins' means
    auto parts = [&](int32_t hu, int32_t hv, bool all) {
      double squares = 0;
      for (int k = 0; k < 3; ++k) weight[k] = 0;
      for (int k = 0; k < 3; ++k) mean[k] = 0, variance[k] = 0;
      for (int32_t v = 0; v < b; ++v)
        for (int32_t u = 0; u < b; ++u) {
          const double du = (wrap(u - hu + b / 2) - b / 2) / static_cast<double>(b);
          const double dv = (wrap(v - hv + b / 2) - b / 2) / static_cast<double>(b);
          const double r = std::hypot(du, dv);
          const int part = r < 0.06 ? 0 : r >= 0.085 && r <= 0.16 ? 1 : r >= 0.25 && all ? 2 : -1;
          if (part < 0) continue;
          const int32_t i = v * b + u;
          mean[part] += fold.mean(i) * fold.count[i];
          variance[part] += fold.variance(i) * fold.count[i];
          weight[part] += fold.count[i];
          if (part == 2) squares += fold.mean(i) * fold.mean(i) * fold.count[i];
        }
      for (int k = 0; k < 3; ++k)
        if (weight[k] > 0) mean[k] /= weight[k], variance[k] /= weight[k];
      if (weight[2] > 0) spread = std::sqrt(std::max(squares / weight[2] - mean[2] * mean[2], 0.0));
    };
    int32_t hu = 0, hv = 0;
    double contrast = -1;
    for (int32_t v = 0; v < b; ++v)
      for (int32_t u = 0; u < b; ++u) {
        parts(u, v, false);
        if (mean[1] - mean[0] > contrast) contrast = mean[1] - mean[0], hu = u, hv = v;
      }
    parts(hu, hv, true);
    // How far two parts' means lie apart, in standard errors of the difference.
    auto z = [&](int a, int c) {
      const double e = std::sqrt(variance[a] / std::max(weight[a], 1.0) + variance[c] / std::max(weight[c], 1.0));
      return (mean[a] - mean[c]) / std::max(e, 1e-9);
    };
    TRACE("period %f at %f degrees; hole %f, ring %f (z %f), data %f (z %f, %f, spread %f)", period, degrees, mean[0],
          mean[1], z(1, 0), mean[2], z(1, 2), z(2, 0), spread);
    // A dark ring round a light hole, darker than the data around it, which
    // are darker than the hole: a halftone's holes or dots lie in a ground of
    // one darkness.
    if (mean[1] - mean[0] < 0.1 || mean[1] - mean[2] < 0.04 || mean[2] - mean[0] < 0.04) return false;
    if (z(1, 0) < 9 || z(1, 2) < 6 || z(2, 0) < 5 || spread > kMaxDataSpread) return false;
    out.period = period;
    out.degrees = degrees;
    out.spotPitch = period / kSpotsPerPeriod;
    TRACE("marker lattice: period %f, spot pitch %f", out.period, out.spotPitch);
    return true;
  };
  // Refined on the fundamentals first, else on the whole comb. A lattice
  // of twice the period whose cells show the marker too is the markers'
  // (every cell of half their period shows one of them: a readable code
  // would be taken for one twice as fine); of a true lattice, the cells of
  // twice its period hold three more markers among the data.
  for (const size_t points : {size_t{4}, std::size(kComb)}) {
    double kx = bestX, ky = bestY;
    s.refine(kx, ky, points);
    if (!foldAt(kx, ky)) continue;
    while (n / std::hypot(kx, ky) < kMaxPeriod && foldAt(kx / 2, ky / 2)) {
      TRACE("the marker at twice the period");
      kx /= 2, ky /= 2;
    }
    return true;
  }
  return false;
}

}  // namespace

bool findMarkerLattice(const GreyRaster& page, const ScanFrame& frame, MarkerLattice& out) {
  TRACE_SCOPE("findMarkerLattice");
  out = MarkerLattice();
  int32_t x0 = std::clamp(frame.x0, 0, page.width), x1 = std::clamp(frame.x1, 0, page.width);
  int32_t y0 = std::clamp(frame.y0, 0, page.height), y1 = std::clamp(frame.y1, 0, page.height);
  if (x1 - x0 > kMaxSide) x0 = (x0 + x1 - kMaxSide) / 2, x1 = x0 + kMaxSide;
  if (y1 - y0 > kMaxSide) y0 = (y0 + y1 - kMaxSide) / 2, y1 = y0 + kMaxSide;
  const int32_t w = x1 - x0, h = y1 - y0;
  // Three periods of the finest lattice at least.
  if (w < 3 * kMinPeriod || h < 3 * kMinPeriod) return false;
  Spectrum s;
  regionSpectrum(page, x0, y0, w, h, s);
  const double n = static_cast<double>(s.n);
  // The comb's best axes among the periods and directions a code can have.
  struct Candidate {
    double score, kx, ky;
  };
  std::vector<Candidate> candidates;
  const long half = static_cast<long>(s.n / 2);
  for (long ky = -half + 1; ky < half; ++ky)
    for (long kx = 1; kx < half; ++kx) {
      const double r = std::hypot(static_cast<double>(kx), static_cast<double>(ky));
      if (n / r < kMinPeriod || n / r > kMaxPeriod) continue;
      const double degrees = std::atan2(static_cast<double>(ky), static_cast<double>(kx)) * 180 / kPi;
      if (std::fabs(std::fmod(degrees + 360, 90) - kLatticeDegrees) > kMaxSkewDegrees) continue;
      if (s.at(kx, ky) < kMinFundamental || s.at(-ky, kx) < kMinFundamental) continue;
      const double v = s.comb(static_cast<double>(kx), static_cast<double>(ky));
      if (v >= kMinScore) candidates.push_back({v, static_cast<double>(kx), static_cast<double>(ky)});
    }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
  // The best few lattices (a moire of spots and pixels can outscore the
  // markers'): a candidate near one tried, or near its quarter turn, is the
  // same lattice.
  std::vector<Candidate> tried;
  for (const Candidate& c : candidates) {
    if (tried.size() == kMaxLattices) break;
    bool same = false;
    for (const Candidate& t : tried)
      same = same || std::hypot(c.kx - t.kx, c.ky - t.ky) <= 2 || std::hypot(c.kx + t.ky, c.ky - t.kx) <= 2;
    if (same) continue;
    tried.push_back(c);
    TRACE("region (%d,%d)-(%d,%d), %d-point transform, comb %f at (%f,%f)", x0, y0, x1, y1, static_cast<int>(s.n),
          c.score, c.kx, c.ky);
    if (latticeAt(page, x0, y0, w, h, s, c.kx, c.ky, out)) {
      out.score = c.score;
      return true;
    }
  }
  return false;
}
