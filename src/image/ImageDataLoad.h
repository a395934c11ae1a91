#pragma once
// One page of a BMP or TIFF file read into a typed pixel block, chosen by
// the file's extension. TIFF pages are read strip by strip in their own
// depth when the layout allows it, otherwise through libtiff's RGBA
// interface as IDT_XRGB.
#include <tiffio.h>

#include <cstdarg>
#include <cstdint>
#include <string>

#include "core/ByteBuffer.h"
#include "core/UniString.h"
#include "image/ImageData.h"
#include "image/ImageTIF.h"
#include "image/TiffDirectories.h"

class ImageDataLoad {
 public:
  static bool imdIsSupported(const std::string& ext);
  // The extension as given (callers lower-case it); 0 when unknown or unreadable.
  int32_t imdGetPageCount(const std::string& fileName, const std::string& ext);
  // page counts from 0.
  bool imdLoad(ImageData* to, const UniString& fileName, const UniString& ext, int32_t page);
  bool imdLoadBmp(ImageData* to, const std::string& fileName);
  int32_t imdGetPageCountTif(const std::string& fileName);
  bool imdLoadTif(ImageData* to, const std::string& fileName, int32_t page);
  bool imdLoadTifStrip(ImageData* to, const std::string& fileName, int32_t page, bool& needRgba);

  // libtiff's per-handle handlers of the loads; a warning marks this load's
  // information as possibly lost.
  static int PIDTIFFWarningHandler(TIFF* tif, void* userData, const char* module, const char* format, va_list args);
  static int PIDTIFFErrorHandler(TIFF* tif, void* userData, const char* module, const char* format, va_list args);

  bool tolerateFax4InvalidLastLine = false;
  // Pages of more pixels, or with a longer side, are refused before they
  // are decoded; 0: no limit.
  int64_t maxPixels = ImageData::kMaxPagePixels;
  int32_t maxSide = 0;
  // TIFF pages are read from these bytes instead of the named file; they
  // outlive the loads.
  const ByteVec* memory = nullptr;
  // The directory chain of the bytes in memory: walked by the first load
  // that finds none, kept by a caller that reads them page by page.
  TiffDirectories memoryDirectories;
  int32_t pageCount = 0;
  bool lostInformation = false;

 private:
  // At a directory offset other than 0: opened at that directory.
  TIFF* openTiff(const std::string& fileName, uint64_t directory = 0);
  TiffDirectories directoriesOf(TIFF* tif, const std::string& fileName);
  // False with the reason for a page beyond maxPixels or maxSide, or, for
  // a coded page, wider than ImageData::kMaxPageWidth.
  bool withinBounds(uint32_t width, uint32_t height, bool coded);
  TiffMemory memoryCursor_;
};
