#pragma once
// The two-class grey threshold of the spot classification: an exhaustive
// split minimising the within-class squared deviation (Otsu's criterion in
// integer arithmetic) gives two class means; the threshold is the centre of
// the emptiest 11-value window between them.
#include <cstdint>

class Threshold {
 public:
  void add(int grey) {
    if (grey < 0 || grey > 255) return;
    ++counts[grey];
    ++n;
  }
  // 0 with the threshold, or -1 ("n=%d", "assertion: n1Min=%d, n2Min=%d").
  int calculate(int32_t& threshold) const;

  // Counts and sums in 64 bits: no wrap for large histograms.
  uint64_t counts[256] = {};
  int64_t n = 0;
};
