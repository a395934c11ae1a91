// Decodes arbitrary bytes as a TGA file into an in-memory image.
#include <cstddef>
#include <cstdint>

#include "core/Trace.h"
#include "image/ImageTGA.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRACE_SCOPE("TgaFuzz");
  BitmapImage image;
  ImageReaderTGA reader;
  reader.connect(&image, nullptr);
  try {
    reader.decode(data, size);
  } catch (const ImageRW::Error&) {
  }
  return 0;
}
