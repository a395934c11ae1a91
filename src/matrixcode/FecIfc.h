#pragma once
// The erasure code that spreads a document over several printed pages: a
// systematic (n, k) code over GF(2^16) (polynomial 1 + x + x^3 + x^12 + x^16)
// whose encoding matrix is V * Vk^-1 for the Vandermonde matrix V with
// V[r][j] = x_r^j, x_0 = 0, x_r = alpha^(r-1). Packets 0..k-1 are the data
// pieces; any k of the n packets give them back. Symbols are 16-bit words,
// least significant byte first.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/ByteBuffer.h"

namespace fec {
// GF(2^16) with tables built once per process (thread-safe).
uint16_t gfMul(uint16_t a, uint16_t b) noexcept;
uint16_t gfInverse(uint16_t a) noexcept;
}  // namespace fec

struct FecCode {
  int k = 0;
  int n = 0;
  std::vector<uint16_t> encMatrix;  // n rows of k elements
};

// None for k or n outside 1..65536, n < k, or k above FecIfc::kMaxDataPackets.
std::unique_ptr<FecCode> fecCreateCode(int k, int n);
// packets and indexes hold k entries and are reordered in place; the packets
// of parity indexes receive the rebuilt data pieces. 0, or 1 on failure.
int fecDecode(const FecCode& code, std::vector<ByteVec*>& packets, std::vector<int>& indexes, int size);

class FecIfc {
 public:
  // Bounds the k x k matrix inversion (cubic in k).
  static constexpr int kMaxDataPackets = 256;

  // slots: n byte vectors; a slot whose length is not size counts as missing.
  // payload receives the k data pieces in order. Received slots may be
  // changed (rebuilt pieces land in parity slots).
  static bool decode(ByteVec& payload, std::vector<ByteVec>& slots, int k, int n, int size);
};
