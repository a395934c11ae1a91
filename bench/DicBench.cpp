// DIC against its peers: the size of eight A4 text pages at 300 dpi (clean
// and noisy) as DIC, as G4 TIFF (tiffcp -c g4) and as bzip2 -9 of the PBM;
// packing and unpacking of the pages' value streams against bzip2 -9 of
// the same digit bytes; the sorter (on divsufsort) against divsufsort
// itself; compression of the eight pages against JBIG1 (pbmtojbg85);
// segmentation of one A4 page.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <divsufsort.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "core/DataStream.h"
#include "image/PclImageDataSource.h"
#include "image/dic/BurrowsWheeler.h"
#include "image/dic/DicConvert.h"
#include "image/dic/DicImageModifier.h"
#include "image/dic/DicPacker.h"

namespace {

// Compares size and speed of DIC with other coders on one set of generated pages. A shell script
// makes the pages, pageSet joins them into one TIFF, tiff2dic turns that into a DicImage, and the
// chaincode values of this image feed the packing, bzip2 and sorting benchmarks. Their integer
// argument picks the input: 0 for the text pages, 1 for the noisy ones and, for the sorters, 2 for
// generated bytes. The fixtures lie in a directory relative to the working directory, so a later
// run from the same place finds them again.
constexpr int kPages = 8;

// Cuts the source path at its last "/bench/": /src/bench/DicBench.cpp gives /src. The compiler
// must have been given a path that contains this part.
std::string repository() {
  std::string f = __FILE__;
  return f.substr(0, f.rfind("/bench/"));
}

const std::string& fixtureDir() {
  static const std::string dir = [] {
    const std::string d = "dic_bench_fixtures";
    struct stat st;
    // The presence of three.tif alone decides whether the script runs. After a change to the
    // script or its arguments the directory must be removed, or the old pages stay in use.
    if (stat((d + "/three.tif").c_str(), &st) != 0) {
      const std::string command = "bash '" + repository() + "/tests/fixtures/dic_pages.sh' " + d + " 595 842 " +
                                  std::to_string(kPages) + " > dic_bench_fixtures.log 2>&1";
      if (std::system(command.c_str()) != 0) std::fprintf(stderr, "fixture script failed\n");
    }
    return d;
  }();
  return dir;
}

// A file that cannot be opened gives an empty vector, not an error.
ByteVec readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return ByteVec((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs a shell command and returns the first number it prints, or -1 if it cannot be started or
// prints none.
long commandBytes(const std::string& command) {
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return -1;
  long n = -1;
  if (std::fscanf(p, "%ld", &n) != 1) n = -1;
  pclose(p);
  return n;
}

// All pages of one kind in one multi-page TIFF.
std::string pageSet(const char* kind) {
  const std::string out = fixtureDir() + "/" + kind + "_all.tif";
  struct stat st;
  // The joined file is kept between runs like the single pages, and is made only if it is missing.
  if (stat(out.c_str(), &st) != 0) {
    std::string command = "tiffcp -c g4";
    for (int i = 1; i <= kPages; ++i) command += " " + fixtureDir() + "/" + kind + "300_" + std::to_string(i) + ".tif";
    command += " " + out;
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "tiffcp failed\n");
  }
  return out;
}

void sizes(benchmark::State& state, const char* kind) {
  const std::string tif = pageSet(kind);
  const ByteVec bytes = readAll(tif);
  ByteVec dic;
  for (auto _ : state) {
    DicImage image;
    std::vector<int32_t> warned;
    if (!tiff2dic(bytes, image, warned)) state.SkipWithError("tiff2dic failed");
    image.writeFile(dic);
  }
  // The && lets stat print a size only after tiffcp has succeeded; otherwise no number arrives and
  // the result is -1.
  const long g4 = commandBytes("tiffcp -c g4 '" + tif + "' /tmp/dicbench_g4.tif && stat -c %s /tmp/dicbench_g4.tif");
  long bz = 0;
  for (int i = 1; i <= kPages; ++i)
    bz += commandBytes("tifftopnm '" + fixtureDir() + "/" + kind + "300_" + std::to_string(i) +
                       ".tif' 2>/dev/null | bzip2 -9 | wc -c");
  state.counters["dic_bytes"] = static_cast<double>(dic.size());
  state.counters["g4_bytes"] = static_cast<double>(g4);
  state.counters["pbm_bz2_bytes"] = static_cast<double>(bz);
  // Below 1 the DIC file is the smaller one: 60000 bytes against 80000 give 0.75.
  state.counters["dic_vs_g4"] = static_cast<double>(dic.size()) / static_cast<double>(g4);
  state.counters["dic_vs_bz2"] = static_cast<double>(dic.size()) / static_cast<double>(bz);
}

void BM_DicSizeClean(benchmark::State& state) { sizes(state, "text"); }
void BM_DicSizeNoisy(benchmark::State& state) { sizes(state, "noisy"); }

// The Chaincodes values of the pages: the largest stream of a DIC file.
const ValueList& chaincodeValues(int noisy) {
  // One list for each kind, indexed by 0 or 1 and filled at the first request. Callers fetch it
  // before their timed loop, so the conversion of the pages is not measured.
  static ValueList lists[2];
  ValueList& v = lists[noisy];
  if (v.empty()) {
    DicImage image;
    std::vector<int32_t> warned;
    tiff2dic(readAll(pageSet(noisy != 0 ? "noisy" : "text")), image, warned);
    for (const Chaincode& c : image.chaincodes) c.toValues(v);
  }
  return v;
}

void BM_Pack(benchmark::State& state) {
  const ValueList& v = chaincodeValues(static_cast<int>(state.range(0)));
  ByteVec digits;
  // The digit bytes are needed only for their count: throughput is given per digit byte, the same
  // measure as for bzip2.
  intsToDigits(v, digits);
  ByteVec out;
  for (auto _ : state) {
    // Emptied before each pass, so that the size reported after the loop is that of one packing.
    out.clear();
    packValues({7, 127, 16383}, out, v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(digits.size()));
  state.counters["digit_bytes"] = static_cast<double>(digits.size());
  state.counters["packed_bytes"] = static_cast<double>(out.size());
}

void BM_Unpack(benchmark::State& state) {
  const ValueList& v = chaincodeValues(static_cast<int>(state.range(0)));
  ByteVec digits, packed;
  intsToDigits(v, digits);
  packValues({7, 127, 16383}, packed, v);
  ValueList back;
  for (auto _ : state) {
    // A new stream in each pass starts reading at the beginning of the packed bytes.
    MemoryReadStream in;
    in.setData(packed);
    unpackValues(in, back);
  }
  // Checked once, outside the timing. The list is reused by all passes, so this also relies on
  // unpackValues replacing its contents; values added to the old ones would differ from the second
  // pass on.
  if (back != v) state.SkipWithError("round trip differs");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(digits.size()));
}

void BM_Bzip2Compress(benchmark::State& state) {
  ByteVec digits;
  intsToDigits(chaincodeValues(static_cast<int>(state.range(0))), digits);
  // bzip2 can make its input slightly larger, by about 1 % and 600 bytes at worst; twice the size
  // plus 1024 covers that even for short input.
  std::vector<char> out(digits.size() * 2 + 1024);
  unsigned int length = 0;
  for (auto _ : state) {
    // The length goes in as the room available and comes out as the compressed size. Without the
    // reset, the second pass would be offered only the size of the first result.
    length = static_cast<unsigned int>(out.size());
    BZ2_bzBuffToBuffCompress(out.data(), &length, reinterpret_cast<char*>(digits.data()),
                             static_cast<unsigned int>(digits.size()), 9, 0, 0);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(digits.size()));
  state.counters["bz2_bytes"] = static_cast<double>(length);
}

void BM_Bzip2Decompress(benchmark::State& state) {
  ByteVec digits;
  intsToDigits(chaincodeValues(static_cast<int>(state.range(0))), digits);
  std::vector<char> packed(digits.size() * 2 + 1024), out(digits.size() + 16);
  unsigned int length = static_cast<unsigned int>(packed.size());
  BZ2_bzBuffToBuffCompress(packed.data(), &length, reinterpret_cast<char*>(digits.data()),
                           static_cast<unsigned int>(digits.size()), 9, 0, 0);
  for (auto _ : state) {
    // Set anew in each pass for the same reason as in the compressor: the call overwrites it with
    // the number of bytes written.
    unsigned int n = static_cast<unsigned int>(out.size());
    BZ2_bzBuffToBuffDecompress(out.data(), &n, packed.data(), length, 0, 0);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(digits.size()));
}

ByteVec sortInput(int which) {
  if (which < 2) {
    ByteVec digits;
    intsToDigits(chaincodeValues(which), digits);
    return digits;
  }
  ByteVec r(1 << 20);
  uint32_t s = 1;
  for (uint8_t& b : r) {
    // Unsigned arithmetic wraps at 32 bits, and the fixed start value gives the same bytes in
    // every run. The first step gives 1103527590; its upper half, 16838, modulo 254 is the byte
    // 74. Values therefore run from 0 to 253.
    s = s * 1103515245u + 12345u;
    b = static_cast<uint8_t>((s >> 16) % 254);
  }
  return r;
}

void BM_SuffixSort(benchmark::State& state) {
  const ByteVec input = sortInput(static_cast<int>(state.range(0)));
  std::vector<int32_t> x, sa;
  for (auto _ : state) {
    // Refilled in each pass, so that each sort starts from the input whatever the last one left in
    // x. Widening the bytes to 32-bit values is thus part of the time; divsufsort reads the bytes
    // directly.
    x.assign(input.begin(), input.end());
    suffixSort(x, sa, static_cast<int32_t>(input.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
}

void BM_Divsufsort(benchmark::State& state) {
  const ByteVec input = sortInput(static_cast<int>(state.range(0)));
  std::vector<saidx_t> sa(input.size());
  for (auto _ : state) divsufsort(input.data(), sa.data(), static_cast<saidx_t>(input.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
}

// DIC compression of the eight A4 text pages (G4 TIFF in, DIC file out)
// beside JBIG1 (pbmtojbg85 of each page's PBM, one process a page).
void BM_DicCompress8Pages(benchmark::State& state) {
  const ByteVec bytes = readAll(pageSet("text"));
  size_t size = 0;
  for (auto _ : state) {
    DicImage image;
    std::vector<int32_t> warned;
    if (!tiff2dic(bytes, image, warned)) state.SkipWithError("tiff2dic failed");
    ByteVec dic;
    image.writeFile(dic);
    size = dic.size();
  }
  state.counters["bytes"] = static_cast<double>(size);
}

void BM_Jbig85Compress8Pages(benchmark::State& state) {
  std::vector<std::string> pbms;
  for (int i = 1; i <= kPages; ++i) {
    const std::string base = fixtureDir() + "/text300_" + std::to_string(i);
    // The PBM files are written before the timed loop, so only the coder's own work and its
    // process start are measured.
    if (std::system(("tifftopnm '" + base + ".tif' > '" + base + ".pbm' 2>/dev/null").c_str()) != 0) {
      state.SkipWithError("tifftopnm failed");
      return;
    }
    pbms.push_back(base);
  }
  for (auto _ : state) {
    for (const std::string& base : pbms) {
      const std::string in = base + ".pbm", out = base + ".jbg";
      char* argv[] = {const_cast<char*>("pbmtojbg85"), const_cast<char*>(in.c_str()), const_cast<char*>(out.c_str()),
                      nullptr};
      pid_t pid = 0;
      // posix_spawnp returns an error number instead of setting errno. A failure that shows only
      // in the child is caught by the exit status below.
      if (posix_spawnp(&pid, "pbmtojbg85", nullptr, nullptr, argv, environ) != 0) {
        state.SkipWithError("pbmtojbg85 does not start");
        return;
      }
      int status = 0;
      // Waiting here runs the pages one after another and leaves no finished child behind.
      waitpid(pid, &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("pbmtojbg85 failed");
    }
  }
  long total = 0;
  for (const std::string& base : pbms) total += commandBytes("stat -c %s '" + base + ".jbg'");
  state.counters["bytes"] = static_cast<double>(total);
}

void BM_SegmentA4Page(benchmark::State& state) {
  PclImageDataSource page;
  const std::string path = fixtureDir() + (state.range(0) != 0 ? "/noisy300_1.tif" : "/text300_1.tif");
  if (!page.imdLoadFormat(path.c_str(), "tif", Image::kFirstPage, 0)) {
    state.SkipWithError("page does not load");
    return;
  }
  for (auto _ : state) {
    // Raster and image are prepared with the clock stopped, because each pass needs an empty
    // DicImage. They are destroyed at the end of the pass, when the clock runs again.
    state.PauseTiming();
    PclRaster raster;
    raster.width = page.width;
    raster.height = page.height;
    raster.rows = page.rows;
    DicImage image;
    state.ResumeTiming();
    DicImageModifier(image).addPage(raster);
    benchmark::DoNotOptimize(image.symbols.size());
  }
  state.counters["width"] = page.width;
  state.counters["height"] = page.height;
}

// One pass is enough here: the size counters are the result, and repeating the conversion would
// not make them more exact.
BENCHMARK(BM_DicSizeClean)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DicSizeNoisy)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Pack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unpack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bzip2Compress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bzip2Decompress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SuffixSort)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Divsufsort)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
// Real time is used for this pair because the JBIG1 work is done in child processes, whose CPU
// time is not counted for this process. Both must be read by the same clock.
BENCHMARK(BM_DicCompress8Pages)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_Jbig85Compress8Pages)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_SegmentA4Page)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
