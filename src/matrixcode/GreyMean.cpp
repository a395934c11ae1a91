/*
 * Prepares the weights that turn a pixel and its neighbours into the grey sum of a spot centred
 * anywhere inside that pixel. The spot size fixes n, n splits the rest indexes of each axis into
 * three zones, and each pair of zones has its own weight table, which gvMean later reads. The
 * tables hold only for the n and Z they were built with. Fractional positions become rest indexes
 * through their printed decimals, so a change in rounding there selects other weights.
 */
#include "matrixcode/GreyMean.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Trace.h"

namespace {
// The two decimals of |v| as "%.2f" prints them, found without printing
// where the rounding is not in doubt; false leaves the value to printf.
bool twoDecimals(double v, int& d) {
  const double p = std::fabs(v) * 100;
  // Written as a negation so that NaN is refused too.
  if (!(p < 1e8)) return false;
  const double whole = std::floor(p);
  const double frac = p - whole;
  // The product is itself rounded: 1.005 * 100 comes out just below 100.5, so anything this near a
  // tie is left to printf.
  if (std::fabs(frac - 0.5) < 1e-6) return false;
  d = static_cast<int>((static_cast<int64_t>(whole) + (frac > 0.5 ? 1 : 0)) % 100);
  return true;
}
}  // namespace

// Tells whether the spot crosses the pixel's low edge (0), its high edge (2) or neither (1). Since
// 2n + 1 never exceeds Z after cnvFunc2GVMean, it cannot cross both.
int CenterIndexRCBL::zone(int32_t rest) const noexcept {
  if (rest < n) return 0;
  if (rest + n > last) return 2;
  return 1;
}

int CenterIndexRCBL::cnvFunc2GVMean(float size, bool& ok) {
  TRACE_SCOPE("cnvFunc2GVMean");
  if (Z <= 0 || Z > 4096 || last != Z - 1) return TRACE_ERROR("Z=%d, last=%d", Z, last);
  // With Z = 100 and size 0.5 this is floor(49 * 0.5 + 0.5) = 25, a spot of 51 steps.
  n = static_cast<int32_t>(std::floor((static_cast<double>(Z) * size - 1) * 0.5 + 0.5));
  if (n < 0) n = 0;
  if (2 * n + 1 > Z) {
    ok = false;
    n = (Z - 1) / 2;
  } else {
    ok = true;
  }
  const int32_t ss = 2 * n + 1;
  TRACE("spotSize=%f, n=%d, ss=%d, approxim. spotsize=%f", static_cast<double>(size), n, ss, static_cast<double>(ss) / Z);
  // Every table has room for all rest pairs, but only the entries whose rests lie in its zones are
  // filled; the others stay zero.
  for (auto& row : w)
    for (auto& table : row) table.assign(static_cast<size_t>(Z) * Z, Entry{0, 0, 0, 0});
  // Splits the spot's ss steps along one axis between the pixel and its neighbour. For n = 25 and
  // Z = 100, rest 10 gives 36 and 15, rest 90 gives 35 and 16, each pair adding up to 51.
  auto overlaps = [&](int32_t i, int32_t& own, int32_t& neighbour) {
    switch (zone(i)) {
      case 0:
        own = n + i + 1;
        neighbour = n - i;
        break;
      case 2:
        own = n + Z - i;
        neighbour = n + i - last;
        break;
      default:
        own = ss;
        neighbour = 0;
    }
  };
  const bool tracing = traceScope_.enabled();
  for (int32_t I = 0; I < Z; ++I)
    for (int32_t j = 0; j < Z; ++j) {
      const int zr = zone(I);
      const int zc = zone(j);
      int32_t ro, rn, co, cn;
      overlaps(I, ro, rn);
      overlaps(j, co, cn);
      Entry& e = w[zr][zc][static_cast<size_t>(I) * Z + j];
      // The corner pixel and the row and column neighbours, in table order.
      const int32_t center = ro * co;
      const int32_t rowNb = rn * co;  // below or above
      const int32_t colNb = ro * cn;  // left or right
      const int32_t corner = rn * cn;
      // The order of the weights depends on the zones and has to match the order in which gvMean
      // multiplies them with pixels.
      if (zr == 1 && zc == 1)
        e = {center, 0, 0, 0};
      else if (zr == 1)
        e = {center, colNb, 0, 0};
      else if (zc == 1)
        e = {center, rowNb, 0, 0};
      else if (zr == 0 && zc == 0)
        e = {center, colNb, corner, rowNb};  // center, left, ll, below
      else if (zr == 0)
        e = {center, rowNb, colNb, corner};  // center, below, right, lr
      else if (zc == 0)
        e = {center, colNb, corner, rowNb};  // center, left, ul, above
      else
        e = {center, rowNb, colNb, corner};  // center, above, right, ur
      if (tracing) {
        TRACE("cix=%d, ciy=%d, rix=%d, riy=%d", I, j, zr, zc);
        static const char* const kFormats[3][3] = {
            {"w00.center=%d, .left=%d, .ll=%d, .below=%d", "w01.center=%d, .below=%d",
             "w02.center=%d, .below=%d, .right=%d, .lr=%d"},
            {"w10.center=%d, .left=%d", "w11.center=%d", "w12.center=%d, .right=%d"},
            {"w20.center=%d, .left=%d, .ul=%d, .above=%d", "w21.center=%d, .above=%d",
             "w22.center=%d, .above=%d, .right=%d, .ur=%d"}};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
        traceWriteLine(&traceScope_.scope, kFormats[zr][zc], e[0], e[1], e[2], e[3]);
#pragma GCC diagnostic pop
      }
      // The weights are products of the two axis splits, so together they must cover the whole
      // square of ss * ss steps.
      if (!(zr == 1 && zc == 1) && e[0] + e[1] + e[2] + e[3] != ss * ss) return traceSetError("%s", "");
    }
  return 0;
}

// Throws std::out_of_range when the index lies past the table, as it does before the tables are
// built.
const CenterIndexRCBL::Entry& CenterIndexRCBL::entry(int zoneRow, int zoneCol, int32_t rowRest, int32_t colRest) const {
  return w[zoneRow][zoneCol].at(static_cast<size_t>(rowRest) * static_cast<size_t>(Z) + static_cast<size_t>(colRest));
}

// Leaves a rest unchanged when Z is neither 16 nor 100 or the printed text has an unusable length,
// so callers should preset both.
void CenterIndexRCBL::toRestIndex(double a, double b, int32_t rests[2]) const {
  const double values[2] = {a, b};
  for (int k = 0; k < 2; ++k) {
    char text[64];
    if (Z == 16) {
      int len = std::snprintf(text, sizeof text, "%.3f", values[k]);
      if (len < 4 || len >= static_cast<int>(sizeof text)) continue;
      const int d = (text[len - 3] - '0') * 10 + (text[len - 2] - '0');
      // The third decimal is dropped: 3.756 gives d = 75 and rest 16 * 75 / 100 = 12.
      rests[k] = 16 * d / 100;
    } else if (Z == 100) {
      // .00 may stand for .99 (below), which printf's text decides.
      int d = 0;
      if (twoDecimals(values[k], d) && d != 0) {
        rests[k] = d;
        continue;
      }
      int len = std::snprintf(text, sizeof text, "%.2f", values[k]);
      if (len < 3 || len >= static_cast<int>(sizeof text)) continue;
      d = (text[len - 2] - '0') * 10 + (text[len - 1] - '0');
      // 0.997 prints as 1.00, which would mean step 0 of the next pixel; 99 keeps the position at
      // the end of its own pixel.
      if (d == 0 && std::strtof(text, nullptr) > static_cast<float>(values[k])) d = 99;
      rests[k] = d;
    }
  }
}

void setRect(PixRect& rect, int32_t x, int32_t y, int32_t w, int32_t h) {
  rect.moveTo(x, y);
  rect.setSize(w, h);
}

// Appends without clearing the list. An empty matrix still yields a region, with last row and
// column -1.
int calculateRegions(const MatrixCode& code, std::vector<SpotRegion>& regions) {
  TRACE_SCOPE("calculateRegions");
  const int rows = code.sptMtxHgt();
  const int columns = rows > 0 ? static_cast<int>(code.spotRows[0].size()) : 0;
  regions.push_back(SpotRegion{0, rows - 1, 0, columns - 1});
  return 0;
}
