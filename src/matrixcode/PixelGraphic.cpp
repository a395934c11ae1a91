/*
 * Supplies the fallback pixel answer and the text of the centroid error.
 */
#include "matrixcode/PixelGraphic.h"

#include <cstdio>
#include <typeinfo>

uint32_t PixelGraphic::getPixel(int32_t, int32_t) {
  accessFailed = 1;
  return 255;
}

// Both corners belong to the rectangle, so equal corners are one pixel, while left > right or top
// > bottom is empty.
PixelGraphic::Centroid::Error::Error(int32_t l, int32_t t, int32_t r, int32_t b)
    : ErrorInfo(true, typeid(Error)), notEmpty(l <= r && t <= b ? 1 : 0), left(l), top(t), right(r), bottom(b) {}

UniString PixelGraphic::Centroid::Error::describe() const {
  char text[96];
  std::snprintf(text, sizeof text, "no darkness in (%d,%d)-(%d,%d)", left, top, right, bottom);
  return UniString(std::string(text));
}
