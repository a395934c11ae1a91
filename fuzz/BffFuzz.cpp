// Reads arbitrary bytes as a BFF file: the page count, then the first pages.
#include <cstddef>
#include <cstdint>

#include "core/Trace.h"
#include "image/ImageBFF.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRACE_SCOPE("BffFuzz");
  if (size > (1u << 20)) return 0;
  ByteBuffer bytes(ByteVec(data, data + size));
  MEMRandomAccessStore store(&bytes);
  BitmapImage image;
  ImageReaderBFF reader;
  reader.connect(&image, nullptr);
  image.nrOfPages = -1;
  reader.readStore(store);
  image.nrOfPages = 0;
  for (int32_t page = 1; page <= 3; ++page) {
    image.pageNr = page;
    if (!reader.readStore(store)) break;
  }
  return 0;
}
