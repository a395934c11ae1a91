#pragma once
// The base classes of the image readers and writers, the line callbacks
// they share, their factories and the codec exceptions.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Exceptions.h"
#include "core/RefCounted.h"
#include "image/Image.h"

// Optional observer of a load or save; each answer true aborts.
class ImageRWListener {
 public:
  virtual ~ImageRWListener() = default;
  virtual bool onLine(int32_t y) = 0;
  virtual bool onSize(const ImageSize& size) = 0;
  virtual bool onReady(const ImageSize& size) = 0;
};

// Byte layouts of the rows handed to and from the line callbacks, for
// images without a palette (rows of palette images hold one index a byte).
enum PixelLayout : int32_t {
  kLayoutBgr = 0,        // blue, green, red (also any value not listed)
  kLayoutGrey = 1,       // one grey byte, value = byte * 0x010101; written as kLayoutBgr
  kLayoutBgrPixels = 2,  // blue, green, red, as kLayoutBgr
  kLayoutRgb = 3,        // red, green, blue
  kLayoutXbgr = 4,       // x (bits 24-31), blue, green, red; written as kLayoutBgr
};

// Bytes per pixel that a row in the layout needs (1 for palette rows).
size_t readerBytesPerPixel(int32_t layout, bool palette) noexcept;
size_t writerBytesPerPixel(bool palette) noexcept;

class ImageReader : public RefCounted {
 public:
  void connect(Image* target, ImageRWListener* rwListener) noexcept {
    image = target;
    listener = rwListener;
  }
  virtual bool read(const char* path) = 0;

  // Once per page, after the header: shapes the target image. False when the
  // listener aborts or the image cannot take the size.
  bool initFunc(const ImageSize& size, const Palette& palette);
  // Once per row: converts width pixels of `row` (rowBytes long) into the
  // line and writes it at image row y. A row too short for the width fails.
  bool lineFunc(const uchar* row, size_t rowBytes, int32_t y, int32_t layout);

  Image* image = nullptr;
  ImageRWListener* listener = nullptr;
  ImageLine line;
  int32_t width = 0;
  int32_t height = 0;
  bool bPalImage = false;

 private:
  int32_t tracedRows_ = 0;
};

class ImageWriter : public RefCounted {
 public:
  void connect(Image* source, ImageRWListener* rwListener) noexcept {
    image = source;
    listener = rwListener;
  }
  virtual bool write(const char* path) = 0;

  // Fills `row` (rowBytes long) from image row y: one index byte per pixel
  // with a palette, else three bytes per pixel in the layout.
  bool lineFunc(uchar* row, size_t rowBytes, int32_t y, int32_t layout);

  Image* image = nullptr;
  ImageRWListener* listener = nullptr;
  ImageLine line;
  int32_t width = 0;
  int32_t height = 0;
  Palette palette;
};

class ImageRWFactory : public RefCounted {
 public:
  virtual ImageReader* makeReader() = 0;
  virtual ImageWriter* makeWriter() = 0;
};

// A factory of one reader and one writer class.
template <class Reader, class Writer>
class ImageRWFactoryOf : public ImageRWFactory {
 public:
  ImageReader* makeReader() override { return new Reader(); }
  ImageWriter* makeWriter() override { return new Writer(); }
};

// The codec exceptions; the registry catches them.
namespace ImageRW {
class Error : public BaseException {
 public:
  explicit Error(std::string message = "error") : BaseException(std::move(message)) {}
};
class CantOpen : public Error {
 public:
  explicit CantOpen(std::string message = "can't open") : Error(std::move(message)) {}
};
class NotImpl : public Error {
 public:
  explicit NotImpl(std::string message = "not implemented") : Error(std::move(message)) {}
};
Error error();
CantOpen cantOpen();
}  // namespace ImageRW

// "warning : " and the texts on the standard error stream.
void printWarning(const char* first, const char* second);
