#pragma once
// The decoded bytes of one strip of the current directory of an open TIFF
// file: through libtiff, or through the system's own fax decoder for Group 4
// pages whose last row may not decode and for traced Group 3 pages.
#include <tiffio.h>

#include <cstdarg>
#include <cstdint>
#include <functional>

#include "core/ByteBuffer.h"

class TiffStripReader {
 public:
  // The handle stays the caller's and is positioned on the page.
  TiffStripReader(bool tolerateFax4InvalidLastLine, TIFF* tif) noexcept
      : tolerateFax4InvalidLastLine_(tolerateFax4InvalidLastLine), tif_(tif) {}

  // out receives the strip's decoded bytes, sized to the strip size.
  bool readStrip(int32_t stripNr, ByteBuffer& out);
  // The strip's rows as they decode, rowBytes each (at least the scanline
  // size): nothing is allocated for rows the data does not hold.
  using RowSink = std::function<bool(const uchar* row)>;
  bool readStripRows(int32_t stripNr, const RowSink& sink);

  // Each reads its value from the file once and keeps it.
  bool getImageHeight();
  bool getImageWidth();
  bool getCompression();
  bool getStripSize();
  bool getStripHeight();
  bool getFillOrder();

  // libtiff's per-handle error handler of the loaders: the error text
  // "module=%s, msg=%s".
  static int errorHandler(TIFF* tif, void* userData, const char* module, const char* format, va_list args);

  int32_t imageWidth = -1;
  int32_t imageHeight = -1;
  int32_t stripSize = -1;
  int32_t stripHeight = -1;
  int32_t compression = -1;
  int32_t fillOrder = 0;

 private:
  bool readWithFaxDecoder(int32_t stripNr, ByteBuffer& out);
  // The own decoder's rows of bytesPerLine each; false when one does not decode.
  bool decodeFaxRows(int32_t stripNr, int32_t bytesPerLine, const std::function<bool(uchar* row)>& sink);
  bool useOwnDecoder() const;

  bool tolerateFax4InvalidLastLine_;
  TIFF* tif_;
};
