// The private-tag filter on arbitrary bytes in memory, then the TIFF reader
// on the filtered bytes as a file. First pages above 2^24 pixels are not
// loaded: they are valid (a white fax row costs a few bits), only slow under
// the sanitizers.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/RandomAccessStore.h"
#include "core/Trace.h"
#include "image/Image.h"
#include "image/TiffTagFilter.h"
#include <tiffio.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRACE_SCOPE("TiffFuzz");
  ByteBuffer bytes;
  bytes.assign(ByteVec(data, data + size));
  MEMRandomAccessStore store(&bytes);
  uint32_t removed = 0;
  TiffPrivateTagFilter::removePrivateTags(store, removed);
  if (bytes.size() != static_cast<int32_t>(size)) std::abort();  // rewritten where it stands

  static const std::string path = "/tmp/qv-tifffuzz-" + std::to_string(getpid()) + ".tif";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  if (bytes.size() > 0) std::fwrite(bytes.data(), 1, static_cast<size_t>(bytes.size()), f);
  std::fclose(f);
  TIFFSetWarningHandler(nullptr);
  TIFFSetErrorHandler(nullptr);
  uint64_t pixels = 0;
  if (TIFF* tif = TIFFOpen(path.c_str(), "r")) {
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFClose(tif);
    pixels = uint64_t{w} * h;
  }
  for (int32_t pages : {-1, 0}) {
    if (pixels > (uint64_t{1} << 24)) break;
    BitmapImage image;
    image.nrOfPages = pages;
    image.loadFirstPage(path.c_str(), "tif", nullptr);
  }
  unlink(path.c_str());
  return 0;
}
