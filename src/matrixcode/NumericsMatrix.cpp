/*
 * Dense matrix arithmetic on shared bodies, from products up to least squares fits. Triangular
 * factorisation carries the rest: inversion solves against its result, and both the general least
 * squares and the 4 x 4 solver go through inversion. Results are built in local storage and handed
 * over at the end, because assigning a Matrix shares its body instead of copying values. A zero
 * return says that the computation ran; whether a matrix could be inverted is told by the separate
 * singular flag, which callers test before using the result.
 */
#include "matrixcode/NumericsMatrix.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Trace.h"

namespace {
constexpr size_t kTextSize = 2048;
// Matrix and vector texts have separate buffers per thread, so one of each can be in use together;
// a second matrix text overwrites the first.
thread_local char matrixText[kTextSize];
thread_local char vectorText[kTextSize];
}  // namespace

Matrix::Matrix(int width, int height) : body_(std::make_shared<Body>()) {
  // Negative sizes become 0, so the product below cannot turn into a huge unsigned element count.
  body_->width = width < 0 ? 0 : width;
  body_->height = height < 0 ? 0 : height;
  body_->data.assign(static_cast<size_t>(body_->width) * static_cast<size_t>(body_->height), 0.0);
}

void Matrix::resize(int newWidth, int newHeight) {
  if (newWidth == width() && newHeight == height()) return;
  Matrix other(newWidth, newHeight);
  // Values outside the overlap are lost when shrinking and stay 0.0 when growing.
  for (int i = 0; i < std::min(height(), other.height()); ++i)
    for (int j = 0; j < std::min(width(), other.width()); ++j) other(i, j) = (*this)(i, j);
  // This handle alone moves to the new body; other handles that shared the old one keep the old
  // size and values.
  body_ = other.body_;
}

Matrix Matrix::copy() const {
  Matrix other(width(), height());
  other.body_->data = body_->data;
  return other;
}

int setIdentity(Matrix& m) {
  for (int i = 0; i < m.height(); ++i)
    for (int j = 0; j < m.width(); ++j) m(i, j) = i == j ? 1.0 : 0.0;
  return 0;
}

int multiply(const Matrix& a, const Matrix& b, Matrix& c) {
  TRACE_SCOPE("multiply");
  if (a.width() != b.height()) return TRACE_ERROR("a.width()(%d)!=b.height()(%d)", a.width(), b.height());
  // The product is collected in its own matrix, so c may be the same object as a or b without
  // spoiling elements still to be read.
  Matrix result(b.width(), a.height());
  for (int i = 0; i < a.height(); ++i)
    for (int j = 0; j < b.width(); ++j) {
      double sum = 0.0;
      for (int k = 0; k < a.width(); ++k) sum += a(i, k) * b(k, j);
      result(i, j) = sum;
    }
  c = result;
  return 0;
}

int multiply(const Matrix& m, const Vector& x, Vector& y) {
  TRACE_SCOPE("multiply");
  Vector result(static_cast<size_t>(m.height()), 0.0);
  // The resize comes before the size check, so y has its new length even when the call fails.
  y.resize(static_cast<size_t>(m.height()), 0.0);
  if (static_cast<size_t>(m.width()) != x.size()) return TRACE_ERROR("dimension mismatch");
  for (int i = 0; i < m.height(); ++i) {
    double sum = 0.0;
    for (int j = 0; j < m.width(); ++j) sum += m(i, j) * x[static_cast<size_t>(j)];
    result[static_cast<size_t>(i)] = sum;
  }
  y = result;
  return 0;
}

// On success f times the original a equals the upper triangular matrix left in a. Both are changed
// in place, so a caller that still needs its matrix passes a copy.
int triangulize(Matrix& a, Matrix& f, bool& singular) {
  TRACE_SCOPE("triangulize");
  const int n = a.height();
  if (a.width() != n) return TRACE_ERROR("matrix %dx%d not square", a.width(), n);
  if (f.width() != n || f.height() != n) f = Matrix(n, n);
  setIdentity(f);
  singular = false;
  for (int i = 0; i + 1 < n; ++i) {
    int p = i;
    double max = std::fabs(a(i, i));
    // The row with the largest absolute value in the column becomes the pivot row, which keeps
    // every elimination factor at 1 or below in size.
    for (int r = i + 1; r < n; ++r)
      if (std::fabs(a(r, i)) > max) {
        max = std::fabs(a(r, i));
        p = r;
      }
    TRACE("max=%f, pivot=%d", max, p);
    // Just an exact zero counts as singular; a nearly singular matrix passes. On this return a and
    // f are left half reduced.
    if (max == 0.0) {
      singular = true;
      return 0;
    }
    if (p != i)
      for (int j = 0; j < n; ++j) {
        // f takes the same swaps and subtractions as a, which is what keeps it the record of the
        // row operations.
        std::swap(a(i, j), a(p, j));
        std::swap(f(i, j), f(p, j));
      }
    for (int k = i + 1; k < n; ++k) {
      double factor = a(k, i) / a(i, i);
      // The eliminated element is set to an exact zero, so the loop below can start at i + 1 and
      // no rounding residue remains under the diagonal.
      a(k, i) = 0.0;
      for (int j = i + 1; j < n; ++j) a(k, j) -= factor * a(i, j);
      for (int j = 0; j < n; ++j) f(k, j) -= factor * f(i, j);
    }
    if (traceScope_.enabled()) {
      TRACE("f=\n%s", matrixToString(f));
      TRACE("tri=\n%s", matrixToString(a));
    }
  }
  // The elimination loop stops before the last column, so its pivot is tested here. An empty
  // matrix counts as singular too.
  if (n == 0 || a(n - 1, n - 1) == 0.0) singular = true;
  return 0;
}

int invert(const Matrix& a, Matrix& inv, bool& singular) {
  TRACE_SCOPE("invert");
  const bool tracing = traceScope_.enabled();
  if (tracing) TRACE("m=\n%s", matrixToString(a));
  // A plain assignment would share the body, and the factorisation would then destroy a.
  Matrix t = a.copy();
  Matrix f;
  TRACE_LINE();
  if (triangulize(t, f, singular) != 0) return -1;
  TRACE("singular=%s", singular ? "true" : "false");
  // inv is left as it was when a is singular.
  if (singular) return 0;
  const int n = a.height();
  if (tracing) {
    TRACE("tri=\n%s", matrixToString(t));
    TRACE("f=\n%s", matrixToString(f));
    TRACE("m=\n%s", matrixToString(a));
    Matrix fm;
    if (multiply(f, a, fm) != 0) return -1;
    TRACE("f*m=\n%s", matrixToString(fm));
  }
  Matrix result(n, n);
  // Back substitution solves t * result = f column by column from the bottom row up, since row i
  // needs the rows below it. For rows (0 2), (4 0) the pivot swap gives t = (4 0), (0 2) and f =
  // (0 1), (1 0), hence the inverse (0 0.25), (0.5 0).
  for (int j = 0; j < n; ++j)
    for (int i = n - 1; i >= 0; --i) {
      double sum = 0.0;
      for (int k = n - 1; k > i; --k) sum += t(i, k) * result(k, j);
      result(i, j) = (f(i, j) - sum) / t(i, i);
    }
  // With a fitting size the values go into the existing body, so handles sharing it see the
  // inverse as well.
  if (inv.width() != n || inv.height() != n) inv = Matrix(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) inv(i, j) = result(i, j);
  if (tracing) {
    TRACE("minv=\n%s", matrixToString(inv));
    Matrix mm;
    if (multiply(a, inv, mm) != 0) return -1;
    TRACE("m*minv=\n%s", matrixToString(mm));
  }
  return 0;
}

// Replaces m by its inverse in a new body. When singular is set, m has become the zero matrix that
// inv started as, so singular must be tested before m is used.
int invert(Matrix& m, bool& singular) {
  TRACE_SCOPE("invert(Matrix)");
  Matrix inv(m.height(), m.height());
  TRACE_LINE();
  if (invert(m, inv, singular) != 0) return -1;
  m = inv;
  return 0;
}

int lsqEstimate(const Matrix& X, const Vector& y, Vector& b) {
  TRACE_SCOPE("lsqEstimate");
  const bool tracing = traceScope_.enabled();
  // The constructor takes the width first, so passing X's height as the width gives the transposed
  // shape.
  Matrix Xt(X.height(), X.width());
  for (int i = 0; i < X.height(); ++i)
    for (int j = 0; j < X.width(); ++j) Xt(j, i) = X(i, j);
  Matrix XtX;
  TRACE_LINE();
  if (multiply(Xt, X, XtX) != 0) return -1;
  if (tracing) TRACE("XtX=\n%s", matrixToString(XtX));
  bool singular = false;
  TRACE_LINE();
  if (invert(XtX, singular) != 0) return -1;
  if (singular) return TRACE_ERROR("X singulaer");
  if (tracing) {
    TRACE("inv(XtX)=\n%s", matrixToString(XtX));
    TRACE("Xt=\n%s", matrixToString(Xt));
    TRACE("y=\n%s", vectorToString(y));
  }
  Vector Xty;
  TRACE_LINE();
  if (multiply(Xt, y, Xty) != 0) return -1;
  if (tracing) TRACE("Xty=\n%s", vectorToString(Xty));
  // XtX holds its own inverse by now, because the one-matrix invert replaced it.
  if (multiply(XtX, Xty, b) != 0) return -1;
  if (tracing) TRACE("b=\n%s", vectorToString(b));
  return 0;
}

int solveEquation4(const double* c0, const double* c1, const double* c2, const double* c3, const double* r, double* out) {
  TRACE_SCOPE("solveEquation4");
  Matrix m(4, 4);
  const double* columns[4] = {c0, c1, c2, c3};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k) m(i, k) = columns[k][i];
  bool singular = false;
  TRACE_LINE();
  if (invert(m, singular) != 0) return -1;
  if (singular) return TRACE_ERROR("Matrix singulaer");
  for (int i = 0; i < 4; ++i) {
    double sum = 0.0;
    for (int j = 0; j < 4; ++j) sum += m(i, j) * r[j];
    // Each row reads all of r after earlier elements of out were written, so out must not overlap
    // r.
    out[i] = sum;
  }
  return 0;
}

const char* matrixToString(const Matrix& m) {
  size_t length = 0;
  matrixText[0] = 0;
  char element[64];
  for (int i = 0; i < m.height(); ++i) {
    // The extra pass at j == width writes the line end.
    for (int j = 0; j <= m.width(); ++j) {
      int n = j < m.width() ? std::snprintf(element, sizeof element, "%f ", m(i, j)) : std::snprintf(element, sizeof element, "\n");
      // The reserve leaves room for the dots and the terminating zero, whichever element fails to
      // fit.
      if (length + static_cast<size_t>(n) + 6 > kTextSize - 1) {
        std::memcpy(matrixText + length, "...", 4);
        return matrixText;
      }
      std::memcpy(matrixText + length, element, static_cast<size_t>(n) + 1);
      length += static_cast<size_t>(n);
    }
  }
  return matrixText;
}

const char* vectorToString(const Vector& v) {
  size_t length = 0;
  vectorText[0] = 0;
  char element[64];
  for (double x : v) {
    int n = std::snprintf(element, sizeof element, "%f\n", x);
    if (length + static_cast<size_t>(n) + 4 > kTextSize - 1) {
      std::memcpy(vectorText + length, "...", 4);
      return vectorText;
    }
    std::memcpy(vectorText + length, element, static_cast<size_t>(n) + 1);
    length += static_cast<size_t>(n);
  }
  return vectorText;
}

void BilinearTransformation::addTiePoint(double x1, double x2, double y1, double y2) {
  // Sources are compared exactly, and the first target entered for a source wins.
  for (const TiePoint& p : tiePoints_)
    if (p.x1 == x1 && p.x2 == x2) return;
  tiePoints_.push_front(TiePoint{x1, x2, y1, y2});
}

// Adds up the normal equations directly, so no matrix with a row per point is needed. A point (2,
// 3) has the terms 1, 2, 3, 6 and adds 2 * 6 = 12 to n[1][3].
int BilinearTransformation::lsqEstimate() {
  TRACE_SCOPE("BilinearTransformation::lsqEstimate");
  const bool tracing = traceScope_.enabled();
  double n[4][4] = {};
  double r1[4] = {};
  double r2[4] = {};
  for (const TiePoint& p : tiePoints_) {
    if (tracing) TRACE("x1=%f, x2=%f", p.x1, p.x2);
    const double phi[4] = {1.0, p.x1, p.x2, p.x1 * p.x2};
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) n[i][j] += phi[i] * phi[j];
      r1[i] += phi[i] * p.y1;
      r2[i] += phi[i] * p.y2;
    }
  }
  TRACE_LINE();
  // The rows of n are passed as columns, which is the same thing because n is symmetric.
  if (solveEquation4(n[0], n[1], n[2], n[3], r1, a) != 0) return -1;
  TRACE_LINE();
  if (solveEquation4(n[0], n[1], n[2], n[3], r2, b) != 0) return -1;
  return 0;
}

void BilinearTransformation::transform(double x1, double x2, double& y1, double& y2) const {
  // The terms are grouped to save a multiplication: a = {1, 2, 3, 4} at (2, 5) gives (8 + 3) * 5 +
  // 4 + 1 = 60.
  y1 = (x1 * a[3] + a[2]) * x2 + x1 * a[1] + a[0];
  y2 = x2 * (x1 * b[3] + b[2]) + x1 * b[1] + b[0];
}

const char* BilinearTransformation::toString() const {
  thread_local char text[512];
  std::snprintf(text, sizeof text, "(y1,y2)=(%f+%f*x1+%f*x2+%f*x1*x2,%f+%f*x1+%f*x2+%f*x1*x2)", a[0], a[1], a[2], a[3], b[0],
                b[1], b[2], b[3]);
  return text;
}
