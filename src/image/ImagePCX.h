#pragma once
// ZSoft PCX files: bilevel, 16 colours in bit planes, 256 colours and 24 bits
// in three planes are read; 8-bit indexes or three RGB planes are written.
#include "image/ImageRW.h"

class ImageReaderPCX : public ImageReader {
 public:
  // Throws ImageRW::CantOpen / ImageRW::Error (with an error text set).
  bool read(const char* path) override;
  bool decode(const uchar* data, size_t size);
};

class ImageWriterPCX : public ImageWriter {
 public:
  bool write(const char* path) override;
  bool encode(ByteVec& out);
};

// One row of PCX run-length code (runs of at most 63, none across the row end).
void encodePcxRow(const uchar* row, size_t count, ByteVec& out);
