#pragma once
// CCITT Group 3 one-dimensional (T.4 modified Huffman) coding of packed
// rows (most significant bit first, 1 = black): run codes, EOLs that end on
// a byte boundary, and the return-to-control sequence.
#include <cstdint>

#include "core/ByteBuffer.h"

// Collects code bits and hands out whole bytes.
class BitAccu {
 public:
  // Appends the low count (at most 8) bits of value; a completed byte goes
  // to the output.
  void add(uint32_t value, int count, ByteBuffer& output);
  // The oldest 8 bits when more than 8 are pending, else all pending bits
  // (count = their number), which empties the accumulator.
  void get(uint32_t& byte, int& count);
  // Appends the pending bits left-aligned in one byte (0 when none); the
  // pending bits stay.
  void flush(ByteBuffer& output) const;
  void reset() noexcept {
    bits_ = 0;
    count_ = 0;
  }
  int pending() const noexcept { return count_; }
  uint32_t value() const noexcept { return bits_; }

 private:
  uint32_t bits_ = 0;  // the pending bits in the low count_, oldest highest
  int count_ = 0;
};

class Fax3Codes {
 public:
  enum Color : int { kBlack = 0, kWhite = 1 };
  // Writes the codes of one run in the colour's table; codeBits and
  // encodedLength receive the bits written and the pixels they stand for.
  static bool getRunLengthCode(int32_t runLength, int color, ByteBuffer& output, int32_t& codeBits,
                               int32_t& encodedLength, BitAccu& accu);
  // Zero fill bits, then the EOL ending on a byte boundary.
  static void addEOL(ByteBuffer& output, BitAccu& accu);
  // Six EOLs.
  static void addRTC(ByteBuffer& output, BitAccu& accu);
};

class Fax3Compressor {
 public:
  // Codes one row of width pixels as runs, then an EOL.
  static bool compressStrip(const uchar* row, int32_t width, ByteBuffer& output, BitAccu& accu);
};
