// The private-tag filter on arbitrary bytes in memory, then the TIFF reader
// on the filtered bytes as a file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/RandomAccessStore.h"
#include "core/Trace.h"
#include "image/Image.h"
#include "image/TiffTagFilter.h"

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
  for (int32_t pages : {-1, 0}) {
    BitmapImage image;
    image.nrOfPages = pages;
    image.loadFirstPage(path.c_str(), "tif", nullptr);
  }
  unlink(path.c_str());
  return 0;
}
