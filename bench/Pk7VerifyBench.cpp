// Verifying an enveloping SignedData (SHA-256) of 100 MB: our reader and
// signature check against `openssl cms -verify -binary -noverify`, same file,
// same run. Ours reads in place (the parse takes the file's bytes over, the
// reader moves the content into the item) or copying (the parse copies the
// contents, the reader copies them into the item). The peak-memory runs are
// a process each (ru_maxrss against the file size). The file comes from
// PK7_BENCH_DIR (f.p7m) or is made once in a temporary directory with
// openssl and removed at the end.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>

#include <benchmark/benchmark.h>

#include "BenchChild.h"
#include "cms/PK7Parser.h"
#include "core/FileIO.h"

namespace {

class BenchItem : public PK7DocumentItem {
 public:
  std::string getItemName() const override { return "bench.bin"; }
  bool createVXB(ByteVec& out) override {
    out = dataBytes;
    return true;
  }
  bool isPDF() const override { return false; }
  bool splitQvt() override { return true; }
  bool readDicImage() override { return true; }
};

struct BenchDir {
  std::string dir;
  bool made = false;
  ~BenchDir() {
    if (made) std::system(("rm -rf '" + dir + "'").c_str());
  }
};

const std::string& benchFile() {
  static BenchDir dir = [] {
    BenchDir d;
    d.made = std::getenv("PK7_BENCH_DIR") == nullptr;
    d.dir = makeSignedBenchDir("PK7_BENCH_DIR", "pk7bench", false);
    return d;
  }();
  static const std::string path = dir.dir.empty() ? std::string() : dir.dir + "/f.p7m";
  return path;
}

// Read, parse, fill the item and check the one signature.
bool verifyOurs(const std::string& path, bool inPlace) {
  BenchItem item;
  PK7Parser parser;
  {
    ASN1Object root;
    ByteVec bytes;
    if (!readFile(bytes, path)) return false;
    if (inPlace) {
      if (!root.parse(std::move(bytes))) return false;
      if (!parser.parseByIfc(std::move(root), &item, "bench.bin.p7m", nullptr, nullptr, nullptr)) return false;
    } else {
      if (!root.parse(bytes)) return false;
      ByteVec().swap(bytes);
      if (!parser.parseByIfc(&root, &item, "bench.bin.p7m", nullptr, nullptr, nullptr)) return false;
    }
  }
  return item.getCertItemCount() == 1 && parser.verifySignerInfo(0, false);
}

long fileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

void BM_Pk7VerifyOurs(benchmark::State& state) {
  const std::string& path = benchFile();
  bool inPlace = state.range(0) != 0;
  if (path.empty()) {
    state.SkipWithError("no benchmark file");
    return;
  }
  for (auto _ : state)
    if (!verifyOurs(path, inPlace)) state.SkipWithError("verification failed");
  state.SetLabel(inPlace ? "in place" : "copying");
}

// Peak memory of one reading in a process of its own, as a multiple of the
// file size (whole process).
void BM_Pk7VerifyOursPeakMemory(benchmark::State& state) {
  const std::string& path = benchFile();
  bool inPlace = state.range(0) != 0;
  long size = path.empty() ? 0 : fileSize(path);
  if (size == 0) {
    state.SkipWithError("no benchmark file");
    return;
  }
  long peak = 0;
  for (auto _ : state)
    if (!inChild([&] { return verifyOurs(path, inPlace); }, peak)) state.SkipWithError("verification failed");
  state.counters["peak_per_file_size"] = static_cast<double>(peak) / static_cast<double>(size);
  state.SetLabel(inPlace ? "in place" : "copying");
}

void BM_OpensslCmsVerify(benchmark::State& state) {
  const std::string& path = benchFile();
  long size = path.empty() ? 0 : fileSize(path);
  if (size == 0) {
    state.SkipWithError("no benchmark file");
    return;
  }
  long peak = 0;
  for (auto _ : state) {
    bool ok = inChild(
        [&] {
          int quiet = open("/dev/null", O_WRONLY);
          if (quiet >= 0) dup2(quiet, 2);
          execlp("openssl", "openssl", "cms", "-verify", "-binary", "-noverify", "-inform", "DER", "-in", path.c_str(),
                 "-out", "/dev/null", static_cast<char*>(nullptr));
          return false;
        },
        peak);
    if (!ok) state.SkipWithError("openssl failed");
  }
  state.counters["peak_per_file_size"] = static_cast<double>(peak) / static_cast<double>(size);
}

}  // namespace

BENCHMARK(BM_Pk7VerifyOurs)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Pk7VerifyOursPeakMemory)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_OpensslCmsVerify)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_MAIN();
