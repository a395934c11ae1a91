#pragma once
// A growable string of bits with one position for writing and reading;
// bit p is the bit 0x80 >> (p % 8) of byte p / 8.
#include <cstdint>

#include "core/ByteBuffer.h"

class BitStringQR04 {
 public:
  BitStringQR04();

  bool putBit(bool bit);
  bool putByte(uchar byte);
  bool setBitPos(int32_t position);
  int32_t getBitPos() const noexcept { return position_; }
  int32_t getHighestBit() const noexcept { return highest_; }
  // Readable length in bits (8 times the bytes held).
  int64_t sizeInBits() const noexcept { return int64_t{bytes_.size()} * 8; }

  bool getBit(bool& bit);
  bool getByte(uchar& byte);
  bool getBytes(ByteBuffer& buffer);
  bool getNBitInteger(uint32_t& value, int32_t n);
  bool getUnsignedShort(uint32_t& value);
  bool getLong(uint32_t& value);
  // Variable-length integer: groups of value bits, least significant first,
  // each further group announced by a continuation bit.
  bool getDynamicInteger(uint32_t& value, int32_t group);
  // The bytes that hold bits 0 to the highest bit written.
  bool getBitString(ByteBuffer& bytes) const;

 private:
  int32_t position_ = 0;
  int32_t highest_ = -1;
  ByteBuffer bytes_;
};
