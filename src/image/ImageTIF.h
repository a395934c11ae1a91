#pragma once
// TIFF pages read and written through libtiff: bilevel, grey, palette and
// RGB pages with 1- or 8-bit samples in strips; the resolution of a page
// becomes the image's physical dimension.
#include <tiffio.h>

#include <cstdarg>

#include "core/ByteBuffer.h"
#include "image/Image.h"
#include "image/ImageRW.h"

// What libtiff said about one handle.
struct TiffMessages {
  bool warningEmitted = false;
};

// libtiff's per-handle message handlers: warnings are traced and flagged,
// errors become the thread's error text "module:message".
int MyTIFFWarningHandler(TIFF* tif, void* userData, const char* module, const char* format, va_list args);
int errorHandler(TIFF* tif, void* userData, const char* module, const char* format, va_list args);
// A read-only handle over bytes; the cursor and the bytes outlive it.
struct TiffMemory {
  const ByteVec* bytes = nullptr;
  uint64_t at = 0;
};
TIFF* openTiffBytes(TiffMemory& cursor, const char* name, TIFFOpenOptions* options);
// TIFFOpen with the two handlers bound to messages (which outlives the
// handle); a directory offset other than 0 opens the file at that directory.
TIFF* openTiffWithHandlers(const char* path, const char* mode, TiffMessages* messages, uint64_t directory = 0);

// The palette of a page by its photometric interpretation; true for
// min-is-black and palette pages. minIsWhite is set for min-is-white pages.
bool MakeTiffPal(TIFF* tif, Palette& palette, bool& minIsWhite);
bool readPhysicalDimension(TIFF* tif, Image::PhysicalDimension& dimension);
bool setPhysicalDimensionInInch(float xResolution, float yResolution, Image::PhysicalDimension& dimension);
// False with the reason when the current page's coded data cannot decode to
// rows of rowBytes each: more than the page's compression can expand its
// stored strip bytes (clipped to the file) to, or, for fax pages, more rows
// than the data has bits.
bool tiffDataCanFill(TIFF* tif, int64_t rowBytes, uint32_t rows);

class ImageReaderTIF : public ImageReader {
 public:
  // nrOfPages -1: only counts the pages. Otherwise reads page pageNr.
  bool read(const char* path) override;
};

class ImageWriterTIF : public ImageWriter {
 public:
  // One uncompressed page, appended when the file exists.
  bool write(const char* path) override;
};

// The registry's "tif"/"tiff" row.
ImageRWFactory* newTiffRWFactory();
