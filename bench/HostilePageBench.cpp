// Hostile page images and many-page files: the time each reader on the
// host's path takes for the files of the hostile-file table (made by
// tests/fixtures/hostile_pages.sh into $QV_HOSTILE_BENCH_DIR, default
// /tmp/qv-hostile-bench), and the time to read every page of TIFF and BFF
// files of 500, 1,000 and 4,000 one-pixel pages, page by page as the
// printed-document reader does (each page opened by its number), which
// grows linearly with the page count when no page walks the chain again.
// With "--read ROAD FILE" the program runs one road on one file and exits,
// so that the peak memory of a whole process can be measured
// (/usr/bin/time -v); roads: loader, registry, tiff2dic, pcl, matrix.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/FileIO.h"
#include "core/Trace.h"
#include "image/Image.h"
#include "image/ImageData.h"
#include "image/ImageDataLoad.h"
#include "image/ImagePalette.h"
#include "image/ImageWriterBitNormal.h"
#include "image/TiffTagFilter.h"
#include "image/PclImageDataSource.h"
#include "image/dic/DicConvert.h"
#include "matrixcode/MatrixImageDataSource.h"

namespace {

std::string benchDir() {
  static const std::string dir = [] {
    const char* env = std::getenv("QV_HOSTILE_BENCH_DIR");
    std::string d = env != nullptr ? env : "/tmp/qv-hostile-bench";
    const std::string marker = d + "/made";
    if (std::system(("test -f '" + marker + "'").c_str()) != 0) {
      std::system(("bash '" + std::string(QV_SOURCE_DIR) + "/tests/fixtures/hostile_pages.sh' '" + d +
                   "' > /dev/null 2>&1 && touch '" + marker + "'")
                      .c_str());
    }
    return d;
  }();
  return dir;
}

bool runRoad(const std::string& road, const std::string& path) {
  if (road == "loader") {
    ImageDataSource block;
    ImageDataLoad load;
    return load.imdLoad(&block, UniString(path), UniString("tif"), 0);
  }
  if (road == "registry") {
    BitmapImage image;
    return image.load(path.c_str());
  }
  if (road == "tiff2dic") {
    ByteVec bytes;
    if (!readFile(bytes, path)) return false;
    DicImage image;
    std::vector<int32_t> warned;
    return tiff2dic(bytes, image, warned);
  }
  if (road == "pcl") {
    PclImageDataSource raster;
    return raster.imdLoadFormat(path.c_str(), "tif", Image::kFirstPage, 0);
  }
  if (road == "matrix") {
    MatrixImageDataSource page;
    page.pageNr = 1;
    const size_t dot = path.rfind('.');
    return page.imdLoadFormat(path.c_str(), dot == std::string::npos ? "tif" : path.c_str() + dot + 1, 2, 0);
  }
  return false;
}

void hostile(benchmark::State& state, const char* file, const char* road) {
  const std::string path = benchDir() + "/" + file;
  for (auto _ : state) benchmark::DoNotOptimize(runRoad(road, path));
}

#define HOSTILE(name, file)                                                                   \
  BENCHMARK_CAPTURE(hostile, name##_loader, file, "loader")->Unit(benchmark::kMillisecond);   \
  BENCHMARK_CAPTURE(hostile, name##_registry, file, "registry")->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(hostile, name##_tiff2dic, file, "tiff2dic")->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(hostile, name##_pcl, file, "pcl")->Unit(benchmark::kMillisecond);         \
  BENCHMARK_CAPTURE(hostile, name##_matrix, file, "matrix")->Unit(benchmark::kMillisecond)

HOSTILE(Deflate32768x32000, "deflate-32768x32000-grey.tif");
HOSTILE(G4_65535x65535, "g4-65535x65535.tif");
HOSTILE(Width16711713, "width16711713-226.tif");
HOSTILE(Width16711713x16, "width16711713x16-226.tif");
HOSTILE(LoopToFirst1000, "loop-to-first-1000.tif");
HOSTILE(LoopToSelf, "loop-to-self.tif");

// BFF pages reach the registry's reader and the matrix-code page source.
#define HOSTILE_BFF(name, file)                                                                 \
  BENCHMARK_CAPTURE(hostile, name##_registry, file, "registry")->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(hostile, name##_matrix, file, "matrix")->Unit(benchmark::kMillisecond)

HOSTILE_BFF(Bff65535x1000, "bff-65535x1000-8k.bff");
HOSTILE_BFF(Bff32767x2040Overflow, "bff-32767x2040-overflow-8k.bff");
HOSTILE_BFF(Bff32767Cut, "bff-32767-cut-8k.bff");

// Every page of an N-page TIFF by its number, as readMatrixCode loads them
// (a fresh page source a page), after the page count of the registry.
void BM_TiffPageByPage(benchmark::State& state) {
  const std::string path = benchDir() + "/pages-" + std::to_string(state.range(0)) + ".tif";
  for (auto _ : state) {
    BitmapImage counter;
    counter.nrOfPages = -1;
    if (!counter.loadFirstPage(path.c_str(), "tif", nullptr) || counter.nrOfPages != state.range(0))
      state.SkipWithError("page count");
    for (int32_t p = counter.nrOfPages; p >= 1; --p) {
      MatrixImageDataSource page;
      page.pageNr = p;
      if (!page.imdLoadFormat(path.c_str(), "tif", 2, 0)) state.SkipWithError("page load");
    }
  }
  state.counters["pages"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_TiffPageByPage)->Arg(500)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

// Every page of an N-page BFF by its number, as the BFF input converts them.
std::string bffOf(int64_t pages) {
  const std::string path = benchDir() + "/pages-" + std::to_string(pages) + ".bff";
  if (std::system(("test -s '" + path + "'").c_str()) == 0) return path;
  for (int64_t p = 0; p < pages; ++p) {
    BitmapImage page;
    // The writer takes grey pages with black first.
    page.setSizePal({8, 2}, standardPalette(3));
    if (!page.saveFormat(path.c_str(), "bff", nullptr)) return std::string();
  }
  return path;
}

void BM_BffPageByPage(benchmark::State& state) {
  const std::string path = bffOf(state.range(0));
  for (auto _ : state) {
    BitmapImage counter;
    counter.nrOfPages = -1;
    if (!counter.loadFirstPage(path.c_str(), "bff", nullptr) || counter.nrOfPages != state.range(0))
      state.SkipWithError("page count");
    for (int32_t p = 1; p <= counter.nrOfPages; ++p) {
      BitmapImage page;
      page.pageNr = p;
      if (!page.loadFormat(path.c_str(), "bff", Image::kSelectedPage, nullptr)) state.SkipWithError("page load");
    }
  }
  state.counters["pages"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_BffPageByPage)->Arg(500)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

// N pages appended one by one to a new bit-normalised TIFF, as the BFF input
// converts its pages.
void BM_BitNormalAppend(benchmark::State& state) {
  const std::string path = benchDir() + "/append.tif";
  BitmapImage page;
  page.setSizePal({8, 2}, Palette{0xFFFFFF, 0});
  page.physicalDimension.setXResolution(204, 1);
  page.physicalDimension.setYResolution(196, 1);
  for (auto _ : state) {
    std::remove(path.c_str());
    for (int64_t p = 0; p < state.range(0); ++p)
      if (!page.saveFormat(path.c_str(), "ntif", nullptr)) state.SkipWithError("page write");
  }
  state.counters["pages"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_BitNormalAppend)->Arg(500)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

// An N-page bilevel TIFF converted to its bit-normalised form in memory, as
// the TIFF input does.
void BM_Tif2ntif(benchmark::State& state) {
  const std::string path = benchDir() + "/bilevel-" + std::to_string(state.range(0)) + ".tif";
  BitmapImage page;
  page.setSizePal({8, 2}, Palette{0xFFFFFF, 0});
  page.physicalDimension.setXResolution(204, 1);
  page.physicalDimension.setYResolution(196, 1);
  std::remove(path.c_str());
  for (int64_t p = 0; p < state.range(0); ++p)
    if (!page.saveFormat(path.c_str(), "ntif", nullptr)) state.SkipWithError("page write");
  for (auto _ : state) {
    ByteVec out;
    if (!tif2ntif(out, path.c_str(), BitNormalTiff::kGroup4)) state.SkipWithError("tif2ntif");
  }
  state.counters["pages"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_Tif2ntif)->Arg(500)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--read") == 0) return runRoad(argv[2], argv[3]) ? 0 : 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
