#pragma once
// Straight lines through two points and the affine 2-D coordinate system of
// the meta meshes (single precision, as the layouts were always computed).
struct FPoint {
  double x = 0;
  double y = 0;
  // "(%d,%d)", both truncated toward zero, into buffer (at least 32 bytes).
  const char* toText(char* buffer, unsigned size) const;
};

class Gerade {
 public:
  Gerade(double x1, double y1, double x2, double y2) : x1_(x1), y1_(y1), x2_(x2), y2_(y2) {}

  bool isVertical() const noexcept;
  double slope() const noexcept { return (y1_ - y2_) / (x1_ - x2_); }
  double f(double x) const noexcept;
  bool contains(const FPoint& p) const;
  // none 1 without an intersection point; reason 1 distinct parallels, 2 the same line.
  int intersect(const Gerade& other, FPoint& s, unsigned char& none, int& reason) const;
  // -1 with "parallel" whenever the form above gives none.
  int intersect(const Gerade& other, FPoint& s) const;
  // "<-((x1,y1),(x2,y2))->"; valid until the thread's next call.
  const char* toText() const;

 private:
  double x1_, y1_, x2_, y2_;
};

class CoordinateSystem2D {
 public:
  // e1 = (p1, p2), e2 = (p3, p4); -1 with "e1, e2 linear dependent".
  int setBase(double p1, double p2, double p3, double p4);
  int setOrigin(double x, double y);
  void toLocal(double x, double y, double& u, double& v) const;

  float base[2][2] = {{1, 0}, {0, 1}};
  float inverse[2][2] = {{1, 0}, {0, 1}};
  float origin[2] = {0, 0};
  float originInBase[2] = {0, 0};
};
