// Interpreting a 10-page PCL 5 print file (Ghostscript ljet4, A4 at 300 dpi)
// into page rasters, with the pages counted and with the pages segmented
// into a DIC image. The file is made on the first run into pcl_bench_fixtures/.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "core/DataStream.h"
#include "core/Trace.h"
#include "image/PclImage.h"
#include "image/dic/DicImage.h"
#include "image/pcl/PclInterpreter.h"

namespace {

// Times the PCL interpreter on one print file with two page sinks. printFile() loads the file once
// and hands the same bytes to every iteration, which builds its stream, sink, image and
// interpreter afresh. The loop then calls renderPage() until it returns false, and the page total
// is checked afterwards.
std::string repository() {
  const std::string self = __FILE__;
  return self.substr(0, self.rfind('/')) + "/..";
}

const ByteVec& printFile() {
  static const ByteVec bytes = [] {
    const std::string dir = "pcl_bench_fixtures";
    // Only existence is tested, so an existing ten.pcl is used as it is; delete it to have it made
    // again. The path is relative to the working directory.
    std::ifstream probe(dir + "/ten.pcl");
    if (!probe) {
      const std::string command =
          "mkdir -p " + dir + " && bash '" + repository() + "/tests/fixtures/pcl.sh' " + dir + " > " + dir + ".log 2>&1";
      if (std::system(command.c_str()) != 0) std::abort();
    }
    std::ifstream in(dir + "/ten.pcl", std::ios::binary);
    return ByteVec((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }();
  return bytes;
}

class CountingSink : public PclPageSinkIfc {
 public:
  bool pclPageDone(PclImage&, void*) override { return ++pages, true; }
  int pages = 0;
};

void BM_InterpretTenPages(benchmark::State& state) {
  TRACE_SCOPE("bench");
  for (auto _ : state) {
    MemoryReadStream input;
    input.setData(printFile());
    CountingSink sink;
    PclImage image(&input, &sink);
    // Tied to the image through its constructor alone; the loop below drives only the image.
    PclInterpreter interpreter(image);
    while (image.renderPage(nullptr)) {
    }
    // Stops the program on a wrong total, so that a run ending early can't pass for a fast one.
    if (sink.pages != 10) std::abort();
  }
  state.counters["bytes"] = static_cast<double>(printFile().size());
}

void BM_InterpretTenPagesIntoDic(benchmark::State& state) {
  TRACE_SCOPE("bench");
  for (auto _ : state) {
    MemoryReadStream input;
    input.setData(printFile());
    DicImage dic;
    PclDicPageSink sink(dic);
    PclImage image(&input, &sink);
    PclInterpreter interpreter(image);
    while (image.renderPage(nullptr)) {
    }
    if (dic.getNrOfPages() != 10) std::abort();
  }
}

}  // namespace

BENCHMARK(BM_InterpretTenPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InterpretTenPagesIntoDic)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
