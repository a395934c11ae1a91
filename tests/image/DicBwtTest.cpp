// The Burrows-Wheeler stage: fixed cases, and the suffix sorter against
// divsufsort on random, repetitive and uniform inputs.
#include <divsufsort.h>
#include <gtest/gtest.h>

#include <random>

#include "image/dic/BurrowsWheeler.h"
#include "image/dic/DicException.h"

namespace {

// Pins the transform on small inputs, then tests sorting and round trips at size. bwtForward works
// in place and returns an index, and bwtInverse needs that index to restore the bytes. The last
// test builds its inputs first and passes each one to a shared helper.
TEST(DicBwt, FixedCases) {
  struct Case {
    ByteVec input;
    ByteVec output;
    int32_t index;
  } cases[] = {
      {{7}, {7}, 0},
      {ByteVec(10, 4), ByteVec(10, 4), 9},
      {{1, 2, 3}, {3, 1, 2}, 0},
      {{2, 1, 2, 1}, {2, 2, 1, 1}, 3},
  };
  // For 2 1 2 1 the suffixes sort by start as 3, 1, 2, 0, so the whole input is at index 3. The
  // bytes before them, wrapping round, are 2 2 1 1.
  for (const Case& c : cases) {
    ByteVec b = c.input;
    EXPECT_EQ(bwtForward(b), c.index);
    EXPECT_EQ(b, c.output);
    bwtInverse(b, c.index);
    EXPECT_EQ(b, c.input);
  }
  ByteVec b = {1, 2};
  EXPECT_THROW(bwtInverse(b, 2), DicException);
  EXPECT_THROW(bwtInverse(b, -1), DicException);
}

// divsufsort leaves out the end mark: our entries 1..n are its 0..n-1.
void expectSameAsDivsufsort(const ByteVec& s) {
  const int32_t n = static_cast<int32_t>(s.size());
  std::vector<int32_t> x(s.begin(), s.end()), sa;
  suffixSort(x, sa, n);
  std::vector<saidx_t> ref(s.size());
  ASSERT_EQ(divsufsort(s.data(), ref.data(), n), 0);
  ASSERT_EQ(sa.size(), s.size() + 1);
  // Entry 0 is the empty suffix, which sorts before all others.
  EXPECT_EQ(sa[0], n);
  // Only the first mismatch is kept, so a long input fails with one message.
  size_t firstDiff = s.size();
  for (size_t i = 0; i < s.size(); ++i)
    if (sa[i + 1] != ref[i]) {
      firstDiff = i;
      break;
    }
  EXPECT_EQ(firstDiff, s.size()) << "n=" << n;
  ByteVec b = s;
  const int32_t index = bwtForward(b);
  bwtInverse(b, index);
  EXPECT_TRUE(b == s);
}

TEST(DicBwt, SuffixArrayEqualsDivsufsort) {
  std::mt19937 rng(3);
  std::vector<ByteVec> inputs;
  for (size_t n : {size_t{1}, size_t{2}, size_t{7}, size_t{41}, size_t{1000}, size_t{1} << 20}) {
    ByteVec r(n), small(n), rep(n), unit(n, 0), digits(n);
    for (size_t i = 0; i < n; ++i) {
      r[i] = static_cast<uint8_t>(rng() % 254);
      small[i] = static_cast<uint8_t>(rng() % 2);
      // Four bytes in five lie in 127 to 129; every fifth is random.
      digits[i] = static_cast<uint8_t>(i % 5 == 4 ? rng() % 254 : 127 + i % 3);
    }
    const ByteVec period = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5};
    for (size_t i = 0; i < n; ++i) rep[i] = period[i % period.size()];
    inputs.insert(inputs.end(), {r, small, rep, unit, digits});
  }
  // Long runs with a few changes, and one byte that differs at the end.
  ByteVec runs(300000, 9);
  for (size_t i = 0; i < runs.size(); i += 4099) runs[i] = 10;
  ByteVec tail(200000, 0);
  tail.back() = 1;
  inputs.push_back(runs);
  inputs.push_back(tail);
  for (const ByteVec& s : inputs) expectSameAsDivsufsort(s);
}

}  // namespace
