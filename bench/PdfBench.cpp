// Opening a PDF file and loading every one of its objects, and extracting
// and hashing the signature of a large signed file, each against its peer
// (qpdf --check, pdfsig -nocert) run in the same program.
//
// The files are made by tests/fixtures/make_pdf_bench_fixtures.sh into
// $QV_PDF_BENCH_DIR (default /tmp/qv-pdf-bench) on first use.
#include <benchmark/benchmark.h>
#include <cryptopp/sha.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/Trace.h"
#include "pdf/PdfDocument.h"
#include "pdf/PdfVerifier.h"

namespace {

// Sets in-process PDF work beside command-line tools on the same files. loadAll() and peer() hold
// the timed loops that the small benchmark functions share, while the signature benchmark has its
// own. The tools are started through a shell, so their times include process start. benchDir()
// makes the files on its first call and keeps the path for the rest of the run.
const std::string& benchDir() {
  static const std::string dir = [] {
    const char* env = std::getenv("QV_PDF_BENCH_DIR");
    std::string d = env != nullptr ? env : "/tmp/qv-pdf-bench";
    struct stat st;
    // The file named done decides whether the script runs, not the PDFs themselves; remove it to
    // have them rebuilt.
    if (stat((d + "/done").c_str(), &st) != 0) {
      std::string script = __FILE__;
      script = script.substr(0, script.rfind('/')) + "/../tests/fixtures/make_pdf_bench_fixtures.sh";
      std::string command = "bash '" + script + "' '" + d + "' >/dev/null 2>&1";
      // Not fatal: the benchmarks still run and report their own errors.
      if (std::system(command.c_str()) != 0) std::fprintf(stderr, "fixture script failed\n");
    }
    return d;
  }();
  return dir;
}

void loadAll(benchmark::State& state, const char* name) {
  TRACE_SCOPE("PdfBench");
  std::string path = benchDir() + "/" + name;
  int64_t objects = 0;
  for (auto _ : state) {
    PdfDocument doc;
    if (!doc.open(path)) {
      state.SkipWithError(traceGetError());
      return;
    }
    // Reset in each pass, so the counter shows the objects of one pass and not a sum over
    // iterations.
    objects = 0;
    // Starts at 1 because object 0 heads the free list in a PDF cross-reference table.
    for (int32_t nr = 1; nr < doc.nrOfObjects(); ++nr) {
      if (doc.pdfObjects[static_cast<size_t>(nr)].free || doc.pdfObjects[static_cast<size_t>(nr)].startaddr < 0) continue;
      RefPtr<PdfObject> object;
      if (!doc.getObjByNr(nr, object)) {
        state.SkipWithError(traceGetError());
        return;
      }
      ++objects;
    }
  }
  state.counters["objects"] = static_cast<double>(objects);
}

void peer(benchmark::State& state, const std::string& command) {
  for (auto _ : state) {
    // Any non-zero status ends the benchmark. qpdf exits with 3 for warnings alone, so a file that
    // merely draws a warning counts as failed.
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError(command.c_str());
      return;
    }
  }
}

void BM_LoadAllObjects(benchmark::State& state) { loadAll(state, "many.pdf"); }
void BM_LoadAllObjectsObjectStreams(benchmark::State& state) { loadAll(state, "many_objstm.pdf"); }
void BM_QpdfCheck(benchmark::State& state) { peer(state, "qpdf --check '" + benchDir() + "/many.pdf' >/dev/null 2>&1"); }
void BM_QpdfCheckObjectStreams(benchmark::State& state) { peer(state, "qpdf --check '" + benchDir() + "/many_objstm.pdf' >/dev/null 2>&1"); }

void BM_SignatureExtractAndHash(benchmark::State& state) {
  TRACE_SCOPE("PdfBench");
  std::string path = benchDir() + "/big_signed.pdf";
  for (auto _ : state) {
    std::vector<PdfSignatureRecord> records;
    bool isSignAble = false;
    // The empty check guards records.back() below, which takes the last signature in the list.
    if (!PdfVerifier::extractPdfSignatures(path, records, isSignAble) || records.empty()) {
      state.SkipWithError(traceGetError());
      return;
    }
    ByteBuffer bytes;
    if (!PdfVerifier::extractByteRange(path, records.back(), bytes)) {
      state.SkipWithError(traceGetError());
      return;
    }
    CryptoPP::SHA256 hash;
    CryptoPP::byte digest[CryptoPP::SHA256::DIGESTSIZE];
    // The signed ranges are already in memory here, so one call hashes them; the time measured
    // still includes extracting them.
    hash.CalculateDigest(digest, bytes.data(), static_cast<size_t>(bytes.size()));
    benchmark::DoNotOptimize(digest);
  }
}
void BM_PdfsigNocert(benchmark::State& state) { peer(state, "pdfsig -nocert '" + benchDir() + "/big_signed.pdf' >/dev/null 2>&1"); }

// Wall-clock time is needed for a fair comparison, because the CPU time of a child process isn't
// counted in this one. Each benchmark is registered next to its peer so that the results print in
// pairs.
BENCHMARK(BM_LoadAllObjects)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QpdfCheck)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadAllObjectsObjectStreams)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QpdfCheckObjectStreams)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SignatureExtractAndHash)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PdfsigNocert)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
