/*
 * Moves documents page by page between TIFF bytes and a DicImage. On the way in, one raster is
 * reloaded for every page and handed to a DicImageModifier, while a second TIFF handle on the same
 * bytes supplies the resolution. On the way out, each page is rendered into one reused bilevel
 * image and appended to a TIFF in memory.
 */
#include "image/dic/DicConvert.h"

#include <tiffio.h>

#include <ctime>
#include <memory>
#include <string>

#include "core/RandomAccessStore.h"
#include "core/Trace.h"
#include "image/ImageTIF.h"
#include "image/ImageWriterBitNormal.h"
#include "image/PclImageDataSource.h"
#include "image/RefImage.h"
#include "image/TiffDirectories.h"
#include "image/dic/DicImageModifier.h"
#include "image/dic/DicPage.h"

namespace {

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};

void traceTime(const char* label, time_t startSeconds, clock_t startTicks) {
  TRACE_SCOPE("tiff2dic");
  if (!traceScope_.enabled()) return;
  const time_t now = time(nullptr);
  const clock_t ticks = clock();
  TRACE("Start(%s):%d/%d,Stop(%s):%d/%d,Diff:%d/%d", "start", static_cast<int>(startSeconds),
        static_cast<int>(startTicks), label, static_cast<int>(now), static_cast<int>(ticks),
        static_cast<int>(now - startSeconds), static_cast<int>(ticks - startTicks));
}

// The page loader gives pixels only; the page's resolution is read from its
// directory.
void takeResolution(TIFF* tif, const TiffDirectoryList& directories, int32_t page, PclRaster& raster) {
  // Reset first, so that a page without a readable resolution does not keep the one of the page
  // before.
  raster.physicalDimension = Image::PhysicalDimension();
  if (tif == nullptr || !selectTiffDirectory(tif, directories, static_cast<uint32_t>(page))) return;
  Image::PhysicalDimension d;
  if (readPhysicalDimension(tif, d)) raster.physicalDimension = d;
}

bool convertTiff(const ByteVec& tiff, const std::string& name, DicImage& image, std::vector<int32_t>& pages) {
  TRACE_SCOPE("tiff2dic");
  const time_t startSeconds = time(nullptr);
  const clock_t startTicks = clock();
  traceTime("start", startSeconds, startTicks);
  traceClearError();
  PclImageDataSource raster;
  image.reset();
  DicImageModifier modifier(image);
  TRACE("load %s", name.c_str());
  traceTime("vor load", startSeconds, startTicks);
  if (!raster.imdLoadTiffBytes(tiff, name.c_str(), Image::kFirstPage)) {
    if (traceNoError()) TRACE_ERROR("Can't load %s", name.c_str());
    TRACE("Can't load %s", name.c_str());
    return false;
  }
  if (traceScope_.enabled() && traceIsOnFor("dump-img-data")) {
    const std::string path = std::string(traceGetDirName()) + "/tiff1.bmp";
    raster.save(path.c_str());
  }
  // cursor is declared before tif and so outlives it: TIFFClose still runs while cursor and the
  // bytes it points to exist.
  TiffMemory cursor{&tiff, 0};
  std::unique_ptr<TIFF, TiffCloser> tif(openTiffBytes(cursor, name.c_str(), nullptr));
  const TiffDirectories directories = walkTiffDirectories(tif.get());
  pages.clear();
  for (int32_t count = 1;; ++count) {
    // count is 1-based for messages and the pages list, the directory index 0-based.
    takeResolution(tif.get(), *directories, count - 1, raster);
    // Tested before addPage, so an oversized page never reaches the image; the pages added before
    // it stay.
    if (raster.width > static_cast<uint32_t>(DicImage::kMaxPageSide) ||
        raster.height > static_cast<uint32_t>(DicImage::kMaxPageSide)) {
      TRACE_ERROR("page %d of %ux%u beyond %d pixels", count, raster.width, raster.height, DicImage::kMaxPageSide);
      return false;
    }
    traceTime("vor addPage", startSeconds, startTicks);
    modifier.addPage(raster, nullptr);
    if (raster.warningEmitted != 0) pages.push_back(count);
    traceTime("vor test/load", startSeconds, startTicks);
    // Running out of pages shows in pageMissing, whatever the call returns, and ends the loop as a
    // success. A failed load without that flag makes the whole conversion fail.
    if (raster.imdLoadTiffBytes(tiff, name.c_str(), Image::kNextPage)) {
      if (raster.pageMissing) break;
      continue;
    }
    if (raster.pageMissing) break;
    return false;
  }
  traceTime("ende", startSeconds, startTicks);
  return true;
}

}  // namespace

bool tiff2dic(const ByteVec& tiff, DicImage& image, std::vector<int32_t>& pages) {
  TRACE_SCOPE("tiff2dic");
  // The pages are read where the bytes are; no temporary file.
  const std::string name = "img-data";
  TRACE("reading %d bytes of img-data", static_cast<int>(tiff.size()));
  const bool ok = convertTiff(tiff, name, image, pages);
  if (!ok && traceScope_.enabled()) {
    TRACE("Failed to convert to dic:");
    TRACE_HEX(tiff.data(), static_cast<int32_t>(tiff.size()));
  }
  return ok;
}

bool dic2ntif(DicImage& image, ByteVec& output) {
  TRACE_SCOPE("dic2ntif");
  BilevelImage bilevel;
  // Palette entry 0 is white and entry 1 black.
  if (!bilevel.setSizePal({0, 0}, Palette{0xFFFFFF, 0})) return false;
  ByteBuffer bytes;
  MEMRandomAccessStore store(&bytes);
  BitNormalTiff writer(bilevel, store);
  writer.codec = BitNormalTiff::kGroup4;
  for (int32_t i = 0; i < image.getNrOfPages(); ++i) {
    DicPage page(image, i);
    // Empties the matrix left from the previous page before the next one is rendered into it.
    if (i > 0) bilevel.bitMatrix().resize(0, 0, false);
    page.render(bilevel.bitMatrix(), false);
    bilevel.physicalDimension = page.getPhysicalDimension();
    // The file header is written once, with the first page; each later page clears the writer's
    // page state and prepares the append before its image data and then its directory are written.
    if (i == 0) {
      if (!writer.writeHeader()) return false;
    } else {
      writer.clearPage();
      if (!writer.prepare2append()) return false;
    }
    if (!writer.writeImageData() || !writer.writeIFD()) return false;
  }
  // Assigned only after all pages are written, so an early return or an exception leaves output as
  // it was.
  output = bytes.toVector();
  return true;
}
