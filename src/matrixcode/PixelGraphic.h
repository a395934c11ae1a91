#pragma once
// Pixel access by (x, y) from the top left, and the error record of a
// centroid that cannot be computed.
#include <cstdint>

#include "core/ErrorInfo.h"
#include "image/Image.h"

class PixelGraphic {
 public:
  PixelGraphic() = default;
  PixelGraphic(const PixelGraphic&) = default;
  PixelGraphic& operator=(const PixelGraphic&) = default;
  virtual ~PixelGraphic() = default;

  // This base holds no pixels: it records the failed access and answers
  // white (255).
  virtual uint32_t getPixel(int32_t x, int32_t y);
  virtual ImageSize getSize() const noexcept = 0;

  uint8_t accessFailed = 0;

  struct Centroid {
    // Left in the thread's error chain when a rectangle has no darkness.
    class Error : public ErrorInfo {
     public:
      Error(int32_t left, int32_t top, int32_t right, int32_t bottom);
      UniString describe() const override;

      uint8_t notEmpty;  // the rectangle holds pixels (all of them white)
      int32_t left, top, right, bottom;
    };
  };
};
