// Reads arbitrary bytes as a DIC file; a file that reads is written again
// (it must read back to the same bytes) and its small pages are drawn.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/Trace.h"
#include "image/dic/DicException.h"
#include "image/dic/DicImage.h"
#include "image/dic/DicPage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRACE_SCOPE("DicReaderFuzz");
  const ByteVec bytes(data, data + size);
  DicImage image;
  if (!image.readFile(bytes, nullptr)) return 0;
  ByteVec again;
  image.writeFile(again);
  DicImage back;
  if (!back.readFile(again, nullptr)) std::abort();
  ByteVec third;
  back.writeFile(third);
  if (third != again) std::abort();
  for (int32_t p = 0; p < image.getNrOfPages(); ++p) {
    // Large pages are valid but slow under the sanitizers.
    if (int64_t{image.pages[static_cast<size_t>(p)].width} * image.pages[static_cast<size_t>(p)].height > (1 << 22))
      continue;
    try {
      DicPage page(image, p);
      BitMatrix matrix;
      page.render(matrix);
    } catch (const DicException&) {
    }
  }
  return 0;
}
