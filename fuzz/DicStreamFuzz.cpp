// Unpacks arbitrary bytes as a DIC value stream; a list that unpacks must
// pack and unpack again to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/DataStream.h"
#include "core/Trace.h"
#include "image/dic/DicException.h"
#include "image/dic/DicPacker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRACE_SCOPE("DicStreamFuzz");
  MemoryReadStream in;
  in.setData(ByteVec(data, data + size));
  ValueList values;
  try {
    unpackValues(in, values);
  } catch (const DicException&) {
    return 0;
  }
  if (values.empty() || values.size() > 100000) return 0;
  ByteVec packed;
  packValues({8, 63, 16383}, packed, values);
  MemoryReadStream again;
  again.setData(packed);
  ValueList back;
  unpackValues(again, back);
  if (back != values) std::abort();
  return 0;
}
