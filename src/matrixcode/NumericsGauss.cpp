#include "matrixcode/NumericsGauss.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/Trace.h"

namespace {
// Q(x) = 1 - Phi(x) for x = 0.00 .. 4.09, rounded to five decimals, except
// at the hundredths below, where the table has always carried the fifth
// decimal cut instead of rounded.
constexpr int kCut[] = {4,   6,   7,   8,   17,  18,  22,  23,  24,  29,  34,  39,  40,  43,  45,
                        47,  49,  50,  51,  53,  58,  59,  63,  64,  65,  66,  69,  73,  78,  80,
                        92,  93,  95,  100, 103, 110, 129, 146, 152, 170, 173, 204, 308};

// Stored in 41 rows of 10 entries, rows from 4.0x down to 0.0x.
const std::array<double, 410>& table() {
  static const std::array<double, 410> values = [] {
    std::array<double, 410> t{};
    for (int k = 0; k < 410; ++k) {
      const double q = 0.5 * std::erfc(k / 100.0 / std::sqrt(2.0));
      double units = std::floor(q * 1e5 + 0.5);
      if (std::find(std::begin(kCut), std::end(kCut), k) != std::end(kCut)) units -= 1;
      t[static_cast<size_t>(10 * (40 - k / 10) + k % 10)] = units / 1e5;
    }
    return t;
  }();
  return values;
}
}  // namespace

double GaussNV::tableQ(int k) {
  if (k < 0 || k > 409) return 0.0;
  return table()[static_cast<size_t>(10 * (40 - k / 10) + k % 10)];
}

float GaussNV::alphaN01(double x) {
  TRACE_SCOPE("GaussNV::alphaN01");
  TRACE("x=%f", x);
  if (std::isnan(x)) return 0.5f;
  if (x < -4.09) return 1.0f;
  if (x > 4.09) return 0.0f;
  const int k = static_cast<int>(std::fabs(x) * 100);
  const double q = tableQ(k);
  const float rv = static_cast<float>(x >= 0 ? q : 1 - q);
  TRACE("x=%f, rv=%f", x, static_cast<double>(rv));
  return rv;
}

float GaussNV::alpha(double x) const { return alphaN01((x - mean) / std::sqrt(static_cast<double>(variance))); }

double GaussNV::density(double x) const {
  const double d = x - mean;
  return std::exp(-d * d / (2.0 * variance)) / std::sqrt(2.0 * M_PI * variance);
}

void solveQuadratic(double a, double b, double c, int& n, double& x1, double& x2) {
  x1 = 0;
  x2 = 0;
  if (std::fabs(a) >= 1e-7) {
    const double d = b * b - 4 * a * c;
    if (std::fabs(d) < 1e-7) {
      n = 1;
      x1 = -b / (2 * a);
    } else if (d < 0) {
      n = 0;
    } else {
      n = 2;
      x1 = (-b + std::sqrt(d)) / (2 * a);
      x2 = (-b - std::sqrt(d)) / (2 * a);
    }
    return;
  }
  if (std::fabs(b) < 1e-7) {
    n = 0;
    return;
  }
  n = 1;
  x1 = -c / b;
}

int GaussNV::interSect(const GaussNV& other, int& n, double& s1, double& s2) const {
  TRACE_SCOPE("GaussNV::interSect");
  const double m1 = mean;
  const double v1 = variance;
  const double m2 = other.mean;
  const double v2 = other.variance;
  const double a = v1 - v2;
  const double b = 2 * (v2 * m1 - v1 * m2);
  const double c = v1 * m2 * m2 - v2 * m1 * m1 - 2 * v1 * v2 * std::log(std::sqrt(v1 / v2));
  if (traceScope_.enabled())
    TRACE("m1=%f, v1=%f, s1=%f, p(m1)=%f, m2=%f, v2=%f, s2=%f, p(m2)=%f", m1, v1, std::sqrt(v1), density(m1), m2, v2,
          std::sqrt(v2), other.density(m2));
  solveQuadratic(a, b, c, n, s1, s2);
  TRACE("a=%f, b=%f, cc=%f, n=%d, s1=%f, s2=%f", a, b, c, n, s1, s2);
  return 0;
}

int GaussNV::commonArea(const GaussNV& other, float& area) const {
  TRACE_SCOPE("GaussNV::commonArea");
  int n = 0;
  double s1 = 0;
  double s2 = 0;
  interSect(other, n, s1, s2);
  const double m1 = mean;
  const double m2 = other.mean;
  auto between = [&](double s) { return (s > m1 && s < m2) || (s > m2 && s < m1); };
  double s = 0;
  if (n == 1) {
    s = s1;
  } else if (n == 2) {
    if (between(s1)) {
      s = s1;
    } else if (between(s2)) {
      s = s2;
    } else {
      area = 1;
      TRACE("m1=%f, sd1=%f, p(m1)=%f, m2=%f, sd2=%f, p(m2)=%f, s1=%f, s2=%f", m1, std::sqrt(static_cast<double>(variance)),
            density(m1), m2, std::sqrt(static_cast<double>(other.variance)), other.density(m2), s1, s2);
      return 0;
    }
  } else {
    return TRACE_ERROR("n=%d not yet handled", n);
  }
  if (s > m1)
    area = alpha(s) + other.alpha(2 * m2 - s);
  else
    area = alpha(2 * m1 - s) + other.alpha(s);
  TRACE("s=%f, mean=%f, area=%f", s, m1, static_cast<double>(area));
  return 0;
}
