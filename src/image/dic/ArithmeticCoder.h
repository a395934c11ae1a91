#pragma once
// The adaptive arithmetic coder of the DIC packer: 16-bit code values and
// an adaptive frequency model with a total-count limit.
#include <cstdint>
#include <vector>

#include "core/ByteBuffer.h"

class FrequencyModel {
 public:
  // The largest limit the 16-bit tables carry.
  static constexpr int32_t kMaxLimit = 16383;

  // symbols 1..255, limit 1..kMaxLimit (the caller checks).
  FrequencyModel(int32_t symbols, int32_t limit);
  void start();
  void update(int32_t index);

  int32_t symbols;
  int32_t total = 0;
  int32_t limit;
  int32_t increment = 1;
  std::vector<uint16_t> cumFreq;
  std::vector<uint16_t> freq;
  std::vector<uint8_t> charToIndex;
  std::vector<uint8_t> indexToChar;
};

class ArithmeticCoder {
 public:
  // How many bytes the decoder may take past the end of its input: the
  // encoder's finishing bits and the 16-bit look-ahead.
  static constexpr uint32_t kMaxBytesPastEnd = 4;

  // Appends the code of the symbols (each below the model's alphabet) to
  // out; answers the number of bytes written.
  size_t encode(FrequencyModel& model, const ByteVec& symbols, ByteVec& out);
  // Decodes symbolCount symbols; throws DicException for a stream that
  // reads further past its end than any encoder output does.
  void decode(FrequencyModel& model, const uint8_t* input, size_t length, ByteVec& out);

  size_t symbolCount = 0;

 private:
  void outputBit(uint32_t bit, ByteVec& out);
  void bitPlusFollow(uint32_t bit, ByteVec& out);
  uint32_t inputBit();

  uint32_t bitBuffer_ = 0;
  int32_t bitsLeft_ = 0;
  uint32_t bitsToFollow_ = 0;
  size_t written_ = 0;
  const uint8_t* input_ = nullptr;
  size_t inputLength_ = 0;
  size_t inputPosition_ = 0;
  uint32_t pastEnd_ = 0;
};
