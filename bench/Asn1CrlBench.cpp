// Parsing and re-encoding a CRL of about 20 MB made by openssl, against
// "openssl asn1parse" (with -noout and listing) and "openssl crl" on the
// same file in the same run.
//   bench_Asn1CrlBench [--crl=FILE] [benchmark options]
//   bench_Asn1CrlBench --once=FILE   (one run, for whole-process figures)
// Without --crl the CRL is made with tests/fixtures/make_asn1_fixtures.sh in
// a temporary directory that is removed afterwards.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "asn1/ASN1Object.h"
#include "core/Trace.h"

namespace {

// Times an in-process parse and re-encode of one CRL and sets it beside openssl commands run
// through the shell on the same file. main settles gCrlPath and loads gCrl before the benchmarks
// start, because their bodies read both globals. Each successful run goes both to the benchmark
// library and to a Timing global, and main turns those totals into ratios once the runs are over.
// The --once mode bypasses all of this and reports through its exit code.
constexpr int kRevokedEntries = 480000;  // about 20 MB

std::string gCrlPath;
ByteVec gCrl;

// Totals that outlive a benchmark call. After add(0.5) and add(0.3), first is 0.5, best is 0.3 and
// mean() is 0.4.
struct Timing {
  double seconds = 0;
  int64_t runs = 0;
  double first = 0;  // the first run meets fresh memory (page faults)
  double best = 0;
  double mean() const { return runs > 0 ? seconds / static_cast<double>(runs) : 0; }
  void add(double s) {
    if (runs == 0) first = s;
    // best starts at 0, which no real time undercuts, so the first run has to set it; runs must
    // therefore be raised last.
    if (runs == 0 || s < best) best = s;
    seconds += s;
    ++runs;
  }
};
Timing gOurs, gAsn1parseNoout, gAsn1parseFull, gCrlDecode;

std::string sourceDir() {
  // "/x/bench/Asn1CrlBench.cpp" gives "/x". A relative path without a slash before bench falls
  // back to ".", which fits only when started in the checkout's top directory.
  std::string file = __FILE__;
  size_t slash = file.rfind("/bench/");
  return slash == std::string::npos ? std::string(".") : file.substr(0, slash);
}

void timeCommand(benchmark::State& state, const std::string& command, Timing& timing) {
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    // The time covers starting the shell and openssl and reading the file, none of which the
    // in-process benchmark has to do.
    int rc = std::system(command.c_str());
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (rc != 0) {
      state.SkipWithError("openssl failed");
      return;
    }
    state.SetIterationTime(seconds);
    timing.add(seconds);
  }
}

void BM_ParseAndEncodeCrl(benchmark::State& state) {
  TRACE_SCOPE("BM_ParseAndEncodeCrl");
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    ASN1Object crl;
    if (!crl.parse(gCrl)) {
      state.SkipWithError("parse failed");
      return;
    }
    ByteVec out;
    crl.getData(out);
    benchmark::DoNotOptimize(out.data());
    // The clock stops before the comparison and before crl and out are destroyed, so neither check
    // nor clean-up counts.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (out != gCrl) {
      state.SkipWithError("re-encoding differs");
      return;
    }
    state.SetIterationTime(seconds);
    gOurs.add(seconds);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(gCrl.size()));
}

void BM_OpensslAsn1parseNoout(benchmark::State& state) {
  timeCommand(state, "openssl asn1parse -inform DER -in '" + gCrlPath + "' -noout", gAsn1parseNoout);
}

void BM_OpensslAsn1parseListing(benchmark::State& state) {
  timeCommand(state, "openssl asn1parse -inform DER -in '" + gCrlPath + "' > /dev/null", gAsn1parseFull);
}

// openssl decoding the whole CRL into its structures: the work closest to ours.
void BM_OpensslCrlDecode(benchmark::State& state) {
  timeCommand(state, "openssl crl -inform DER -in '" + gCrlPath + "' -noout", gCrlDecode);
}

// Manual time reports the wall time measured in the loop, which excludes the comparison here and
// includes the child process in the openssl benchmarks.
BENCHMARK(BM_ParseAndEncodeCrl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
// With a minimum time the library may call the function several times with growing iteration
// counts; gAsn1parseNoout gathers the runs of all those calls.
BENCHMARK(BM_OpensslAsn1parseNoout)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OpensslAsn1parseListing)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpensslCrlDecode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// One whole run for measuring the process (/usr/bin/time -v): read the
// file, parse it, encode the tree and compare the octets with the file.
int runOnce(const char* path) {
  TRACE_SCOPE("runOnce");
  ByteVec bytes;
  {
    // Opening at the end makes tellg() the file size, so the buffer is allocated once and vector
    // growth does not add to the peak memory.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return 2;
    bytes.resize(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ASN1Object crl;
  if (!crl.parse(bytes)) return 3;
  ByteVec out;
  crl.getData(out);
  return out == bytes ? 0 : 4;
}

int main(int argc, char** argv) {
  if (argc == 2 && std::strncmp(argv[1], "--once=", 7) == 0) return runOnce(argv[1] + 7);
  std::string tempDir;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--crl=", 6) == 0) {
      gCrlPath = argv[i] + 6;
      // Closes the gap so that the library never sees --crl: {prog, --crl=x, --f} becomes {prog,
      // --f}. The path was copied out beforehand.
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      break;
    }
  }
  if (gCrlPath.empty()) {
    // mkdtemp writes the final name into this array, so it cannot be a string literal.
    char pattern[] = "/tmp/asn1bench.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    tempDir = pattern;
    std::string command = "bash '" + sourceDir() + "/tests/fixtures/make_asn1_fixtures.sh' '" + tempDir + "' " +
                          std::to_string(kRevokedEntries) + " crl-only";
    if (std::system(command.c_str()) != 0) return 1;
    gCrlPath = tempDir + "/crl.der";
  }
  std::ifstream in(gCrlPath, std::ios::binary);
  gCrl.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::printf("CRL %s: %zu bytes\n", gCrlPath.c_str(), gCrl.size());

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // A benchmark filter can leave a Timing without runs; the guards skip its line and avoid
  // dividing by a zero mean.
  if (gOurs.runs > 0)
    std::printf("parse+encode: mean %.1f ms, first %.1f ms, best %.1f ms\n", gOurs.mean() * 1e3, gOurs.first * 1e3,
                gOurs.best * 1e3);
  // Above 1 means slower than openssl: means of 300 ms and 150 ms print 2.00.
  if (gAsn1parseNoout.runs > 0 && gOurs.runs > 0)
    std::printf("ratio parse+encode / openssl asn1parse -noout: %.2f (%.1f ms / %.1f ms)\n",
                gOurs.mean() / gAsn1parseNoout.mean(), gOurs.mean() * 1e3, gAsn1parseNoout.mean() * 1e3);
  if (gAsn1parseFull.runs > 0 && gOurs.runs > 0)
    std::printf("ratio parse+encode / openssl asn1parse listing: %.2f (%.1f ms / %.1f ms)\n",
                gOurs.mean() / gAsn1parseFull.mean(), gOurs.mean() * 1e3, gAsn1parseFull.mean() * 1e3);
  if (gCrlDecode.runs > 0 && gOurs.runs > 0)
    std::printf("ratio parse+encode / openssl crl -noout: %.2f (%.1f ms / %.1f ms)\n",
                gOurs.mean() / gCrlDecode.mean(), gOurs.mean() * 1e3, gCrlDecode.mean() * 1e3);
  // tempDir is set only when the CRL was generated here, so a file given with --crl is left alone.
  if (!tempDir.empty()) {
    std::string cleanup = "rm -rf '" + tempDir + "'";
    (void)std::system(cleanup.c_str());
  }
  return 0;
}
