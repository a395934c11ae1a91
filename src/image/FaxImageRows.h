#pragma once
// Row sources of the fax coders: packed rows from an Image with a
// black-and-white palette, and Group 4 blocks from the rows of a BitMatrix.
#include <cstdint>

#include "core/ByteBuffer.h"
#include "image/Image.h"
#include "image/RefImage.h"

class BilevelConverter {
 public:
  explicit BilevelConverter(Image& image) : image_(image) {}
  // Finds the black and white values of the image's palette.
  bool setup();
  // Packs image row y into bytes (MSB first, 1 = black).
  bool copyLine2Bitmap(int32_t y, ByteBuffer& bytes);
  int32_t width() const noexcept { return width_; }
  int32_t height() const noexcept { return height_; }

 private:
  Image& image_;
  ImageLine lineBuf_;
  Palette palette_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t blackIndex_ = 0;
  int32_t whiteIndex_ = 0;
};

class Fax4EncoderQR04 {
 public:
  // blackIsOne: a matrix bit 1 is a black pixel.
  Fax4EncoderQR04(const BitMatrix& matrix, bool blackIsOne) : matrix_(matrix), blackIsOne_(blackIsOne) {}
  // Codes rows [firstRow, firstRow + nRows) as one Group 4 block into output
  // (its old content is replaced); output is untouched on failure.
  bool encode(int32_t firstRow, int32_t nRows, ByteBuffer& output);

 private:
  const BitMatrix& matrix_;
  bool blackIsOne_;
};
