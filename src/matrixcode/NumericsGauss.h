#pragma once
// Normal distributions of the fuzzy-square sampler: the upper-tail
// probability from a five-decimal table, the points of equal density of two
// distributions and their common area.
class GaussNV {
 public:
  GaussNV() = default;
  GaussNV(float m, float v) : mean(m), variance(v) {}

  // P(Z > x) for a standard normal Z.
  static float alphaN01(double x);
  // The table entry Q(k / 100), k = 0..409.
  static double tableQ(int k);
  float alpha(double x) const;
  double density(double x) const;
  // Abscissae of equal density; always 0.
  int interSect(const GaussNV& other, int& n, double& s1, double& s2) const;
  // 0 with the overlap, or -1 ("n=%d not yet handled").
  int commonArea(const GaussNV& other, float& area) const;

  float mean = 0;
  float variance = 1;
};

// Real roots of a x^2 + b x + c = 0.
void solveQuadratic(double a, double b, double c, int& n, double& x1, double& x2);
