// Decodes arbitrary bytes as a BMP file into an in-memory image.
#include <cstddef>
#include <cstdint>

#include "core/Trace.h"
#include "image/ImageBMP.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRACE_SCOPE("BmpFuzz");
  BitmapImage image;
  ImageReaderBMP reader;
  reader.connect(&image, nullptr);
  try {
    reader.decode(data, size);
  } catch (const ImageRW::Error&) {
  }
  return 0;
}
