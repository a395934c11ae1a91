// The page sources on arbitrary bytes as a TIFF or BMP file ("BM" first):
// the page count, then page 1 as grey and into the colour-row raster.
// Pages above 2^24 pixels are skipped: they are valid (a white G4 page costs
// one bit a row), only slow under the sanitizers.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include <tiffio.h>

#include "core/Trace.h"
#include "image/ImageDataLoad.h"
#include "image/PclImageDataSource.h"
#include "matrixcode/MatrixImageDataSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRACE_SCOPE("PageSourceFuzz");
  const bool bmp = size >= 2 && data[0] == 'B' && data[1] == 'M';
  const char* ext = bmp ? "bmp" : "tif";
  static const std::string base = "/tmp/qv-pagesourcefuzz-" + std::to_string(getpid());
  const std::string path = base + "." + ext;
  struct Remove {
    const std::string& path;
    ~Remove() { unlink(path.c_str()); }
  } remove{path};
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  constexpr uint64_t kMaxPixels = uint64_t{1} << 24;
  if (bmp) {
    if (size >= 26) {
      const int64_t w = static_cast<int32_t>(data[18] | data[19] << 8 | data[20] << 16 | uint32_t{data[21]} << 24);
      const int64_t h = static_cast<int32_t>(data[22] | data[23] << 8 | data[24] << 16 | uint32_t{data[25]} << 24);
      if (w > 0 && h > 0 && static_cast<uint64_t>(w * h) > kMaxPixels) return 0;
    }
  } else {
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif != nullptr) {
      uint32_t w = 0, h = 0;
      TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
      TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
      TIFFClose(tif);
      if (uint64_t{w} * h > kMaxPixels) return 0;
    }
  }
  ImageDataLoad loader;
  loader.imdGetPageCount(path, ext);
  MatrixImageDataSource grey;
  if (grey.imdLoadFormat(path.c_str(), ext, Image::kFirstPage, 0)) {
    grey.forceMinIsBlack();
    grey.getPixel(0, 0);
    grey.GetPixelRCBL(0, 0);
  }
  PclImageDataSource raster;
  raster.imdLoadFormat(path.c_str(), ext, Image::kFirstPage, 0);
  return 0;
}
