#pragma once
// The page image of the matrix-code reader: a bitmap of 1, 8 or 24 bits per
// pixel, rows padded to 4 bytes and stored bottom-up, with pixel access in
// two coordinate conventions, a chosen reaction to reads outside the image,
// and the conversion of any page into grey values with 0 = black. A
// black-and-white page may stay at one bit a pixel and be read as grey.
//
// (x, y) counts from the top left (stored row = height - 1 - y);
// (row, column) from the bottom left (row = stored row).
#include <cstdint>
#include <exception>
#include <vector>

#include "core/ByteBuffer.h"
#include "image/Image.h"
#include "matrixcode/PixelGraphic.h"

class OutOfRangeException : public std::exception {
 public:
  const char* what() const noexcept override { return "outofrange"; }
};

class MatrixImage : public Image, public PixelGraphic {
 public:
  // A pixel buffer larger than this is refused.
  static constexpr int64_t kMaxBytes = int64_t{1} << 30;
  // Reads outside the image: throw, answer white, answer black.
  enum OutOfRangeMode : int32_t { kThrow = 0, kWhite = 1, kBlack = 2 };

  MatrixImage() = default;
  MatrixImage(const MatrixImage& other);
  MatrixImage& operator=(const MatrixImage&) = delete;

  uint32_t getPixel(int32_t x, int32_t y) override;
  // Inline: the fuzzy decoder reads its pages pixel by pixel through it.
  uint32_t GetPixelRCBL(int32_t row, int32_t column) {
    if (static_cast<uint32_t>(row) >= static_cast<uint32_t>(height) ||
        static_cast<uint32_t>(column) >= static_cast<uint32_t>(width))
      return handleOOR(row, column);
    return readPixel(row, column);
  }
  // Outside the image: ignored.
  void setPixel(int32_t x, int32_t y, uint32_t value);
  // The reaction to a failed read at (a, b).
  uint32_t handleOOR(int32_t a, int32_t b);
  void setOutOfRangeMode(int32_t mode) noexcept { outOfRangeMode = mode; }
  ImageSize getSize() const noexcept override { return ImageSize{width, height}; }
  // What a white pixel reads as: 1 on a 1-bit page read as indexes, 255 on
  // grey pages and on 1-bit pages read as grey, 0 for 24 bits.
  uint32_t whiteValue() const noexcept { return bpp == 1 ? (bitsAsGrey ? 255u : 1u) : bpp == 8 ? 255u : 0u; }

  bool getSizePal(ImageSize& size, Palette* palette) override;
  // Two entries give 1 bit, other non-empty palettes 8 bits, none 24 bits;
  // the pixel bytes are kept as far as they fit. False (nothing changed)
  // for a negative size or a buffer above kMaxBytes.
  bool setSizePal(const ImageSize& size, const Palette& palette) override;
  void readLine(int32_t x, int32_t n, ImageLine& line, int32_t y) override;
  void writeLine(int32_t x, int32_t n, const ImageLine& line, int32_t y) override;

  // 1: {black, white}; 2 to 8: the grey ramp; above: no palette.
  bool resizeImage(int32_t newWidth, int32_t newHeight, int32_t bitsPerPixel);
  // Grey values with 0 = black; the image is unchanged when it fails.
  bool forceMinIsBlack();
  // Frees the values 126 to 128 of an 8-bit image for blue, green and red marks.
  void reserveMarkColours();

  ByteVec pixels;
  Palette palette;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  int32_t bpp = 0;
  int32_t outOfRangeMode = kBlack;
  // A 1-bit page of black (index 0) and white (1) read as grey: getPixel
  // and GetPixelRCBL answer 0 and 255; readLine keeps the indexes.
  bool bitsAsGrey = false;

 protected:
  // The value at a stored row and column inside the image.
  uint32_t storedPixel(int32_t row, int32_t column) const noexcept;
  // The same as getPixel and GetPixelRCBL answer it.
  uint32_t readPixel(int32_t row, int32_t column) const noexcept {
    // Grey pages in place: the fuzzy decoder reads them pixel by pixel.
    if (bpp == 8) return pixels[static_cast<size_t>(static_cast<int64_t>(row) * stride + column)];
    const uint32_t v = storedPixel(row, column);
    return bpp == 1 && bitsAsGrey ? v * 255u : v;
  }
  void setStoredPixel(int32_t row, int32_t column, uint32_t value) noexcept;
};

// Sets an image's reaction to reads outside it for a scope and restores the
// previous one on every path.
class OutOfRangeScope {
 public:
  OutOfRangeScope(MatrixImage& image, int32_t mode) : image_(image), saved_(image.outOfRangeMode) {
    image_.setOutOfRangeMode(mode);
  }
  ~OutOfRangeScope() { image_.setOutOfRangeMode(saved_); }
  OutOfRangeScope(const OutOfRangeScope&) = delete;
  OutOfRangeScope& operator=(const OutOfRangeScope&) = delete;

 private:
  MatrixImage& image_;
  int32_t saved_;
};
