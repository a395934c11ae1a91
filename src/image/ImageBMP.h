#pragma once
// Windows bitmap files: reading of 1, 4, 8, 16, 24 and 32 bits with RLE4,
// RLE8 and bit fields, any information header of 12 or 40 bytes and more;
// writing of uncompressed 1, 8 and 24 bits with the 40-byte header.
#include "image/ImageRW.h"

class ImageReaderBMP : public ImageReader {
 public:
  bool read(const char* path) override;
  // Decodes a file held in memory into the target image.
  bool decode(const uchar* data, size_t size);

 private:
  bool decodeSource(class ImageByteSource& source);
};

class ImageWriterBMP : public ImageWriter {
 public:
  bool write(const char* path) override;
  // The whole file as written.
  bool encode(ByteVec& out);
};
