// Interprets arbitrary bytes as a PCL print file on a small page; every
// fourth input hands its small pages to the DIC page segmentation.
#include <cstddef>
#include <cstdint>

#include "core/DataStream.h"
#include "core/Trace.h"
#include "image/PclImage.h"
#include "image/dic/DicImage.h"
#include "image/pcl/PclInterpreter.h"

namespace {
class CountingSink : public PclPageSinkIfc {
 public:
  bool pclPageDone(PclImage&, void*) override { return ++pages, true; }
  int pages = 0;
};

// Large pages are valid but slow to segment under the sanitizers.
class SmallPageSink : public PclPageSinkIfc {
 public:
  explicit SmallPageSink(PclPageSinkIfc& sink) : sink_(sink) {}
  bool pclPageDone(PclImage& image, void* context) override {
    return int64_t{image.width} * image.height > (1 << 20) || sink_.pclPageDone(image, context);
  }

 private:
  PclPageSinkIfc& sink_;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRACE_SCOPE("PclFuzz");
  if (size < 1) return 0;
  MemoryReadStream input;
  input.setData(ByteVec(data + 1, data + size));
  CountingSink counting;
  DicImage dic;
  PclDicPageSink dicSink(dic);
  SmallPageSink segmenting(dicSink);
  PclPageSinkIfc* sink = data[0] % 4 == 0 ? static_cast<PclPageSinkIfc*>(&segmenting) : &counting;
  PclImage image(&input, sink);
  PclInterpreter interpreter(image);
  // A small page keeps the runs fast; page-size commands may still grow it.
  image.setSizePal(ImageSize{256, 256}, Palette());
  interpreter.state().pageWidth = 256;
  interpreter.state().pageHeight = 256;
  for (int pages = 0; pages < 64 && image.renderPage(nullptr); ++pages) {
  }
  return 0;
}
