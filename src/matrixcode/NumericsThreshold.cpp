/*
 * Picks a grey threshold from a 256-value histogram in two passes. The first moves values one by
 * one from the upper class to the lower and remembers the split with the least spread. The second
 * slides a window from the lower class mean towards the upper one and takes the centre where the
 * fewest pixels lie.
 */
#include "matrixcode/NumericsThreshold.h"

#include "core/Trace.h"

namespace {
// Count, sum and sum of squares of one class. S^2 / N does not exceed q, so the unsigned
// difference in spread cannot wrap.
struct ClassSums {
  uint64_t n = 0, s = 0, q = 0;
  // S^2 / N as the criterion has always been computed.
  uint64_t spread() const noexcept {
    if (n == 0) return 0;
    // Large sums divide first to keep the product small; the mean is then truncated, so the spread
    // comes out slightly larger.
    const uint64_t square = s < 65025 ? (s * s) / n : (s / n) * s;
    return q - square;
  }
};
}  // namespace

int Threshold::calculate(int32_t& threshold) const {
  TRACE_SCOPE("Threshold::calculate");
  if (n < 2) return TRACE_ERROR("n=%lld", static_cast<long long>(n));
  TRACE("n=%lld", static_cast<long long>(n));
  ClassSums c1;
  ClassSums c2;
  int start = 0;
  while (start < 256 && counts[start] == 0) ++start;
  int iThresh = 0;
  if (start < 256) {
    c1.n = counts[start];
    c1.s = counts[start] * static_cast<uint64_t>(start);
    c1.q = counts[start] * static_cast<uint64_t>(start) * static_cast<uint64_t>(start);
    iThresh = start + 1;
  }
  for (int v = iThresh; v < 256; ++v) {
    c2.n += counts[v];
    c2.s += counts[v] * static_cast<uint64_t>(v);
    c2.q += counts[v] * static_cast<uint64_t>(v) * static_cast<uint64_t>(v);
  }
  TRACE("Start with n1=%llu, n2=%llu, iThresh=%d", static_cast<unsigned long long>(c1.n),
        static_cast<unsigned long long>(c2.n), iThresh);
  bool found = false;
  uint64_t best = 0;
  ClassSums b1;
  ClassSums b2;
  // Each pass rates the split with values below b in class 1, then moves b across.
  for (int b = iThresh; b < 256 && c2.n > 0; ++b) {
    if (counts[b] == 0) continue;
    const uint64_t d = c1.spread() + c2.spread();
    // The strict comparison keeps the lowest split among equals.
    if (!found || d < best) {
      found = true;
      best = d;
      b1 = c1;
      b2 = c2;
    }
    const uint64_t cnt = counts[b];
    c1.n += cnt;
    c1.s += cnt * static_cast<uint64_t>(b);
    c1.q += cnt * static_cast<uint64_t>(b) * static_cast<uint64_t>(b);
    c2.n -= cnt;
    c2.s -= cnt * static_cast<uint64_t>(b);
    c2.q -= cnt * static_cast<uint64_t>(b) * static_cast<uint64_t>(b);
  }
  // A histogram with a single occupied value ends here, as its second class is empty.
  if (!found || b1.n == 0 || b2.n == 0)
    return TRACE_ERROR("assertion: n1Min=%llu, n2Min=%llu", static_cast<unsigned long long>(b1.n),
                       static_cast<unsigned long long>(b2.n));
  const int m1 = static_cast<int>(b1.s / b1.n);
  const int m2 = static_cast<int>(b2.s / b2.n);
  TRACE("n1Min=%llu, m1=%d, n2Min=%llu, m2=%d", static_cast<unsigned long long>(b1.n), m1,
        static_cast<unsigned long long>(b2.n), m2);
  auto count = [&](int v) -> int64_t { return v >= 0 && v < 256 ? static_cast<int64_t>(counts[v]) : 0; };
  int64_t window = 0;
  for (int v = m1; v <= m1 + 10; ++v) window += count(v);
  int c = m1 + 5;
  threshold = c;
  int64_t bestWindow = window;
  // For means 40 and 200 the centres run from 45 to 195. Means less than 11 apart leave m1 + 5.
  while (c + 6 <= m2) {
    window = window - count(c - 5) + count(c + 6);
    ++c;
    if (window < bestWindow) {
      bestWindow = window;
      threshold = c;
    }
  }
  return 0;
}
