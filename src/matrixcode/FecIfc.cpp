/*
 * Rebuilds missing data pieces from any k packets of equal length and joins them into one payload.
 * FecIfc::decode picks the usable slots, has fecCreateCode build the encoding matrix for k and n,
 * and passes both to fecDecode, which solves a linear system for the missing pieces. Packets
 * travel as pointers, so a rebuilt piece lands in the caller's slot that held the parity packet.
 * The field arithmetic shares one set of tables, filled at first use.
 */
#include "matrixcode/FecIfc.h"

#include <cstdio>

#include "core/Trace.h"

namespace {
// Number of nonzero field elements and therefore the period of the powers of alpha; exponents are
// reduced modulo this.
constexpr int kGfSize = 65535;

struct GfTables {
  std::vector<uint16_t> exp;  // twice over: a sum of two logarithms needs no reduction
  std::vector<int32_t> log;
  std::vector<uint16_t> inverse;
  GfTables() : exp(2 * kGfSize + 1), log(kGfSize + 1), inverse(kGfSize + 1) {
    uint32_t x = 1;
    for (int i = 0; i < kGfSize; ++i) {
      exp[static_cast<size_t>(i)] = static_cast<uint16_t>(x);
      log[x] = i;
      x <<= 1;
      // Clears bit 16 and folds it back into the low bits, so x stays a 16-bit element: 0x8000
      // shifts to 0x10000 and becomes 0x100B.
      if (x & 0x10000u) x ^= 0x1100Bu;
    }
    for (int i = kGfSize; i < 2 * kGfSize + 1; ++i) exp[static_cast<size_t>(i)] = exp[static_cast<size_t>(i - kGfSize)];
    // Zero has no logarithm. The entry is a filler that gfMul never reads, because it returns
    // early for a zero factor.
    log[0] = kGfSize;
    inverse[0] = 0;
    inverse[1] = 1;
    // Logarithms that add up to 65535 give alpha^0 = 1. For i = 2 the logarithm is 1, so the
    // inverse is exp[65534].
    for (int i = 2; i <= kGfSize; ++i) inverse[static_cast<size_t>(i)] = exp[static_cast<size_t>(kGfSize - log[static_cast<size_t>(i)])];
  }
};

const GfTables& tables() {
  static const GfTables instance;
  return instance;
}

// Gauss-Jordan inversion over the field; false for a singular matrix.
bool invertMatrix(std::vector<uint16_t>& a, int k) {
  // Starts as the unit matrix and receives the same row operations as a; when a has become the
  // unit matrix, inv holds the inverse.
  std::vector<uint16_t> inv(static_cast<size_t>(k) * k, 0);
  for (int i = 0; i < k; ++i) inv[static_cast<size_t>(i) * k + i] = 1;
  auto at = [k](std::vector<uint16_t>& m, int r, int c) -> uint16_t& { return m[static_cast<size_t>(r) * k + c]; };
  for (int col = 0; col < k; ++col) {
    int pivot = -1;
    // Field arithmetic is exact, so any nonzero pivot will do and no search for the largest is
    // needed.
    for (int r = col; r < k && pivot < 0; ++r)
      if (at(a, r, col) != 0) pivot = r;
    if (pivot < 0) {
      std::fprintf(stderr, "singular matrix\n");
      return false;
    }
    if (pivot != col)
      for (int c = 0; c < k; ++c) {
        std::swap(at(a, pivot, c), at(a, col, c));
        std::swap(at(inv, pivot, c), at(inv, col, c));
      }
    // Taken as a copy before the loop, which overwrites the pivot itself at c == col.
    uint16_t scale = fec::gfInverse(at(a, col, col));
    for (int c = 0; c < k; ++c) {
      at(a, col, c) = fec::gfMul(at(a, col, c), scale);
      at(inv, col, c) = fec::gfMul(at(inv, col, c), scale);
    }
    for (int r = 0; r < k; ++r) {
      // Also a copy, for the same reason. XOR serves as subtraction here, since adding and
      // subtracting are the same in this field.
      uint16_t f = at(a, r, col);
      if (r == col || f == 0) continue;
      for (int c = 0; c < k; ++c) {
        at(a, r, c) ^= fec::gfMul(f, at(a, col, c));
        at(inv, r, c) ^= fec::gfMul(f, at(inv, col, c));
      }
    }
  }
  // a receives the inverse only on success; after a singular matrix it is left partly reduced.
  a.swap(inv);
  return true;
}
}  // namespace

uint16_t fec::gfMul(uint16_t a, uint16_t b) noexcept {
  if (a == 0 || b == 0) return 0;
  const GfTables& t = tables();
  return t.exp[static_cast<size_t>(t.log[a] + t.log[b])];
}

uint16_t fec::gfInverse(uint16_t a) noexcept { return tables().inverse[a]; }

std::unique_ptr<FecCode> fecCreateCode(int k, int n) {
  const GfTables& t = tables();
  if (k < 1 || n < 1 || k > kGfSize + 1 || n > kGfSize + 1 || n < k) {
    std::fprintf(stderr, "Invalid parameters k %d n %d GF_SIZE %d\n", k, n, kGfSize);
    return nullptr;
  }
  // Tested before the k x k buffers are allocated.
  if (k > FecIfc::kMaxDataPackets) return nullptr;
  auto code = std::make_unique<FecCode>();
  code->k = k;
  code->n = n;
  // V: row 0 = 1, 0, ...; row r: alpha^((r-1) j).
  auto vRow = [&](int r, std::vector<uint16_t>& row) {
    row.assign(static_cast<size_t>(k), 0);
    if (r == 0) {
      row[0] = 1;
      return;
    }
    // For k = 4, row 3 is 1, alpha^2, alpha^4, alpha^6.
    for (int j = 0; j < k; ++j) row[static_cast<size_t>(j)] = t.exp[static_cast<size_t>((int64_t{r - 1} * j) % kGfSize)];
  };
  std::vector<uint16_t> top(static_cast<size_t>(k) * k);
  std::vector<uint16_t> row;
  for (int r = 0; r < k; ++r) {
    vRow(r, row);
    std::copy(row.begin(), row.end(), top.begin() + static_cast<ptrdiff_t>(r) * k);
  }
  if (!invertMatrix(top, k)) return nullptr;
  code->encMatrix.assign(static_cast<size_t>(n) * k, 0);
  // V's first k rows times their own inverse give the unit matrix, so these rows are written
  // directly and data packets equal the data.
  for (int r = 0; r < k; ++r) code->encMatrix[static_cast<size_t>(r) * k + r] = 1;
  for (int r = k; r < n; ++r) {
    vRow(r, row);
    for (int c = 0; c < k; ++c) {
      uint16_t acc = 0;
      for (int j = 0; j < k; ++j) acc ^= fec::gfMul(row[static_cast<size_t>(j)], top[static_cast<size_t>(j) * k + c]);
      code->encMatrix[static_cast<size_t>(r) * k + c] = acc;
    }
  }
  return code;
}

// Packet contents change only after every check and the inversion have succeeded, but a failed
// call may already have reordered both lists.
int fecDecode(const FecCode& code, std::vector<ByteVec*>& packets, std::vector<int>& indexes, int size) {
  const int k = code.k;
  if (static_cast<int>(packets.size()) < k || static_cast<int>(indexes.size()) < k || size < 0) return 1;
  // Every data packet to its own position.
  for (int i = 0; i < k;) {
    int c = indexes[static_cast<size_t>(i)];
    if (c < 0) return 1;
    if (c >= k || c == i) {
      ++i;
      continue;
    }
    if (indexes[static_cast<size_t>(c)] == c) return 1;  // two packets for one position
    // i does not advance after a swap, because the packet just moved in may have to move on too.
    // With k = 3, indexes 0, 5, 1 become 0, 1, 5. Each swap settles one packet, so the loop ends.
    std::swap(indexes[static_cast<size_t>(i)], indexes[static_cast<size_t>(c)]);
    std::swap(packets[static_cast<size_t>(i)], packets[static_cast<size_t>(c)]);
  }
  bool anyParity = false;
  // Row i states how packet i arises from the data pieces: a unit row for a data packet, its row
  // of encMatrix for a parity packet.
  std::vector<uint16_t> d(static_cast<size_t>(k) * k, 0);
  for (int i = 0; i < k; ++i) {
    int index = indexes[static_cast<size_t>(i)];
    if (index < k) {
      d[static_cast<size_t>(i) * k + i] = 1;
      continue;
    }
    if (index >= code.n) {
      std::fprintf(stderr, "decode: invalid index %d (max %d)\n", index, code.n - 1);
      return 1;
    }
    anyParity = true;
    std::copy(code.encMatrix.begin() + static_cast<ptrdiff_t>(index) * k,
              code.encMatrix.begin() + static_cast<ptrdiff_t>(index + 1) * k, d.begin() + static_cast<ptrdiff_t>(i) * k);
  }
  // With all data pieces present nothing is computed, so an odd size is still accepted here.
  if (!anyParity) return 0;
  // The last byte of an odd size would be half a symbol: refused.
  if (size % 2 != 0) return 1;
  if (!invertMatrix(d, k)) return 1;
  const int symbols = size / 2;
  // Results wait here because parity packets are sources for every rebuilt piece; writing one back
  // early would spoil the next.
  std::vector<ByteVec> rebuilt;
  std::vector<int> positions;
  for (int i = 0; i < k; ++i) {
    if (indexes[static_cast<size_t>(i)] < k) continue;
    ByteVec out(static_cast<size_t>(size), 0);
    for (int j = 0; j < k; ++j) {
      uint16_t f = d[static_cast<size_t>(i) * k + j];
      if (f == 0) continue;
      const uchar* src = packets[static_cast<size_t>(j)]->data();
      for (int s = 0; s < symbols; ++s) {
        uint16_t v = static_cast<uint16_t>(src[2 * s] | (src[2 * s + 1] << 8));
        uint16_t p = fec::gfMul(f, v);
        out[static_cast<size_t>(2 * s)] ^= static_cast<uchar>(p);
        out[static_cast<size_t>(2 * s + 1)] ^= static_cast<uchar>(p >> 8);
      }
    }
    rebuilt.push_back(std::move(out));
    positions.push_back(i);
  }
  for (size_t r = 0; r < rebuilt.size(); ++r) *packets[static_cast<size_t>(positions[r])] = std::move(rebuilt[r]);
  return 0;
}

bool FecIfc::decode(ByteVec& payload, std::vector<ByteVec>& slots, int k, int n, int size) {
  TRACE_SCOPE("FecIfc::decode");
  if (k <= 0 || n <= 0) {
    TRACE_ERROR("p_k=%d, m_k=%d", k, n);
    return false;
  }
  if (static_cast<int64_t>(slots.size()) != n) {
    TRACE_ERROR("len=%d, total-pakets=%d", static_cast<int>(slots.size()), n);
    return false;
  }
  if (size <= 0) {
    TRACE_ERROR("packet size %d", size);
    return false;
  }
  std::vector<ByteVec*> packets;
  std::vector<int> indexes;
  for (int i = 0; i < n; ++i) {
    if (slots[static_cast<size_t>(i)].size() != static_cast<size_t>(size)) continue;
    packets.push_back(&slots[static_cast<size_t>(i)]);
    indexes.push_back(i);
  }
  if (static_cast<int>(packets.size()) < k) {
    TRACE_ERROR("Not enough pakets %d, need %d", static_cast<int>(packets.size()), k);
    return false;
  }
  // Slots were collected in index order, so data packets come first and parity packets only fill
  // the gaps.
  packets.resize(static_cast<size_t>(k));
  indexes.resize(static_cast<size_t>(k));
  std::unique_ptr<FecCode> code = fecCreateCode(k, n);
  if (code == nullptr || fecDecode(*code, packets, indexes, size) != 0) {
    if (size % 2 != 0) TRACE("odd packet size %d: a rebuilt piece would lose its last byte", size);
    TRACE_ERROR("Uggh, decode failed");
    return false;
  }
  // Left untouched until decoding has succeeded. By now fecDecode has put piece i at packets[i].
  payload.clear();
  payload.reserve(static_cast<size_t>(k) * static_cast<size_t>(size));
  for (int i = 0; i < k; ++i) payload.insert(payload.end(), packets[static_cast<size_t>(i)]->begin(), packets[static_cast<size_t>(i)]->end());
  return true;
}
