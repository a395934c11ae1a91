/*
 * Computes with infinite lines given by two points and converts page points into an affine
 * coordinate system. The line methods first separate off vertical lines, since the slope form
 * divides by the x difference; an intersection is solved from slopes and intercepts and then
 * tested against both lines. The coordinate system must get its base before its origin, because
 * the origin is stored already multiplied by the inverse base.
 */
#include "matrixcode/Geometry.h"

#include <cmath>
#include <cstdio>

#include "core/Trace.h"
#include "matrixcode/NumericsMatrix.h"

namespace {
// Bounds x differences as well as slope differences, so nearly vertical and nearly parallel lines
// count as exactly so.
constexpr double kVertical = 1e-7;
constexpr double kOnLine = 1e-5;
}  // namespace

const char* FPoint::toText(char* buffer, unsigned size) const {
  std::snprintf(buffer, size, "(%d,%d)", static_cast<int>(std::trunc(x)), static_cast<int>(std::trunc(y)));
  return buffer;
}

bool Gerade::isVertical() const noexcept { return std::fabs(x2_ - x1_) < kVertical; }

// Must not be called on a vertical line, where the slope divides by zero or almost zero.
double Gerade::f(double x) const noexcept {
  const double m = slope();
  return y1_ - m * x1_ + m * x;
}

const char* Gerade::toText() const {
  thread_local char text[128];
  // Both points are formatted before the outer print reads them, so each needs its own buffer.
  char a[32];
  char b[32];
  std::snprintf(text, sizeof text, "<-(%s,%s)->", FPoint{x1_, y1_}.toText(a, sizeof a), FPoint{x2_, y2_}.toText(b, sizeof b));
  return text;
}

bool Gerade::contains(const FPoint& p) const {
  TRACE_SCOPE("Gerade::contains");
  if (isVertical()) return std::fabs(x1_ - p.x) < kVertical;
  char text[32];
  const double fx = f(p.x);
  if (std::fabs(p.y - fx) >= kOnLine) {
    TRACE("%s nicht auf %s,f(x)=%f", p.toText(text, sizeof text), toText(), fx);
    return false;
  }
  TRACE("%s liegt auf %s", p.toText(text, sizeof text), toText());
  return true;
}

int Gerade::intersect(const Gerade& other, FPoint& s, unsigned char& none, int& reason) const {
  TRACE_SCOPE("Gerade::intersect");
  none = 0;
  reason = 0;
  const bool v1 = isVertical();
  const bool v2 = other.isVertical();
  if (v1 && v2) {
    none = 1;
    reason = other.x1_ == x1_ ? 2 : 1;
    return 0;
  }
  if (v1) {
    s.x = x1_;
    s.y = other.f(s.x);
  } else if (v2) {
    s.x = other.x1_;
    s.y = f(s.x);
  } else {
    const double m1 = slope();
    const double m2 = other.slope();
    const double c1 = y1_ - m1 * x1_;
    const double c2 = other.y1_ - m2 * other.x1_;
    const double d = c2 - c1;
    if (std::fabs(m2 - m1) < kVertical) {
      none = 1;
      reason = std::fabs(d) >= kVertical ? 1 : 2;
      return 0;
    }
    // For y = x and y = -x + 4, d is 4 and the slopes differ by 2, giving the point (2, 2).
    s.x = d / (m1 - m2);
    s.y = f(s.x);
  }
  // Rounding can push the computed point off a line by more than the tolerance; none is then 1
  // while reason stays 0.
  none = (contains(s) && other.contains(s)) ? 0 : 1;
  return 0;
}

int Gerade::intersect(const Gerade& other, FPoint& s) const {
  TRACE_SCOPE("Gerade::intersect(FPoint)");
  unsigned char none = 0;
  int reason = 0;
  intersect(other, s, none, reason);
  if (none) return TRACE_ERROR("parallel");
  return 0;
}

int CoordinateSystem2D::setBase(double p1, double p2, double p3, double p4) {
  TRACE_SCOPE("CoordinateSystem2D::setBase");
  Matrix m(2, 2);
  m(0, 0) = p1;
  m(0, 1) = p3;
  m(1, 0) = p2;
  m(1, 1) = p4;
  Matrix inv(2, 2);
  bool singular = false;
  TRACE_LINE();
  if (invert(m, inv, singular) != 0) return -1;
  if (singular) return TRACE_ERROR("e1, e2 linear dependent");
  // Copied only after the inversion succeeded, so a failed call leaves the previous base in place.
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      base[i][j] = static_cast<float>(m(i, j));
      inverse[i][j] = static_cast<float>(inv(i, j));
    }
  return 0;
}

int CoordinateSystem2D::setOrigin(double x, double y) {
  origin[0] = static_cast<float>(x);
  origin[1] = static_cast<float>(y);
  // Uses the inverse as it is now; after a later setBase the origin has to be set again.
  for (int i = 0; i < 2; ++i) originInBase[i] = inverse[i][0] * origin[0] + inverse[i][1] * origin[1];
  return 0;
}

void CoordinateSystem2D::toLocal(double x, double y, double& u, double& v) const {
  const float p[2] = {static_cast<float>(x), static_cast<float>(y)};
  float q[2];
  for (int i = 0; i < 2; ++i) {
    float t = inverse[i][0] * p[0] + inverse[i][1] * p[1];
    // With e1 = (2, 0), e2 = (0, 4) and origin (10, 20), the point (14, 28) gives (7, 7) - (5, 5)
    // = (2, 2).
    q[i] = t - originInBase[i];
  }
  u = q[0];
  v = q[1];
}
