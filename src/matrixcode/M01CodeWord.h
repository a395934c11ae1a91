#pragma once
// Code words of an M01 code: the bit vector they are assembled in, the
// sizing rules of the Reed-Solomon code (redundancy and capacity), and the
// assembly of a code word of a given capacity: message, CRC-16, parity,
// zero fill, whitening.
#include <cstdint>
#include <vector>

#include "core/ByteBuffer.h"

// Bits numbered most significant first within each byte; nBits is the
// number written and also the read position.
class BitVector {
 public:
  void putBits(int count, uint32_t value);
  // Reads count bits at the read position and advances it; bits beyond the
  // bytes read as 0.
  uint32_t getBits(int count);
  int nBits() const noexcept { return nBits_; }
  int nBytes() const noexcept { return static_cast<int>(bytes_.size()); }
  void rewind() noexcept { nBits_ = 0; }
  void setBytes(const ByteVec& bytes) {
    bytes_ = bytes;
    nBits_ = 0;
  }
  ByteVec& bytes() noexcept { return bytes_; }
  const ByteVec& bytes() const noexcept { return bytes_; }

 private:
  ByteVec bytes_;
  int nBits_ = 0;
};

enum RSParmOptions : int {
  kRSMsgInBytes = 1,    // msgSize counts bytes
  kRSParInPercent = 2,  // parSize is a redundancy in percent
  kRSParSymbols = 4,    // parSize is the number of parity symbols
};

// Redundancy rule; answers nMsgSyms + nParSyms. A symbol size above 16 is
// answered as found (up to 32); the coder refuses it.
int calcRSParms(int msgSize, int crcSize, int parSize, int options, int& symbolSize, int& nMsgSyms, int& msgBits,
                int& crcBits, int& nParSyms);
// Capacity rule: the parity that fills capacityBits behind msgBits.
void calcRSParmsForCapacity(int msgBits, int capacityBits, int& nMsgSyms, int& nParSyms, int& symbolSize);
// Code bits a payload of nDataBytes needs at a redundancy in percent.
int calcNeededBits(int nDataBytes, int redundancy, int& nNeededBits);

// The payload code word of capacity nCWBits bits built in place from the
// payload bytes (not whitened); symbolSize (may be null) gets the symbol
// size of the capacity sizing. -1 leaves the bytes as they were.
int addRedundancy(ByteVec& bytes, int nCWBits, int* symbolSize);

// The whole code word of capacity bits for a message of messageBits bits
// (first bits of message): protected, zero-filled and whitened into out.
int encodeCodeWord(const ByteVec& message, int messageBits, int capacity, ByteVec& out);
// The reverse for capacity bits read from the spots (whitened): message
// receives the messageBits bits (checked unless correct is clear). -1 with
// tooManyErrors set when the word cannot be corrected or the CRC fails; -1
// without it when no coder fits.
int decodeCodeWord(const ByteVec& spots, int messageBits, int capacity, bool correct, ByteVec& message,
                   bool& tooManyErrors, int* correctedSymbols = nullptr);
