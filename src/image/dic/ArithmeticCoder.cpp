/*
 * Codes byte symbols as one arithmetic code and back, with counts that adapt after each symbol.
 * encode and decode both restart the model and update it after every symbol, so their tables agree
 * at each step; a change to one loop has to be mirrored in the other. Both directions use
 * bitBuffer_ and bitsLeft_, so a coder object does one run at a time.
 */
#include "image/dic/ArithmeticCoder.h"

#include "image/dic/DicException.h"

namespace {
constexpr uint32_t kTop = 0xFFFF;
constexpr uint32_t kFirstQuarter = 0x4000;
constexpr uint32_t kHalf = 0x8000;
constexpr uint32_t kThirdQuarter = 0xC000;
}  // namespace

FrequencyModel::FrequencyModel(int32_t symbolCount, int32_t totalLimit)
    : symbols(symbolCount),
      limit(totalLimit),
      cumFreq(static_cast<size_t>(symbolCount) + 1),
      freq(static_cast<size_t>(symbolCount) + 1),
      charToIndex(static_cast<size_t>(symbolCount)),
      indexToChar(static_cast<size_t>(symbolCount) + 1) {}

void FrequencyModel::start() {
  for (int32_t i = 0; i < symbols; ++i) {
    charToIndex[i] = static_cast<uint8_t>(i + 1);
    indexToChar[i + 1] = static_cast<uint8_t>(i);
  }
  // Every count starts at 1, so no symbol has an empty interval. cumFreq[i] sums the counts behind
  // index i: for 3 symbols it is 3, 2, 1, 0, and total is 3.
  for (int32_t i = 0; i <= symbols; ++i) {
    freq[i] = 1;
    cumFreq[i] = static_cast<uint16_t>(symbols - i);
  }
  freq[0] = static_cast<uint16_t>(limit + 1);
  total = cumFreq[0];
}

void FrequencyModel::update(int32_t k) {
  if (total + increment >= limit) {
    uint32_t cum = 0;
    // Halving rounds up, so a count of 1 stays 1. Going from the last index down rebuilds the
    // cumulative sums in the same pass.
    for (int32_t i = symbols; i >= 0; --i) {
      freq[i] = static_cast<uint16_t>((freq[i] + 1) / 2);
      cumFreq[i] = static_cast<uint16_t>(cum);
      cum += freq[i];
    }
    freq[0] = static_cast<uint16_t>(limit + 1);
  }
  // Keeps the counts in descending order, which lets the scan in decode meet frequent symbols
  // first. With an increment of 1 the indexes i to k hold equal counts, so swapping the two
  // symbols is enough.
  int32_t i = k;
  while (i > 1 && freq[i] + increment > freq[i - 1]) --i;
  if (i < k) {
    const uint8_t ci = indexToChar[i];
    const uint8_t ck = indexToChar[k];
    indexToChar[i] = ck;
    indexToChar[k] = ci;
    charToIndex[ci] = static_cast<uint8_t>(k);
    charToIndex[ck] = static_cast<uint8_t>(i);
  }
  freq[i] = static_cast<uint16_t>(freq[i] + increment);
  for (int32_t j = i - 1; j >= 0; --j) cumFreq[j] = static_cast<uint16_t>(cumFreq[j] + increment);
  total = cumFreq[0];
}

void ArithmeticCoder::outputBit(uint32_t bit, ByteVec& out) {
  // Bits enter at the top and move down, so the first one ends up lowest, where inputBit takes it
  // first.
  bitBuffer_ = (bitBuffer_ >> 1) | (bit != 0 ? 0x80u : 0u);
  if (--bitsLeft_ == 0) {
    out.push_back(static_cast<uint8_t>(bitBuffer_));
    ++written_;
    bitsLeft_ = 8;
  }
}

void ArithmeticCoder::bitPlusFollow(uint32_t bit, ByteVec& out) {
  outputBit(bit, out);
  for (; bitsToFollow_ > 0; --bitsToFollow_) outputBit(bit ^ 1u, out);
}

size_t ArithmeticCoder::encode(FrequencyModel& model, const ByteVec& symbols, ByteVec& out) {
  model.start();
  bitBuffer_ = 0;
  bitsLeft_ = 8;
  bitsToFollow_ = 0;
  written_ = 0;
  uint32_t low = 0, high = kTop;
  for (uint8_t c : symbols) {
    const int32_t k = model.charToIndex[c];
    const uint32_t range = high - low + 1;
    const uint32_t total = static_cast<uint32_t>(model.total);
    // high is set first because the next line overwrites low. The product fits in 32 bits, as
    // 65536 * 16383 is below 2^32.
    high = low + range * model.cumFreq[k - 1] / total - 1;
    low = low + range * model.cumFreq[k] / total;
    while (true) {
      if (high < kHalf) {
        bitPlusFollow(0, out);
      } else if (low >= kHalf) {
        bitPlusFollow(1, out);
        low -= kHalf;
        high -= kHalf;
      } else if (low >= kFirstQuarter && high < kThirdQuarter) {
        // The interval straddles the middle, so the bit is still open; it is counted here and
        // later written as the opposite of the next settled bit.
        ++bitsToFollow_;
        low -= kFirstQuarter;
        high -= kFirstQuarter;
      } else {
        break;
      }
      low = 2 * low;
      high = 2 * high + 1;
    }
    model.update(k);
  }
  ++bitsToFollow_;
  bitPlusFollow(low < kFirstQuarter ? 0 : 1, out);
  // Moves the bits of the unfinished byte to its low end; on a byte boundary the shift is 8 and a
  // zero byte goes out.
  out.push_back(static_cast<uint8_t>(bitBuffer_ >> bitsLeft_));
  ++written_;
  return written_;
}

uint32_t ArithmeticCoder::inputBit() {
  if (bitsLeft_ == 0) {
    if (inputPosition_ < inputLength_) {
      bitBuffer_ = input_[inputPosition_++];
    } else {
      bitBuffer_ = 0;
      if (++pastEnd_ > kMaxBytesPastEnd) throw DicException("arithmetic code runs past its end");
    }
    bitsLeft_ = 8;
  }
  const uint32_t bit = bitBuffer_ & 1u;
  bitBuffer_ >>= 1;
  --bitsLeft_;
  return bit;
}

void ArithmeticCoder::decode(FrequencyModel& model, const uint8_t* input, size_t length, ByteVec& out) {
  model.start();
  input_ = input;
  inputLength_ = length;
  inputPosition_ = 0;
  pastEnd_ = 0;
  bitsLeft_ = 0;
  bitBuffer_ = 0;
  out.clear();
  out.reserve(symbolCount);
  uint32_t value = 0;
  for (int i = 0; i < 16; ++i) value = 2 * value + inputBit();
  uint32_t low = 0, high = kTop;
  const int32_t n = model.symbols;
  for (size_t s = 0; s < symbolCount; ++s) {
    const uint32_t range = high - low + 1;
    const uint32_t total = static_cast<uint32_t>(model.total);
    // Inverts the scaling of encode; the scan then stops at the first index whose cumFreq does not
    // exceed the target.
    const uint32_t target = ((value - low + 1) * total - 1) / range;
    int32_t k = 1;
    while (k < n && model.cumFreq[k] > target) ++k;
    high = low + range * model.cumFreq[k - 1] / total - 1;
    low = low + range * model.cumFreq[k] / total;
    while (true) {
      if (high < kHalf) {
      } else if (low >= kHalf) {
        value -= kHalf;
        low -= kHalf;
        high -= kHalf;
      } else if (low >= kFirstQuarter && high < kThirdQuarter) {
        value -= kFirstQuarter;
        low -= kFirstQuarter;
        high -= kFirstQuarter;
      } else {
        break;
      }
      low = 2 * low;
      high = 2 * high + 1;
      value = 2 * value + inputBit();
    }
    out.push_back(model.indexToChar[k]);
    model.update(k);
  }
}
