// The meta-info reader: a meta-info code word of arbitrary bits is
// unwhitened, corrected and checked; a record that passes rebuilds the
// layout, which must stay within the page it is read from. Input: marker
// size, page width and height (16 bits each), then the code word.
#include <cstddef>
#include <cstdint>

#include "core/Trace.h"
#include "matrixcode/M01Layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRACE_SCOPE("M01MetaInfoFuzz");
  // Meta-info words fill a few hundred spots.
  if (size < 6 || size > 5 + 256) return 0;
  const int s = 4 + data[0] % 16;
  const int w = 1 + (data[1] | data[2] << 8) % 1024;
  const int h = 1 + (data[3] | data[4] << 8) % 1024;
  ByteVec word(data + 5, data + size);
  const int capacity = static_cast<int>(8 * word.size());
  ByteVec record;
  bool tooMany = false;
  const bool decoded = decodeCodeWord(word, 44, capacity, true, record, tooMany) == 0;
  if (!decoded) {
    // Unchecked, as the exact reader reads without correction.
    if (decodeCodeWord(word, 44, capacity, false, record, tooMany) != 0) return 0;
  }
  MatrixCodeWMM code;
  if (!code.resizeImage(w, h, 1)) return 0;
  code.mrkSizSpt.set(s);
  code.mrkKSUnitSpt.set(s);
  code.spotShift.set(0);
  if (code.calcMetaMeshPattern() != 0 || code.allocMinSpotMatrix() != 0) return 0;
  BitVector bits;
  bits.setBytes(record);
  code.unpackMetaInfo(bits);
  code.mrkKSUnitSpt.set(code.mrkSizSpt.value);
  if (code.calcMetaMeshPattern() != 0 || code.allocMinSpotMatrix() != 0) return 0;
  if (code.completeSpotMatrix() == 0) {
    const int64_t spots = int64_t{code.sptMtxHgt()} * code.sptMtxWid.value;
    if (spots > int64_t{w} * h && spots > MatrixCode::kMaxSpotsWithoutImage) __builtin_trap();
  }
  return 0;
}
