// Loading a 300-dpi A4 page into the matrix-code page image as grey: a G4
// page and a 24-bit page, each against libtiff's TIFFReadRGBAImage into
// memory. The pages come from tests/fixtures/tiffs.sh (bench mode) in
// $QV_MATRIX_BENCH_DIR (default /tmp/qv-matrix-bench).
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "matrixcode/MatrixImageDataSource.h"

namespace {
// Compares two ways of turning one TIFF page into pixels in memory. benchDir() settles the page
// directory once per process by running the fixture script, and ends the program if that fails.
// loadGrey and loadRgba fetch the path before their timed loops, then open, decode and discard the
// page in each iteration, so opening the file counts in both figures.
const std::string& benchDir() {
  static const std::string dir = [] {
    const char* env = std::getenv("QV_MATRIX_BENCH_DIR");
    const std::string d = env != nullptr ? env : "/tmp/qv-matrix-bench";
    std::string script = __FILE__;
    // Built from the source path as the compiler saw it: bench/MatrixImageBench.cpp gives
    // bench/../tests/fixtures/tiffs.sh, which resolves against the working directory.
    script = script.substr(0, script.rfind('/')) + "/../tests/fixtures/tiffs.sh";
    if (std::system(("bash '" + script + "' '" + d + "' bench").c_str()) != 0) {
      std::fprintf(stderr, "no bench pages in %s\n", d.c_str());
      std::exit(1);
    }
    return d;
  }();
  return dir;
}

void loadGrey(benchmark::State& state, const char* name) {
  const std::string path = benchDir() + "/" + name;
  for (auto _ : state) {
    MatrixImageDataSource image;
    if (!image.imdLoadFormat(path.c_str(), "tif", Image::kFirstPage, 0) || !image.forceMinIsBlack())
      state.SkipWithError("load failed");
    benchmark::DoNotOptimize(image.pixels.data());
  }
}

void loadRgba(benchmark::State& state, const char* name) {
  const std::string path = benchDir() + "/" + name;
  for (auto _ : state) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    // One 32-bit word per pixel: 2480 x 3508 takes 8,699,840 words, about 35 MB. The cast comes
    // before the multiplication so that the product is computed in size_t.
    std::vector<uint32_t> raster(static_cast<size_t>(w) * h);
    // libtiff returns 1 on success; the final 0 tells it to carry on after a decoding error.
    if (TIFFReadRGBAImage(tif, w, h, raster.data(), 0) != 1) state.SkipWithError("read failed");
    TIFFClose(tif);
    benchmark::DoNotOptimize(raster.data());
  }
}

void BM_G4PageGrey(benchmark::State& state) { loadGrey(state, "a4-g4.tif"); }
void BM_G4PageLibtiffRgba(benchmark::State& state) { loadRgba(state, "a4-g4.tif"); }
void BM_RgbPageGrey(benchmark::State& state) { loadGrey(state, "a4-rgb.tif"); }
void BM_RgbPageLibtiffRgba(benchmark::State& state) { loadRgba(state, "a4-rgb.tif"); }
BENCHMARK(BM_G4PageGrey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_G4PageLibtiffRgba)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RgbPageGrey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RgbPageLibtiffRgba)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
