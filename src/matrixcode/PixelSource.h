#pragma once
// Pixel values of the decoder's page by (row, column), rows counted from
// the bottom.
#include <cstdint>

class PixelSource {
 public:
  virtual ~PixelSource() = default;
  virtual uint32_t GetPixelRCBL(int32_t row, int32_t column) = 0;
  virtual int32_t getWidth() = 0;
  virtual int32_t getHeight() = 0;
  virtual void setOutOfRangeMode(int32_t mode) = 0;
};
