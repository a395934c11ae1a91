#pragma once
// Systematic shortened Reed-Solomon code over GF(2^m), 3 <= m <= 16, with
// first generator root alpha^1 and errors-and-erasures decoding, carrying a
// CRC-16 of the message inside the message symbols. One object per code
// word: it sizes the code, builds the field and the generator polynomial,
// then encodes or decodes a bit buffer in place.
//
// Bit buffers: bit i is bit (7 - i mod 8) of byte i / 8. Layout of a code
// word: nMessageBits message bits, nCrcBits CRC bits, then paritySize
// symbols of m bits each (the pad bits of the last message symbol are not
// stored).
#include <cstddef>
#include <cstdint>
#include <vector>

// CRC-16/XMODEM: polynomial 0x1021, register 0, no reflection, no final XOR.
uint16_t calcCrc16(const unsigned char* bytes, size_t length) noexcept;

// The low count bits (count <= 32) of value, most significant first, from bit start on.
void putBitsMsbFirst(unsigned char* buffer, int64_t start, int count, uint32_t value) noexcept;
uint32_t getBitsMsbFirst(const unsigned char* buffer, int64_t start, int count) noexcept;

class ReedSolomon {
 public:
  static constexpr int kMaxSymbolSize = 16;

  // options as calcRSParms; status 0, or -1 when no coder can be built.
  ReedSolomon(int msgSize, int crcSize, int parSize, int options, int& status);
  ReedSolomon(const ReedSolomon&) = delete;
  ReedSolomon& operator=(const ReedSolomon&) = delete;

  // Bytes a buffer must hold for the whole code word.
  size_t codewordBytes() const noexcept;
  // Writes CRC and parity behind the message bits; -1 when size is too small.
  int encodeData(unsigned char* buffer, size_t size);
  // Corrects the buffer (when correct is set) and checks the CRC; error is
  // set when the message must be rejected, and then the message and CRC
  // bits are those that were read. -1 for a buffer too small or an
  // inconsistent layout.
  int decodeData(unsigned char* buffer, size_t size, bool correct, bool& error);
  // The same with the bits at the positions given (code word bit order)
  // unknown: their symbols are erasures. More erased symbols than parity
  // symbols: decoded without erasures.
  int decodeData(unsigned char* buffer, size_t size, bool correct, bool& error, const std::vector<int64_t>& erasedBits);

  // Symbol level: symbols holds codewordSize entries, the first k the message.
  int encodeData(int* symbols, int k);
  // Corrects the symbols in place; the number of message symbols, or 0 on failure.
  int decodeData(int* symbols, int codewordLength, int numberErasures, const int* erasurePositions);

  int symbolSize = 0;
  int blockSize = 0;
  int paritySize = 0;
  int fullMessageSize = 0;
  int messageSize = 0;
  int codewordSize = 0;
  int nMessageBits = 0;
  int nCrcBits = 0;
  int numberErrors = 0;

  std::vector<int> alphaTo;
  std::vector<int> indexOf;
  std::vector<int> generatorPolynomial;
  std::vector<int> primitivePolynomial;

 private:
  int createReedSolomon();
  int generatePrimitivePolynomial();
  void generateGaloisField();
  void generateGeneratorPolynomial();
  int reduceModN(int x) const noexcept;
  int nPadBits() const noexcept;
  int64_t codewordBits() const noexcept;
};
