#pragma once
// Page rasters that also load pages of BMP and TIFF files through the
// image data loaders: the page selection they share, and the raster of
// colour rows of the compact-image builder.
#include <cstdint>
#include <string>

#include "image/ImageData.h"
#include "image/PclImage.h"
#include "image/TiffDirectories.h"

// The steps of imdLoadFormat that both page rasters share: the page mode
// applied to the image's page number, the page count learned on the first
// load, the page loaded into target and the warning flag of this page.
// Lower case, "tiff" as "tif".
std::string normalisedImageExtension(const char* ext);
enum class PageLoadResult { kLoaded, kFailed, kRegistry };
// Pages beyond maxPixels, or with a side beyond maxSide (0: none), are
// refused before they are decoded. memoryDirectories keeps the directory
// chain of TIFF bytes in memory from one page to the next.
PageLoadResult loadImageDataPage(Image& image, ImageDataSource& target, const char* fileName, const char* ext,
                                 int32_t pageMode, bool tolerateFax4InvalidLastLine, bool reportMissing,
                                 int64_t maxPixels = ImageData::kMaxPagePixels, const ByteVec* memory = nullptr,
                                 int32_t maxSide = 0, TiffDirectories* memoryDirectories = nullptr);

class PclImageDataSource : public PclRaster {
 public:
  // The largest page side of the compact image's pages (signed 16-bit
  // positions); a page with a longer side is refused before it is decoded.
  static constexpr int32_t kMaxPageSide = 32767;

  // This raster as IDT_BGR, converted into `to`.
  virtual bool image2image(ImageData* to);
  // Takes the size and pixels of `from`.
  virtual bool imageFromImage(ImageData* from);
  // pageMode 0: first page, 1: next page, other: the page set in pageNr;
  // value is not used. Formats other than BMP and TIFF go through the
  // registry for the page already set.
  bool imdLoadFormat(const char* fileName, const char* ext, int32_t pageMode, int32_t value);
  // The same for a TIFF held in memory (bytes outlive the call); name is
  // only for the texts.
  bool imdLoadTiffBytes(const ByteVec& bytes, const char* name, int32_t pageMode);

 protected:
  const char* className() const override { return "PclImageDataSource"; }

 private:
  // Fills a IDT_BGR block of this raster's size.
  void fillBgr(ImageData& to);
  // Rows of a palette block of 1 or 8 bits, the colours looked up a byte
  // (eight pixels, or one) at a time.
  void takePaletteRows(ImageData& from, const Palette& palette, int32_t bpp);
  bool loadPage(const char* fileName, const char* ext, int32_t pageMode, const ByteVec* memory);

  // The directory chain of the bytes in memory, walked on their first page.
  TiffDirectories memoryDirectories_;
};
