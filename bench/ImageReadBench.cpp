// Reading image files through the registry: a 5000 x 5000 24-bit BMP and PPM.
// With "--read FILE" the program loads that one file and exits, so that a
// whole process can be measured against the netpbm readers.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "image/Image.h"

namespace {
std::string sample(const char* ext) {
  const std::string path = std::string("/tmp/qv-imageread-5000.") + ext;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f != nullptr) {
    std::fclose(f);
    return path;
  }
  BitmapImage image;
  image.setSizePal({5000, 5000}, {});
  ImageLine line(5000);
  for (int32_t y = 0; y < 5000; ++y) {
    for (int32_t x = 0; x < 5000; ++x) line[x] = (x * 7 + y * 13) & 0xFFFFFF;
    image.writeLine(0, 5000, line, y);
  }
  image.save(path.c_str());
  return path;
}

void readFile(benchmark::State& state, const char* ext) {
  const std::string path = sample(ext);
  for (auto _ : state) {
    BitmapImage image;
    if (!image.load(path.c_str())) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(image.pixels().data());
  }
}
void BM_ReadBmp(benchmark::State& state) { readFile(state, "bmp"); }
void BM_ReadPpm(benchmark::State& state) { readFile(state, "ppm"); }
BENCHMARK(BM_ReadBmp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPpm)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--read") == 0) {
    BitmapImage image;
    return image.load(argv[2]) ? 0 : 1;
  }
  if (argc == 3 && std::strcmp(argv[1], "--make") == 0) return sample(argv[2]).empty() ? 1 : 0;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
