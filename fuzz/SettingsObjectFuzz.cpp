// Reads any bytes as the product's settings object into its records.
#include <cstddef>
#include <cstdint>

#include "api/QvtLogicParam.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QvtLogicParam settings;
  settings.loadFromASN1(ByteVec(data, data + size));
  return 0;
}
