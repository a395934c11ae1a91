// The payload decoder: an arbitrary code word is unwhitened, corrected with
// Reed-Solomon and checked with the CRC-16. An accepted payload must encode
// back into a word that decodes to itself. Input: the payload length in
// bytes (16 bits), then the code word.
#include <cstddef>
#include <cstdint>

#include "core/Trace.h"
#include "matrixcode/M01CodeWord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRACE_SCOPE("M01PayloadFuzz");
  // Large words cost a quadratic Berlekamp-Massey run each; a few kilobytes cover every path.
  if (size < 3 || size > 2 + 2048) return 0;
  const int bytes = 1 + (data[0] | data[1] << 8) % 2048;
  ByteVec word(data + 2, data + size);
  const int capacity = static_cast<int>(8 * word.size());
  ByteVec payload;
  bool tooMany = false;
  int corrected = 0;
  if (decodeCodeWord(word, 8 * bytes, capacity, true, payload, tooMany, &corrected) != 0) return 0;
  if (payload.size() != static_cast<size_t>(bytes)) __builtin_trap();
  ByteVec again;
  if (encodeCodeWord(payload, 8 * bytes, capacity, again) != 0) __builtin_trap();
  ByteVec back;
  if (decodeCodeWord(again, 8 * bytes, capacity, true, back, tooMany) != 0 || back != payload) __builtin_trap();
  return 0;
}
