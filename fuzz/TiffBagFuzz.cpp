// Expands arbitrary bytes as a compact TIFF bag, with the pages read from
// the bag's DIC element (first byte odd) or as raw rows of the test pages.
#include <cstddef>
#include <cstdint>

#include "../tests/image/TiffBagSupport.h"
#include "core/Trace.h"
#include "image/tiffbag/TiffExpander.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRACE_SCOPE("TiffBagFuzz");
  if (size < 1) return 0;
  const ByteBuffer input(ByteVec(data + 1, data + size));
  ByteBuffer output;
  if (data[0] & 1) {
    expandTiff(input, output);
  } else {
    tiffbagtest::StandInPages pages;
    expandTiff(input, output, pages);
  }
  return 0;
}
