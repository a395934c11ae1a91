#pragma once
// Truevision TGA files: colour-mapped, true-colour and grey images, raw or
// run-length coded, either row order; written raw, bottom-up.
#include "image/ImageRW.h"

class ImageReaderTGA : public ImageReader {
 public:
  // Throws ImageRW::CantOpen, ImageRW::Error or ImageRW::NotImpl (with an
  // error text set) when the file cannot be read.
  bool read(const char* path) override;
  bool decode(const uchar* data, size_t size);
};

class ImageWriterTGA : public ImageWriter {
 public:
  bool write(const char* path) override;
  bool encode(ByteVec& out);
};
