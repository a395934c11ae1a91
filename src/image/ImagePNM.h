#pragma once
// Portable bitmap, greymap and pixmap files: P1 to P6 read, P4/P5/P6 written.
#include "image/ImageRW.h"

class ImageReaderPNM : public ImageReader {
 public:
  // Throws ImageRW::CantOpen when the file does not open.
  bool read(const char* path) override;
  bool decode(const uchar* data, size_t size);

 private:
  bool decodeSource(class ImageByteSource& source);
};

class ImageWriterPNM : public ImageWriter {
 public:
  // Throws ImageRW::CantOpen when the file cannot be created.
  bool write(const char* path) override;
  void encode(ByteVec& out);
};
