// Arbitrary small grey pages through the M01 reader's location stages and
// the exact decoder. Input: width and height bytes, a mode byte, then the
// pixels row by row (missing pixels are white).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/Trace.h"
#include "matrixcode/DMatrixCode.h"

namespace {
// Builds one page from the input, gives it to the exact decoder, then walks it through the
// location stages with a second decoder. The marker centre found for a position feeds the later
// measuring and mesh stages. A stage that fails moves on to the next position, while a failed or
// empty search ends the walk, so at most three positions are tried.
void locate(const MatrixImage& page, const LocatorParameters& parameters) {
  DMatrixCodeWMM decoder(page);
  std::unique_ptr<SpotmatrixLocator> locator;
  if (decoder.newSpotmatrixLocator(parameters, locator) != 0) return;
  for (int tries = 0; tries < 3; ++tries) {
    int row = 0;
    int column = 0;
    uint8_t found = 0;
    if (decoder.nextSpotmatrixLocation(*locator, row, column, found) != 0 || !found) return;
    FPoint centre;
    float w = 0, h = 0;
    int size = 0;
    if (decoder.getUpperLeftMarkerXYUL(column, decoder.height - row, centre, w, h, size) != 0) continue;
    float ow = 0, oh = 0;
    if (decoder.outerMeasureOfULMrkXYUL(centre.x, centre.y, (w + h) / 2, ow, oh) != 0) continue;
    std::vector<CalSptEntry> mesh;
    if (decoder.getCalibrationSpots(centre, 2.0, mesh) != 0) continue;
    if (!decoder.getCalibrationSpots(centre, mesh)) continue;
    if (decoder.calSpots2dstSpt(mesh) != 0 || decoder.getMrkSizSpt() != 0) continue;
    decoder.calcMrkPixRect();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRACE_SCOPE("M01ReadFuzz");
  if (size < 3) return 0;
  const int w = 1 + data[0] % 160;
  const int h = 1 + data[1] % 160;
  const uint8_t mode = data[2];
  MatrixImage page;
  if (!page.resizeImage(w, h, (mode & 1) ? 1 : 8)) return 0;
  size_t k = 3;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Once the input runs out, 255 also passes the threshold of 128, so padding becomes 1 on a
      // one-bit page.
      const uint8_t v = k < size ? data[k++] : 255;
      page.setPixel(x, y, (mode & 1) ? (v >= 128 ? 1u : 0u) : v);
    }
  {
    DMatrixCodeWMMX exact(page);
    ByteVec payload;
    exact.decodeWMMX(payload);
  }
  // Bit 0 already chose the depth; the other mode bits vary the parameters without overlap: mode
  // 0x35 gives 8 + 3, 1 + 2, 1, 2 + 0, 1.
  locate(page, LocatorParameters{8 + (mode >> 4), 1 + ((mode >> 1) & 3), 1, 2 + ((mode >> 3) & 1), 1});
  return 0;
}
