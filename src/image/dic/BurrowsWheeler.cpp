/*
 * Sorts the suffixes of a byte string and uses their order for the Burrows-Wheeler transform and
 * its inverse. The forward side leaves the end mark out of its output, and the returned index is
 * what lets the inverse put it back, so bytes and index belong together.
 */
#include "image/dic/BurrowsWheeler.h"

#include <divsufsort.h>

#include <string>

#include "image/dic/DicException.h"

namespace {

// divsufsort's suffix array of the n bytes into out[0..n-1]; the end mark
// sorts before every suffix and is left to the caller.
void sortSuffixes(const uint8_t* bytes, int32_t* out, int32_t n) {
  static_assert(sizeof(saidx_t) == sizeof(int32_t), "divsufsort with 32-bit indexes");
  if (divsufsort(bytes, reinterpret_cast<saidx_t*>(out), static_cast<saidx_t>(n)) != 0)
    throw DicException("suffix sorting of " + std::to_string(n) + " bytes failed");
}

}  // namespace

void suffixSort(std::vector<int32_t>& x, std::vector<int32_t>& sa, int32_t n) {
  sa.assign(static_cast<size_t>(n) + 1, 0);
  sa[0] = n;
  if (n == 0) return;
  ByteVec bytes(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    if (x[static_cast<size_t>(i)] < 0 || x[static_cast<size_t>(i)] > 255)
      throw DicException("suffix sorting of value " + std::to_string(x[static_cast<size_t>(i)]));
    bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(x[static_cast<size_t>(i)]);
  }
  sortSuffixes(bytes.data(), sa.data() + 1, n);
}

int32_t bwtForward(ByteVec& bytes) {
  const int32_t n = static_cast<int32_t>(bytes.size());
  if (n == 0) return 0;
  // Row i of the transform is the suffix sa[i] (the end mark's row, first,
  // is left out).
  std::vector<int32_t> sa(static_cast<size_t>(n));
  sortSuffixes(bytes.data(), sa.data(), n);
  ByteVec t(bytes.size());
  int32_t index = 0;
  for (int32_t i = 0; i < n; ++i) {
    // The suffix at 0 has no byte before it; its place takes the last byte, which belongs to the
    // omitted row. For "banana" the result is "nnbaaa" with index 3.
    if (sa[static_cast<size_t>(i)] == 0) {
      t[static_cast<size_t>(i)] = bytes[static_cast<size_t>(n) - 1];
      index = i;
    } else {
      t[static_cast<size_t>(i)] = bytes[static_cast<size_t>(sa[static_cast<size_t>(i)]) - 1];
    }
  }
  bytes.swap(t);
  return index;
}

void bwtInverse(ByteVec& bytes, int32_t index) {
  const size_t n = bytes.size();
  if (n == 0) return;
  if (index < 0 || static_cast<size_t>(index) >= n)
    throw DicException("BWT index " + std::to_string(index) + " outside " + std::to_string(n));
  std::vector<uint16_t> l(n + 1);
  // Values move up by one so that 0 is free for the end mark, which goes to row index + 1 while
  // the byte there returns to row 0.
  for (size_t k = 1; k <= n; ++k) l[k] = static_cast<uint16_t>(bytes[k - 1] + 1);
  const size_t i1 = static_cast<size_t>(index) + 1;
  l[0] = l[i1];
  l[i1] = 0;
  uint32_t count[257] = {};
  for (size_t k = 0; k <= n; ++k) ++count[l[k]];
  uint32_t c[257];
  uint32_t sum = 0;
  for (int v = 0; v < 257; ++v) {
    c[v] = sum;
    sum += count[v];
  }
  std::vector<uint32_t> t(n + 1);
  // Equal values keep their order, so t leads from each row to the row starting one byte earlier
  // in the text.
  for (size_t k = 0; k <= n; ++k) t[k] = c[l[k]]++;
  size_t pos = i1;
  for (size_t k = 1; k <= n + 1; ++k) {
    // The first round stands on the end mark and writes nothing; the others fill the bytes from
    // last to first.
    if (k > 1) bytes[n + 1 - k] = static_cast<uint8_t>(l[pos] - 1);
    pos = t[pos];
  }
}
