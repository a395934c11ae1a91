/*
 * Holds the byte stages between block sorting and arithmetic coding, each with its inverse.
 * Move-to-front turns repeated bytes into small numbers, the zero-run stage shortens the zeros
 * among them, and the escape stage moves large symbols to a second list. The decoders must follow
 * the encoders step for step, since they rebuild the same state from the data alone.
 */
#include "image/dic/ValueStages.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "image/dic/DicException.h"

namespace {

// Move to position 1: a byte reaches the front only on its second use in a row.
inline void mtfUpdate(uint8_t* table, uint32_t j, uint8_t b) {
  // From the order 0, 1, 2, 3 a first use of 3 gives 0, 3, 1, 2 and a second one 3, 0, 1, 2.
  // Position 0 needs no change.
  if (j > 1) {
    std::memmove(table + 2, table + 1, j - 1);
    table[1] = b;
  } else if (j == 1) {
    table[1] = table[0];
    table[0] = b;
  }
}

void mtfInit(uint8_t* table) {
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
}

}  // namespace

void mtfEncode(ByteVec& bytes) {
  uint8_t table[256];
  mtfInit(table);
  for (uint8_t& c : bytes) {
    const uint8_t b = c;
    uint32_t j = 0;
    while (table[j] != b) ++j;
    c = static_cast<uint8_t>(j);
    mtfUpdate(table, j, b);
  }
}

void mtfDecode(ByteVec& bytes) {
  uint8_t table[256];
  mtfInit(table);
  for (uint8_t& c : bytes) {
    const uint32_t j = c;
    const uint8_t b = table[j];
    c = b;
    mtfUpdate(table, j, b);
  }
}

size_t zeroRunEncode(ByteVec& bytes) {
  size_t out = 0;
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    if (bytes[i] != 0) {
      // Adding one frees the symbols 0 and 1 for run digits, so input bytes must stay below 255.
      // Writing in place works because a run never takes more digits than it has zeros.
      bytes[out++] = static_cast<uint8_t>(bytes[i] + 1);
      ++i;
      continue;
    }
    size_t e = 0;
    while (i < n && bytes[i] == 0) {
      ++e;
      ++i;
    }
    // Bijective base 2, most significant digit first: digit 1 as 0, 2 as 1.
    uint8_t digits[64];
    int count = 0;
    // A run of 5 gives digit 1, then (5 - 1) / 2 = 2 gives digit 2; reversed and lowered by one
    // they are stored as 1, 0. zeroRunDecode counts 2, then 2 * 2 + 1 + 0 = 5.
    while (e > 0) {
      const size_t digit = (e & 1) != 0 ? 1 : 2;
      digits[count++] = static_cast<uint8_t>(digit - 1);
      e = (e - digit) / 2;
    }
    while (count > 0) bytes[out++] = digits[--count];
  }
  bytes.resize(out);
  return out;
}

size_t zeroRunDecode(const ByteVec& symbols, ByteVec& bytes, size_t maxLength) {
  bytes.clear();
  const size_t n = symbols.size();
  size_t i = 0;
  while (i < n) {
    const uint8_t s = symbols[i];
    if (s >= 2) {
      if (bytes.size() >= maxLength) throw DicException("zero-run output beyond " + std::to_string(maxLength));
      bytes.push_back(static_cast<uint8_t>(s - 1));
      ++i;
      continue;
    }
    size_t count = 0;
    while (i < n && symbols[i] < 2) {
      count = 2 * count + 1 + symbols[i];
      // Testing after each digit stops a long run of digits before the count can overflow.
      if (count > maxLength) throw DicException("zero run beyond " + std::to_string(maxLength));
      ++i;
    }
    if (bytes.size() + count > maxLength) throw DicException("zero-run output beyond " + std::to_string(maxLength));
    bytes.insert(bytes.end(), count, 0);
  }
  return bytes.size();
}

size_t splitEscapes(ByteVec& symbols, ByteVec& escapes, int32_t threshold) {
  escapes.clear();
  const int32_t c = std::min<int32_t>(threshold, int32_t{maxByte(symbols)} + 1);
  for (uint8_t& d : symbols) {
    if (d < c) {
      d = static_cast<uint8_t>(d + 1);
    } else {
      escapes.push_back(static_cast<uint8_t>(d - c));
      d = 0;
    }
  }
  return escapes.size();
}

void joinEscapes(ByteVec& symbols, const ByteVec& escapes, int32_t mainAlphabet) {
  size_t next = 0;
  for (uint8_t& v : symbols) {
    if (v != 0) {
      v = static_cast<uint8_t>(v - 1);
      continue;
    }
    if (next >= escapes.size()) throw DicException("escape symbols run out at " + std::to_string(next));
    // Reverses the split: with threshold 20, byte 30 became escape 10, and 10 + 21 - 1 gives 30
    // again.
    const int32_t d = int32_t{escapes[next++]} + mainAlphabet - 1;
    if (d > 255) throw DicException("escape value " + std::to_string(d) + " beyond a byte");
    v = static_cast<uint8_t>(d);
  }
}

uint8_t maxByte(const ByteVec& bytes) {
  uint8_t m = 0;
  for (uint8_t b : bytes) m = std::max(m, b);
  return m;
}
