// The page sources on arbitrary bytes as a TIFF or BMP file ("BM" first):
// the page count, then page 1 as grey and into the colour-row raster.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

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
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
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
