#include "image/dic/BurrowsWheeler.h"

#include <climits>
#include <string>

#include "image/dic/DicException.h"

namespace {

// Prefix-doubling suffix sorting (Larsson and Sadakane): v holds the group
// number of every suffix, p the suffixes in sorted order with sorted runs
// marked by negative lengths, h the depth already sorted.
class SuffixSorter {
 public:
  SuffixSorter(int32_t* x, int32_t* p) : v_(x), p_(p) {}

  void run(int32_t n, int32_t k, int32_t l) {
    if (n >= k - l) {
      const int32_t j = transform(n, k, l, n);
      bucketSort(n, j);
    } else {
      transform(n, k, l, INT_MAX);
      for (int32_t i = 0; i <= n; ++i) p_[i] = i;
      h_ = 0;
      sortSplit(p_, n + 1);
    }
    h_ = r_;
    while (*p_ >= -n) {
      int32_t* pi = p_;
      int32_t sl = 0;
      do {
        const int32_t s = *pi;
        if (s < 0) {
          pi -= s;
          sl += s;
        } else {
          if (sl != 0) {
            *(pi + sl) = sl;
            sl = 0;
          }
          int32_t* pk = p_ + v_[s] + 1;
          sortSplit(pi, static_cast<int32_t>(pk - pi));
          pi = pk;
        }
      } while (pi <= p_ + n);
      if (sl != 0) *(pi + sl) = sl;
      h_ = 2 * h_;
    }
    for (int32_t i = 0; i <= n; ++i) p_[v_[i]] = i;
  }

 private:
  int32_t key(const int32_t* q) const { return v_[*q + h_]; }
  static void swap(int32_t* a, int32_t* b) {
    const int32_t t = *a;
    *a = *b;
    *b = t;
  }
  int32_t* med3(int32_t* a, int32_t* b, int32_t* c) const {
    const int32_t ka = key(a), kb = key(b), kc = key(c);
    if (ka < kb) return kb < kc ? b : (ka < kc ? c : a);
    return kb > kc ? b : (ka > kc ? c : a);
  }

  void updateGroup(int32_t* pl, int32_t* pm) {
    const int32_t g = static_cast<int32_t>(pm - p_);
    v_[*pl] = g;
    if (pl == pm) {
      *pl = -1;
    } else {
      do v_[*++pl] = g;
      while (pl < pm);
    }
  }

  void selectSortSplit(int32_t* p, int32_t n) {
    int32_t* pa = p;
    int32_t* pn = p + n - 1;
    while (pa < pn) {
      int32_t* pb = pa + 1;
      int32_t f = key(pa);
      for (int32_t* pi = pa + 1; pi <= pn; ++pi) {
        const int32_t k = key(pi);
        if (k < f) {
          f = k;
          swap(pi, pa);
          pb = pa + 1;
        } else if (k == f) {
          swap(pi, pb);
          ++pb;
        }
      }
      updateGroup(pa, pb - 1);
      pa = pb;
    }
    if (pa == pn) {
      v_[*pa] = static_cast<int32_t>(pa - p_);
      *pa = -1;
    }
  }

  int32_t choosePivot(int32_t* p, int32_t n) const {
    int32_t* pm = p + (n >> 1);
    if (n > 7) {
      int32_t* pl = p;
      int32_t* pn = p + n - 1;
      if (n > 40) {
        const int32_t s = n >> 3;
        pl = med3(pl, pl + s, pl + s + s);
        pm = med3(pm - s, pm, pm + s);
        pn = med3(pn - s - s, pn - s, pn);
      }
      pm = med3(pl, pm, pn);
    }
    return key(pm);
  }

  // Ternary-split quicksort of one group; the larger side loops so that the
  // stack stays logarithmic.
  void sortSplit(int32_t* p, int32_t n) {
    while (true) {
      if (n < 7) {
        selectSortSplit(p, n);
        return;
      }
      const int32_t v = choosePivot(p, n);
      int32_t *pa = p, *pb = p, *pc = p + n - 1, *pd = p + n - 1;
      while (true) {
        int32_t f;
        while (pb <= pc && (f = key(pb)) <= v) {
          if (f == v) swap(pa++, pb);
          ++pb;
        }
        while (pc >= pb && (f = key(pc)) >= v) {
          if (f == v) swap(pc, pd--);
          --pc;
        }
        if (pb > pc) break;
        swap(pb++, pc--);
      }
      int32_t* pn = p + n;
      int32_t s = static_cast<int32_t>(pa - p), t = static_cast<int32_t>(pb - pa);
      if (s > t) s = t;
      for (int32_t *pl = p, *pm = pb - s; s != 0; --s, ++pl, ++pm) swap(pl, pm);
      s = static_cast<int32_t>(pd - pc);
      t = static_cast<int32_t>(pn - pd - 1);
      if (s > t) s = t;
      for (int32_t *pl = pb, *pm = pn - s; s != 0; --s, ++pl, ++pm) swap(pl, pm);
      s = static_cast<int32_t>(pb - pa);
      t = static_cast<int32_t>(pd - pc);
      // Smaller part first by recursion, the larger by the loop; the equal
      // group gets its number after the smaller-key part is done.
      if (s > 0) sortSplit(p, s);
      updateGroup(p + s, p + n - t - 1);
      if (t == 0) return;
      p = p + n - t;
      n = t;
    }
  }

  void bucketSort(int32_t n, int32_t k) {
    int32_t* x = v_;
    int32_t* p = p_;
    for (int32_t* pi = p; pi < p + k; ++pi) *pi = -1;
    for (int32_t i = 0; i <= n; ++i) {
      const int32_t c = x[i];
      x[i] = p[c];
      p[c] = i;
    }
    int32_t i = n;
    for (int32_t* pi = p + k - 1; pi >= p; --pi) {
      int32_t c = *pi;
      int32_t d = x[c];
      const int32_t g = i;
      x[c] = g;
      if (d >= 0) {
        p[i--] = c;
        do {
          c = d;
          d = x[c];
          x[c] = g;
          p[i--] = c;
        } while (d >= 0);
      } else {
        p[i--] = -1;
      }
    }
  }

  // Packs r symbols into one integer and, when the packed alphabet fits,
  // renumbers it densely; answers the alphabet size.
  int32_t transform(int32_t n, int32_t k, int32_t l, int32_t q) {
    int32_t* x = v_;
    int32_t* p = p_;
    uint32_t s = 0;
    for (int32_t i = k - l; i != 0; i >>= 1) ++s;
    const int32_t e = INT_MAX >> s;
    int32_t b = 0, d = 0, c = 0;
    for (r_ = 0; r_ < n && d <= e && (c = static_cast<int32_t>((static_cast<uint32_t>(d) << s) | static_cast<uint32_t>(k - l))) <= q;
         ++r_) {
      b = static_cast<int32_t>((static_cast<uint32_t>(b) << s) | static_cast<uint32_t>(x[r_] - l + 1));
      d = c;
    }
    const uint32_t m = r_ > 0 ? (uint32_t{1} << ((r_ - 1) * static_cast<int32_t>(s))) - 1 : 0;
    auto shiftIn = [&](int32_t chunk, int32_t symbol) {
      return static_cast<int32_t>(((static_cast<uint32_t>(chunk) & m) << s) | static_cast<uint32_t>(symbol));
    };
    x[n] = l - 1;
    int32_t j;
    if (d <= n) {
      for (int32_t* pi = p; pi <= p + d; ++pi) *pi = 0;
      c = b;
      for (int32_t* pi = x + r_; pi <= x + n; ++pi) {
        p[c] = 1;
        c = shiftIn(c, *pi - l + 1);
      }
      for (int32_t i = 1; i < r_; ++i) {
        p[c] = 1;
        c = shiftIn(c, 0);
      }
      j = 1;
      for (int32_t* pi = p; pi <= p + d; ++pi)
        if (*pi != 0) *pi = j++;
      int32_t* pi = x;
      c = b;
      for (int32_t* pj = x + r_; pj <= x + n; ++pi, ++pj) {
        *pi = p[c];
        c = shiftIn(c, *pj - l + 1);
      }
      while (pi < x + n) {
        *pi++ = p[c];
        c = shiftIn(c, 0);
      }
    } else {
      int32_t* pi = x;
      c = b;
      for (int32_t* pj = x + r_; pj <= x + n; ++pi, ++pj) {
        *pi = c;
        c = shiftIn(c, *pj - l + 1);
      }
      while (pi < x + n) {
        *pi++ = c;
        c = shiftIn(c, 0);
      }
      j = d + 1;
    }
    x[n] = 0;
    return j;
  }

  int32_t* v_;
  int32_t* p_;
  int32_t r_ = 0;
  int32_t h_ = 0;
};

}  // namespace

void suffixSort(std::vector<int32_t>& x, std::vector<int32_t>& sa, int32_t n) {
  sa.assign(static_cast<size_t>(n) + 1, 0);
  x.resize(static_cast<size_t>(n) + 1);
  if (n == 0) {
    sa[0] = 0;
    return;
  }
  int32_t lo = x[0], hi = x[0];
  for (int32_t i = 1; i < n; ++i) {
    if (x[i] < lo) lo = x[i];
    if (x[i] > hi) hi = x[i];
  }
  SuffixSorter(x.data(), sa.data()).run(n, hi + 1, lo);
}

int32_t bwtForward(ByteVec& bytes) {
  const int32_t n = static_cast<int32_t>(bytes.size());
  if (n == 0) return 0;
  std::vector<int32_t> x(bytes.begin(), bytes.end());
  std::vector<int32_t> sa;
  suffixSort(x, sa, n);
  ByteVec t(bytes.size());
  int32_t index = 0;
  for (int32_t i = 1; i <= n; ++i) {
    if (sa[i] == 0) {
      t[i - 1] = bytes[n - 1];
      index = i - 1;
    } else {
      t[i - 1] = bytes[sa[i] - 1];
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
  for (size_t k = 0; k <= n; ++k) t[k] = c[l[k]]++;
  size_t pos = i1;
  for (size_t k = 1; k <= n + 1; ++k) {
    if (k > 1) bytes[n + 1 - k] = static_cast<uint8_t>(l[pos] - 1);
    pos = t[pos];
  }
}
