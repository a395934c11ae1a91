#include "matrixcode/ZoomedImage.h"

#include <algorithm>
#include <cmath>

#include "core/Trace.h"

int ZoomedImage::zoom(MatrixImage& source, const PixRect& clip, int32_t zoomFactor) {
  TRACE_SCOPE("ZoomedImage::zoom");
  sourceHeight = source.height;
  factor = zoomFactor;
  topLeftX = clip.x0;
  topLeftY = clip.y0;
  const int64_t w = int64_t{clip.width()} * zoomFactor;
  const int64_t h = int64_t{clip.height()} * zoomFactor;
  if (w < 0 || h < 0 || w > INT32_MAX || h > INT32_MAX || !resizeImage(static_cast<int32_t>(w), static_cast<int32_t>(h), 8))
    return TRACE_ERROR("uggh");
  std::fill(pixels.begin(), pixels.end(), 0);
  TRACE("topLeft(%d,%d)", topLeftX, topLeftY);
  const PixRect whole(0, 0, width - 1, height - 1);
  copyZoomedArea(*this, whole, source, clip, whole);
  if (source.bpp == 1)
    for (uchar& v : pixels) v = v ? 255 : 0;
  reserveMarkColours();
  return 0;
}

PixelPoint ZoomedImage::fpoint2pixel(const FPoint& point) const {
  TRACE_SCOPE("fpoint2pixel");
  FPoint p = rcblInput ? FPoint{point.y, sourceHeight - point.x} : point;
  TRACE("rcblInput=%s, topLeft(%d,%d), fp(%d,%d)", rcblInput ? "true" : "false", topLeftX, topLeftY,
        static_cast<int>(std::trunc(p.x)), static_cast<int>(std::trunc(p.y)));
  double dx = p.x - topLeftX;
  double dy = p.y - topLeftY;
  TRACE("pzr(%d,%d), factor=%d", static_cast<int>(std::trunc(dx)), static_cast<int>(std::trunc(dy)), factor);
  dx *= factor;
  dy *= factor;
  TRACE("pzr(%f,%f)", dx, dy);
  const PixelPoint result{static_cast<int32_t>(std::floor(dx)), static_cast<int32_t>(std::floor(dy))};
  TRACE("return(%d,%d)", result.x, result.y);
  return result;
}

int ZoomedImage::mark(const FPoint& point, uint32_t value, bool traced) {
  TRACE_SCOPE("ZoomedImage::mark");
  const PixelPoint p = fpoint2pixel(point);
  if (traced) TRACE("(%d,%d)", p.x, p.y);
  setPixel(p.x, p.y, value);  // outside the picture: ignored
  return 0;
}

bool ZoomedImage::saveAs(const char* keyword, const std::string& directory, const std::string& name, std::string* written) {
  TRACE_SCOPE("ZoomedImage::saveAs");
  return saveDiagnosticImage(*this, keyword, directory, name, "bmp", written);
}
