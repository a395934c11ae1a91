#pragma once
// Typed pixel blocks: one pixel type, a size, a line pitch and one block of
// lines, line 0 at the bottom of the picture. Colour values hold red in
// bits 0-7, green in 8-15 and blue in 16-23.
#include <cstdint>

#include "core/ByteBuffer.h"
#include "image/Image.h"

enum ImageDataType : int32_t {
  IDT_INVALID = 0,
  IDT_PAL = 1,     // palette indexes of 1 or 8 bits
  IDT_RGB = 2,     // red, green, blue
  IDT_BGR = 3,     // blue, green, red
  IDT_XRGB = 4,    // pad, red, green, blue
  IDT_RGB555 = 5,  // little-endian word, blue in bits 0-4, green 5-9, red 10-14
};

class ImageData {
 public:
  // The largest pixel block a page may have.
  static constexpr int64_t kMaxBytes = int64_t{1} << 30;
  // The most pixels a page of a file may have: a larger page is refused
  // from its header, before anything of it is decoded.
  static constexpr int64_t kMaxPagePixels = int64_t{1} << 28;
  // The widest coded (TIFF) page taken, the widest the own fax codec and
  // bit-normalised pages have: line buffers and run arrays follow the
  // width whatever the data holds, so a wider page is refused from its
  // header too.
  static constexpr int32_t kMaxPageWidth = 65535;

  ImageData() = default;
  virtual ~ImageData() = default;
  ImageData(const ImageData&) = delete;
  ImageData& operator=(const ImageData&) = delete;

  // 1 for a palette of 2 entries, 8 for more (0 for fewer); 24, 24, 32 and
  // 16 for the true-colour types; 0 otherwise.
  virtual int32_t imdGetBpp();
  // Copies or converts this page into `to`, which keeps its pixel type.
  virtual bool image2image(ImageData* to);
  virtual bool imdGetLineOffset(int32_t line, uchar*& address);
  virtual bool imdIsValid() = 0;
  virtual bool imdGetPalette(Palette*& palette) = 0;
  virtual bool imdResizeImage(int32_t width, int32_t height) = 0;
  virtual int64_t imdGetBufferSize() = 0;

  // Bytes per line for a bit depth and a width, a multiple of 4; 0 for a
  // depth other than 1, 8, 16, 24 and 32 or a negative width.
  static int64_t pitchFor(int32_t bitsPerPixel, int64_t width) noexcept;

  int32_t imdType = IDT_INVALID;
  int32_t imdHeight = 0;
  int32_t imdWidth = 0;
  int32_t imdPixelPerLine = 0;  // the line pitch in bytes
  uchar* data = nullptr;
};

// The self-owning form: its own palette and byte buffer.
class ImageDataSource : public ImageData {
 public:
  bool imdIsValid() override;
  bool imdGetPalette(Palette*& out) override {
    out = &palette;
    return true;
  }
  // Palettes of 3 to 255 entries are filled up to 256 with black, so that
  // every 8-bit index has an entry and the colours are kept.
  bool imdResizeImage(int32_t width, int32_t height) override;
  int64_t imdGetBufferSize() override { return buffer.size(); }

  Palette palette;
  ByteBuffer buffer;
};
