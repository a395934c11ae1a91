// Expanding a 20-page compact TIFF bag (A4 pages at 300 dpi rendered by
// Ghostscript) against tiffcp -c g4 of the same pages; the bag is recorded
// by the test compactor, with the pages as raw rows and as DIC.
// The pages are made on the first run into tiffbag_bench_fixtures/.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "../tests/image/TiffBagSupport.h"
#include "core/Trace.h"
#include "image/dic/DicConvert.h"
#include "image/tiffbag/TiffExpander.h"

namespace {

// Derived from the path the compiler was given: bench/TiffBagBench.cpp becomes bench/.., so a
// relative path resolves against the working directory of the run.
std::string repository() {
  const std::string self = __FILE__;
  return self.substr(0, self.rfind('/')) + "/..";
}

// A file that is missing or can't be opened gives an empty vector, which Fixture takes as the sign
// that the pages still have to be made.
ByteVec readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return ByteVec((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Fixture {
  std::string dir = "tiffbag_bench_fixtures";
  std::string tiff;
  ByteVec file, rawBag, dicBag;
  Fixture() {
    tiff = dir + "/twenty.tif";
    if (readAll(tiff).empty()) {
      // The ten-page G4 file is named twice as tiffcp input, which gives the twenty pages. The
      // paths are relative, so the fixtures land under the working directory and later runs reuse
      // them.
      const std::string command = "mkdir -p " + dir + " && bash '" + repository() + "/tests/fixtures/pcl.sh' " + dir +
                                  " > " + dir + ".log 2>&1 && cd " + dir +
                                  " && gs -q -dSAFER -dBATCH -dNOPAUSE -sPAPERSIZE=a4 -r300 -sDEVICE=tiffg4 "
                                  "-sOutputFile=ten.g4.tif ten.ps && tiffcp -c g4 ten.g4.tif ten.g4.tif twenty.tif";
      if (std::system(command.c_str()) != 0) std::abort();
    }
    file = readAll(tiff);
    tiffbagtest::Bag bag;
    std::string why;
    tiffbagtest::Compactor compactor(file, tiff);
    if (!compactor.compact(tiffbagtest::Options(), bag, why)) std::abort();
    // The raw bag has to be encoded before the DIC writer is handed bag.pages; the second encode
    // then takes the same bag with those pages.
    rawBag = bag.encode();
    DicImage dic;
    std::vector<int32_t> warned;
    if (!tiff2dic(file, dic, warned) || !dic.writeFile(bag.pages)) std::abort();
    dicBag = bag.encode();
  }
};

Fixture& fixture() {
  // Built on first use. Each benchmark calls this before its loop, so making the pages and bags
  // stays out of the measured time.
  static Fixture f;
  return f;
}

void BM_ExpandBagRawPages(benchmark::State& state) {
  TRACE_SCOPE("bench");
  const ByteBuffer input(fixture().rawBag);
  for (auto _ : state) {
    tiffbagtest::StandInPages pages;
    ByteBuffer output;
    // Only the size is compared here, while the DIC benchmark compares every byte within its timed
    // loop.
    if (!expandTiff(input, output, pages) || output.size() != static_cast<int32_t>(fixture().file.size())) std::abort();
  }
  state.counters["bag_bytes"] = static_cast<double>(fixture().rawBag.size());
}

void BM_ExpandBagDicPages(benchmark::State& state) {
  TRACE_SCOPE("bench");
  const ByteBuffer input(fixture().dicBag);
  for (auto _ : state) {
    ByteBuffer output;
    if (!expandTiff(input, output)) state.SkipWithError("the DIC file does not read back");
    if (output.toVector() != fixture().file) state.SkipWithError("the expanded file differs");
  }
  state.counters["bag_bytes"] = static_cast<double>(fixture().dicBag.size());
}

void BM_TiffcpG4(benchmark::State& state) {
  // The measured time includes starting a shell and tiffcp, and reading and writing the files.
  const std::string command = "tiffcp -c g4 " + fixture().tiff + " " + fixture().dir + "/again.tif";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) std::abort();
}

}  // namespace

BENCHMARK(BM_ExpandBagRawPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandBagDicPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffcpG4)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
