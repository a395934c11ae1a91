/*
 * Loads one page of a BMP or TIFF into a raster of 32-bit colour rows, and turns such a raster
 * back into image blocks. Both public loads meet in loadPage, where loadImageDataPage settles the
 * page number and decodes into a temporary block that imageFromImage then takes over. Page number,
 * page count and missing flag live in the image and the TIFF directory chain in the raster object,
 * so a next-page call continues from the call before it. Rows are copied in index order in both
 * directions, without a flip.
 */
#include "image/PclImageDataSource.h"

#include <algorithm>
#include <cctype>

#include "core/Trace.h"
#include "image/ImageDataLoad.h"
#include "image/ImageRegistry.h"

std::string normalisedImageExtension(const char* ext) {
  std::string e = ext != nullptr ? ext : "";
  // tolower needs a value in the range of unsigned char; a negative char passed straight in would
  // be undefined behaviour.
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e == "tiff" ? "tif" : e;
}

PageLoadResult loadImageDataPage(Image& image, ImageDataSource& target, const char* fileName, const char* ext,
                                 int32_t pageMode, bool tolerateFax4InvalidLastLine, bool reportMissing,
                                 int64_t maxPixels, const ByteVec* memory, int32_t maxSide,
                                 TiffDirectories* memoryDirectories) {
  TRACE_SCOPE("imdLoadFormat");
  const std::string e = normalisedImageExtension(ext);
  const std::string path = fileName != nullptr ? fileName : "";
  ImageDataLoad loader;
  // Returns before the page number, count or flags are touched, so on kRegistry the image is as it
  // was.
  if (!ImageDataLoad::imdIsSupported(e)) return PageLoadResult::kRegistry;
  if (memory != nullptr && e != "tif") return TRACE_ERROR("format (%s) not read from memory", e.c_str()), PageLoadResult::kFailed;
  loader.memory = memory;
  if (memoryDirectories != nullptr) {
    if (pageMode == Image::kFirstPage) memoryDirectories->reset();
    loader.memoryDirectories = *memoryDirectories;
  }
  // Other modes leave pageNr as the caller set it. It counts from 1 and the loader from 0, so page
  // 3 is loaded as index 2.
  if (pageMode == Image::kFirstPage)
    image.pageNr = 1;
  else if (pageMode == Image::kNextPage)
    ++image.pageNr;
  if (image.nrOfPages < 1) image.nrOfPages = loader.imdGetPageCount(path, e);
  // With three pages, a next-page call on page 3 raises pageNr to 4, and 4 - 1 >= 3 ends here.
  // pageMissing tells this case from a page that failed to decode.
  if (image.pageNr < 1 || image.pageNr - 1 >= image.nrOfPages) {
    image.pageMissing = true;
    if (reportMissing) TRACE_ERROR("pageNr-1 >= nrOfPages");
    return PageLoadResult::kFailed;
  }
  image.pageMissing = false;
  loader.tolerateFax4InvalidLastLine = tolerateFax4InvalidLastLine;
  loader.maxPixels = maxPixels;
  loader.maxSide = maxSide;
  const bool loaded = loader.imdLoad(&target, UniString(path), UniString(e), image.pageNr - 1);
  // Handed back before the result is looked at, so the loader's chain is kept even when this page
  // fails.
  if (memoryDirectories != nullptr) *memoryDirectories = loader.memoryDirectories;
  if (!loaded) return PageLoadResult::kFailed;
  // The flag tells about this page: a clean page after a damaged one is clean.
  image.warningEmitted = loader.lostInformation ? 1 : 0;
  return PageLoadResult::kLoaded;
}

// Writes blue, green, red: 0x00FF8010 becomes the bytes FF 80 10. imdPixelPerLine serves as the
// distance between rows in bytes. The target must already have this raster's size.
void PclImageDataSource::fillBgr(ImageData& to) {
  for (uint32_t i = 0; i < height; ++i) {
    uchar* line = to.data + static_cast<int64_t>(i) * to.imdPixelPerLine;
    const std::vector<uint32_t>& row = rows[i];
    for (uint32_t x = 0; x < width; ++x, line += 3) {
      const uint32_t c = row[x];
      line[0] = static_cast<uchar>(c >> 16);
      line[1] = static_cast<uchar>(c >> 8);
      line[2] = static_cast<uchar>(c);
    }
  }
}

bool PclImageDataSource::image2image(ImageData* to) {
  TRACE_SCOPE("PclImageDataSource::image2image");
  if (to == nullptr) return TRACE_ERROR("to == NULL"), false;
  if (width == 0 || height == 0) return TRACE_ERROR("(ww <= 0) || (hh <= 0)"), false;
  if (!to->imdResizeImage(static_cast<int32_t>(width), static_cast<int32_t>(height)) || !to->imdIsValid()) return false;
  if (to->imdType == IDT_BGR) {
    fillBgr(*to);
    return true;
  }
  // Other types get their pixels through a BGR block, which leaves the conversion to
  // ImageDataSource.
  ImageDataSource temp;
  temp.imdType = IDT_BGR;
  if (!temp.imdResizeImage(static_cast<int32_t>(width), static_cast<int32_t>(height)) || !temp.imdIsValid()) return false;
  fillBgr(temp);
  return temp.image2image(to);
}

bool PclImageDataSource::imageFromImage(ImageData* from) {
  TRACE_SCOPE("PclImageDataSource::imageFromImage");
  if (from == nullptr) return TRACE_ERROR("from == NULL"), false;
  if (!from->imdIsValid()) return false;
  if (from->imdWidth <= 0 || from->imdHeight <= 0)
    return TRACE_ERROR("(from->imdWidth <= 0) || (from->imdHeight <= 0)"), false;
  // Counted in 64 bits at 4 bytes a pixel: 16384 x 16384 is exactly 2^30 and passes, one more row
  // does not. A failure here or in the conversion below leaves the old rows and size in place.
  if (int64_t{from->imdWidth} * from->imdHeight * 4 > kMaxBytes)
    return TRACE_ERROR("raster of %dx%d refused, more than %lld bytes", from->imdWidth, from->imdHeight,
                       static_cast<long long>(kMaxBytes)),
           false;
  if (from->imdType == IDT_PAL) {
    Palette* palette = nullptr;
    const int32_t bpp = from->imdGetBpp();
    // The direct path needs a colour for each value a pixel can have, 2 for 1 bit and 256 for 8
    // bits. Shorter palettes and other depths take the BGR conversion below.
    if (from->imdGetPalette(palette) && palette != nullptr &&
        ((bpp == 1 && palette->size() >= 2) || (bpp == 8 && palette->size() >= 256))) {
      takePaletteRows(*from, *palette, bpp);
      return true;
    }
  }
  ImageData* source = from;
  ImageDataSource temp;
  if (from->imdType != IDT_BGR) {
    temp.imdType = IDT_BGR;
    if (!from->image2image(&temp) || !temp.imdIsValid()) return false;
    if (temp.imdType != IDT_BGR) return TRACE_ERROR("temp.imdType != IDT_BGR"), false;
    source = &temp;
  }
  height = static_cast<uint32_t>(source->imdHeight);
  width = static_cast<uint32_t>(source->imdWidth);
  rows.resize(height);
  for (uint32_t i = 0; i < height; ++i) {
    std::vector<uint32_t>& row = rows[i];
    row.resize(width, 0);
    const uchar* line = source->data + static_cast<int64_t>(i) * source->imdPixelPerLine;
    // The reverse of fillBgr: bytes 1, 2, 3 give 65536 + 512 + 3 = 66051, with red in the low
    // byte.
    for (uint32_t x = 0; x < width; ++x, line += 3)
      row[x] = uint32_t{line[0]} * 65536 + uint32_t{line[1]} * 256 + line[2];
  }
  return true;
}

void PclImageDataSource::takePaletteRows(ImageData& from, const Palette& palette, int32_t bpp) {
  uint32_t colours[256];
  for (size_t i = 0; i < 256; ++i) colours[i] = i < palette.size() ? palette[i] & 0xFFFFFF : 0;
  height = static_cast<uint32_t>(from.imdHeight);
  width = static_cast<uint32_t>(from.imdWidth);
  rows.resize(height);
  const uint32_t fullBytes = width / 8;
  for (uint32_t i = 0; i < height; ++i) {
    std::vector<uint32_t>& row = rows[i];
    row.resize(width);
    uint32_t* out = row.data();
    const uchar* line = from.data + static_cast<int64_t>(i) * from.imdPixelPerLine;
    if (bpp == 8) {
      for (uint32_t x = 0; x < width; ++x) out[x] = colours[line[x]];
      continue;
    }
    for (uint32_t b = 0; b < fullBytes; ++b, out += 8) {
      const uchar byte = line[b];
      // Eight equal pixels are filled at once; byte & 1 is then the index of them all.
      if (byte == 0x00 || byte == 0xFF) {
        std::fill_n(out, 8, colours[byte & 1]);
      } else {
        // The leftmost pixel is the highest bit: 0xA0 gives the indices 1, 0, 1, 0, 0, 0, 0, 0.
        for (int k = 0; k < 8; ++k) out[k] = colours[(byte >> (7 - k)) & 1];
      }
    }
    // The last width % 8 pixels: for width 19, x runs from 16 to 18 and reads bits 7, 6 and 5 of
    // byte 2.
    for (uint32_t x = fullBytes * 8; x < width; ++x) *out++ = colours[(line[x >> 3] >> (7 - (x & 7))) & 1];
  }
}

bool PclImageDataSource::imdLoadFormat(const char* fileName, const char* ext, int32_t pageMode, int32_t) {
  TRACE_SCOPE("PclImageDataSource::imdLoadFormat");
  return loadPage(fileName, ext, pageMode, nullptr);
}

// The directory chain stays in memoryDirectories_ between calls, so next-page calls have to pass
// the same bytes. Other bytes must start with the first-page mode, which drops the chain.
bool PclImageDataSource::imdLoadTiffBytes(const ByteVec& bytes, const char* name, int32_t pageMode) {
  TRACE_SCOPE("PclImageDataSource::imdLoadFormat");
  return loadPage(name, "tif", pageMode, &bytes);
}

bool PclImageDataSource::loadPage(const char* fileName, const char* ext, int32_t pageMode, const ByteVec* memory) {
  ImageDataSource target;
  // A page beyond the raster is refused before it is decoded.
  const PageLoadResult result =
      loadImageDataPage(*this, target, fileName, ext, pageMode, false, false, kMaxBytes / 4, memory, kMaxPageSide,
                        &memoryDirectories_);
  // pageMode has not been applied to pageNr at this point, so the registry gets kSelectedPage.
  if (result == PageLoadResult::kRegistry)
    return loadFormat(fileName, normalisedImageExtension(ext).c_str(), kSelectedPage, nullptr);
  if (result == PageLoadResult::kFailed) return false;
  // A page that does not become a raster is a failed load, not a blank page.
  return imageFromImage(&target);
}
