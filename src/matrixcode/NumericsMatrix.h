#pragma once
// Dense double matrices for the reader's small fits: products, triangular
// factorisation with row pivoting, inversion, least squares b = (X'X)^-1 X'y,
// a 4 x 4 solver, and the bilinear transformation fitted to tie points.
#include <forward_list>
#include <memory>
#include <vector>

using Vector = std::vector<double>;

// A handle to a shared body: copying a handle shares the values.
class Matrix {
 public:
  Matrix() : Matrix(0, 0) {}
  Matrix(int width, int height);

  int width() const noexcept { return body_->width; }
  int height() const noexcept { return body_->height; }
  double& operator()(int i, int j) noexcept { return body_->data[index(i, j)]; }
  double operator()(int i, int j) const noexcept { return body_->data[index(i, j)]; }
  // A new body of the size keeping the overlapping values; same size: nothing.
  void resize(int width, int height);
  // A handle to a new body with the same values.
  Matrix copy() const;
  bool sharesBodyWith(const Matrix& other) const noexcept { return body_ == other.body_; }

 private:
  struct Body {
    std::vector<double> data;
    int width = 0;
    int height = 0;
  };
  size_t index(int i, int j) const noexcept { return static_cast<size_t>(i) * static_cast<size_t>(body_->width) + static_cast<size_t>(j); }
  std::shared_ptr<Body> body_;
};

int setIdentity(Matrix& m);
// c = a * b; "a.width()(%d)!=b.height()(%d)" when they do not fit.
int multiply(const Matrix& a, const Matrix& b, Matrix& c);
// y = m * x; y is resized to m.height() first; "dimension mismatch".
int multiply(const Matrix& m, const Vector& x, Vector& y);
// Elimination with partial pivoting of the square a; f records the row operations.
int triangulize(Matrix& a, Matrix& f, bool& singular);
// inv = a^-1 (inv is sized to fit); 0 also when singular is set.
int invert(const Matrix& a, Matrix& inv, bool& singular);
int invert(Matrix& m, bool& singular);
// Least squares solution of X b ~ y; "X singulaer" for a singular X'X.
int lsqEstimate(const Matrix& X, const Vector& y, Vector& b);
// M out = r with the columns c0..c3 of M; "Matrix singulaer".
int solveEquation4(const double* c0, const double* c1, const double* c2, const double* c3, const double* r, double* out);

// Texts for trace lines; each valid until the thread's next call of the same kind.
const char* matrixToString(const Matrix& m);
const char* vectorToString(const Vector& v);

// y1 = a0 + a1 x1 + a2 x2 + a3 x1 x2, y2 likewise with b.
class BilinearTransformation {
 public:
  // A tie point whose source is already there is dropped.
  void addTiePoint(double x1, double x2, double y1, double y2);
  void clearTiePoints() { tiePoints_.clear(); }
  // 0, or -1 ("Matrix singulaer") when the points do not fix the four terms.
  int lsqEstimate();
  void transform(double x1, double x2, double& y1, double& y2) const;
  // Valid until the thread's next call.
  const char* toString() const;

  double a[4] = {0, 0, 0, 0};
  double b[4] = {0, 0, 0, 0};

 private:
  struct TiePoint {
    double x1, x2, y1, y2;
  };
  std::forward_list<TiePoint> tiePoints_;  // newest first
};
