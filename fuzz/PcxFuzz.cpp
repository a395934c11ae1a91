// Decodes arbitrary bytes as a PCX file into an in-memory image.
#include <cstddef>
#include <cstdint>

#include "core/Trace.h"
#include "image/ImagePCX.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRACE_SCOPE("PcxFuzz");
  BitmapImage image;
  ImageReaderPCX reader;
  reader.connect(&image, nullptr);
  try {
    reader.decode(data, size);
  } catch (const ImageRW::Error&) {
  }
  return 0;
}
