// A 100 MB signed PDF read through the reader's pdf row and its signature
// item verified (ranges hashed from the file), against `pdfsig -nocert` on
// the same file in the same run. Each run is a child process, so its peak
// RSS is its own (counter peak_rss_MB).
// The file is big_signed.pdf of tests/fixtures/make_pdf_bench_fixtures.sh,
// made into $QV_PDF_BENCH_DIR (default /tmp/qv-pdf-bench) on first use.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "BenchChild.h"
#include "certstore/StoreConnection.h"
#include "container/PdfSignatureItem.h"
#include "container/QvtPdfInput.h"
#include "container/QvtReadIO.h"
#include "messages/MsgTextData.h"

namespace {

const std::string& benchFile() {
  static const std::string file = [] {
    const char* env = std::getenv("QV_PDF_BENCH_DIR");
    std::string d = env != nullptr ? env : "/tmp/qv-pdf-bench";
    struct stat st;
    if (stat((d + "/big_signed.pdf").c_str(), &st) != 0) {
      std::string script = __FILE__;
      script = script.substr(0, script.rfind('/')) + "/../tests/fixtures/make_pdf_bench_fixtures.sh";
      std::string command = "bash '" + script + "' '" + d + "' 10 100 >/dev/null 2>&1";
      if (std::system(command.c_str()) != 0) return std::string();
    }
    return d + "/big_signed.pdf";
  }();
  return file;
}

bool verifyOurs(const std::string& path) {
  initMsgMaps(3005);
  connectCertStore();
  QvtPdfInput::install();
  QvtReadIO reader(nullptr, nullptr);
  reader.setFileName(path);
  if (!reader.read() || reader.items.count() < 1) return false;
  auto* item = dynamic_cast<QvtExtendedData*>(reader.items.getData(0));
  PdfSignatureVerdict verdict;
  if (item == nullptr) return false;
  verifyPdfItem(*item, verdict);
  // The bench signer is self-signed: the maths and the coverage must hold.
  return verdict.digestOk && verdict.coversRevision;
}

void BM_PdfItemVerify(benchmark::State& state) {
  const std::string& file = benchFile();
  if (file.empty()) return state.SkipWithError("no benchmark file");
  long peak = 0;
  for (auto _ : state)
    if (!inChild([&] { return verifyOurs(file); }, peak)) state.SkipWithError("verification failed");
  state.counters["peak_rss_MB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
}

void BM_PdfsigNocert(benchmark::State& state) {
  const std::string& file = benchFile();
  if (file.empty()) return state.SkipWithError("no benchmark file");
  long peak = 0;
  for (auto _ : state) {
    bool ok = inChild(
        [&] {
          int null = open("/dev/null", 1);
          dup2(null, 1);
          dup2(null, 2);
          execlp("pdfsig", "pdfsig", "-nocert", file.c_str(), static_cast<char*>(nullptr));
          return false;
        },
        peak);
    if (!ok) state.SkipWithError("pdfsig failed");
  }
  state.counters["peak_rss_MB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
}

}  // namespace

BENCHMARK(BM_PdfItemVerify)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PdfsigNocert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_MAIN();
