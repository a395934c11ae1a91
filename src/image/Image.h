#pragma once
// The raster of the system: size, palette, resolution and line access.
//
// Pixel values: without a palette a value is an RGB colour with blue in bits
// 0-7, green 8-15, red 16-23. With one or two palette entries it is 0 or 1,
// with more it is a palette index. Palette entries hold the opposite order:
// red in bits 0-7, green 8-15, blue 16-23. Rows count from the top (y = 0).
#include <cstdint>
#include <string>
#include <vector>

#include "core/ByteBuffer.h"
#include "core/RefCounted.h"

using Palette = std::vector<uint32_t>;
using ImageLine = std::vector<int32_t>;

struct ImageSize {
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const ImageSize&) const = default;
};

class ImageRWListener;

class Image : public RefCounted {
 public:
  class PhysicalDimension : public RefCounted {
   public:
    enum Unit : int32_t { kUndefined = 0, kInch = 1, kCentimetre = 2, kNone = 3 };

    PhysicalDimension() = default;
    PhysicalDimension(const PhysicalDimension& other)
        : RefCounted(),
          unit(other.unit),
          xNumerator(other.xNumerator),
          xDenominator(other.xDenominator),
          yNumerator(other.yNumerator),
          yDenominator(other.yDenominator) {}
    PhysicalDimension& operator=(const PhysicalDimension& other) {
      unit = other.unit;
      xNumerator = other.xNumerator;
      xDenominator = other.xDenominator;
      yNumerator = other.yNumerator;
      yDenominator = other.yDenominator;
      return *this;
    }

    // Both set the unit to inch.
    bool setXResolution(int32_t numerator, int32_t denominator);
    bool setYResolution(int32_t numerator, int32_t denominator);

    int32_t unit = kUndefined;
    // Meaningful only while the unit is not kUndefined.
    int32_t xNumerator = 0;
    int32_t xDenominator = 1;
    int32_t yNumerator = 0;
    int32_t yDenominator = 1;
  };

  // Bit 0 of `options`: bit-normalised TIFF writers put a page in one strip.
  static constexpr uint32_t kOptionSingleStrip = 1u;

  Image() = default;
  Image(const Image& other);
  Image& operator=(const Image&) = delete;
  ~Image() override = default;

  virtual bool getSizePal(ImageSize& size, Palette* palette) = 0;
  virtual bool setSizePal(const ImageSize& size, const Palette& palette) = 0;
  // Copy n pixels of row y from column x on. The concrete images of this
  // subsystem clip what lies outside the image or the line.
  virtual void readLine(int32_t x, int32_t n, ImageLine& line, int32_t y) = 0;
  virtual void writeLine(int32_t x, int32_t n, const ImageLine& line, int32_t y) = 0;

  // Loading and saving through the registry of file formats (ImageRW.cpp).
  // Page modes of loadFormat.
  enum PageMode : int32_t { kFirstPage = 0, kNextPage = 1, kSelectedPage = 2 };
  bool loadFormat(const char* path, const char* extension, int32_t pageMode, ImageRWListener* listener);
  bool loadFirstPage(const char* path, const char* extension, ImageRWListener* listener);
  bool load(const char* path, ImageRWListener* listener = nullptr);
  bool saveFormat(const char* path, const char* extension, ImageRWListener* listener);
  bool save(const char* path, ImageRWListener* listener = nullptr);

  int32_t warningEmitted = 0;
  uint32_t options = 0;
  std::string fileName;
  std::string extension;
  int32_t nrOfPages = 0;
  int32_t pageNr = 0;
  bool pageMissing = false;
  PhysicalDimension physicalDimension;
};

// The in-memory image: rows bottom-up like the pixel array of a BMP file,
// 1, 8 or 24 bits per pixel.
class BitmapImage : public Image {
 public:
  // Largest pixel buffer the image takes; larger shapes are refused.
  static constexpr int64_t kMaxBytes = int64_t{1} << 30;

  BitmapImage() = default;
  // Loads the first page of the file; a failed load leaves the image empty.
  explicit BitmapImage(const char* path);

  bool getSizePal(ImageSize& size, Palette* palette) override;
  // False (nothing changed) for a negative size or a buffer above kMaxBytes.
  bool setSizePal(const ImageSize& size, const Palette& palette) override;
  void readLine(int32_t x, int32_t n, ImageLine& line, int32_t y) override;
  void writeLine(int32_t x, int32_t n, const ImageLine& line, int32_t y) override;

  void rotateRight(BitmapImage& destination);
  void rotateLeft(BitmapImage& destination);

  // Bytes per stored row for a width and bit depth (multiple of 4).
  static int64_t strideFor(int64_t width, int32_t bitsPerPixel);

  int32_t width() const noexcept { return width_; }
  int32_t height() const noexcept { return height_; }
  int32_t stride() const noexcept { return stride_; }
  int32_t bitsPerPixel() const noexcept { return bitsPerPixel_; }
  const Palette& palette() const noexcept { return palette_; }
  // Start of image row y (0 = top), or null outside the image.
  uchar* rowData(int32_t y) noexcept;
  ByteVec& pixels() noexcept { return pixels_; }

 private:
  // Pixel at (x, y) of the stored buffer; 0 outside.
  uint32_t rawPixel(int32_t x, int32_t y) const noexcept;
  void setRawPixel(int32_t x, int32_t y, uint32_t value) noexcept;
  void rotate(BitmapImage& destination, bool clockwise);

  ByteVec pixels_;
  Palette palette_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t stride_ = 0;
  int32_t bitsPerPixel_ = 24;
};

// Clips a run of n pixels from column x against [0, width) and a line of
// lineSize values; answers the first column and the count (0 when nothing).
struct ClippedRun {
  int32_t x = 0;
  int32_t n = 0;
  int32_t offset = 0;  // index into the line of the first kept pixel
};
ClippedRun clipRun(int32_t x, int32_t n, int32_t width, size_t lineSize) noexcept;
