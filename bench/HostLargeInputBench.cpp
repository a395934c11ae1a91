// The installed host on large inputs, each run a process of its own (time
// and peak resident set from /usr/bin/time):
// - `quorvant --quiet verify --crl big.crl letter.p7m`: a 30 MB CRL of a
//   trusted CA handed as a file (tests/fixtures/make_big_crl_chain.py), its
//   peak against the CRL's size, beside `openssl crl -noout` of the same file
//   and the host on the same file without the CRL;
// - `quorvant --quiet verify --xml DIR big.crl`: the same CRL as the verified
//   file, documented (its bytes are held once, by the CRL), and the same in
//   PEM (big-pem.crl, by openssl), its peak against the CRL's size;
// - `quorvant verify` of 1 GiB files that hold no signature (sparse files of
//   zeros: a .pdf and a .tif, each with no header and with its header, and
//   zeros under the names of the other signed and printed forms), time and
//   peak against the file's size.
// The host is the installed one named by QUORVANT_HOST (default
// build/run/prefix/bin/quorvant below the working directory, as ./run.sh
// installs it); the CA goes into its issuer folder. QUORVANT_HOST_BEFORE
// names an earlier installed host, which takes turns with it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchHosts.h"
#include "BenchProcess.h"

namespace {

constexpr int kCrlMegabytes = 30;
constexpr off_t kLargeFile = off_t{1} << 30;

struct Files {
  std::string dir;
  std::string host;
  std::string before;
  double crlMegabytes = 0;
};

// The CA into the issuer folder of a host.
bool trustCa(const std::string& host, const std::string& dir) {
  std::string app = host.substr(0, host.rfind('/'));
  std::string command = "mkdir -p '" + app + "/certificates/issuer_certificates' && cp '" + dir + "/ca.der' '" + app +
                        "/certificates/issuer_certificates/big_crl_bench_ca.cer'";
  return std::system(command.c_str()) == 0;
}

// A sparse file of `size` bytes that begins with `head`.
bool sparseFile(const std::string& path, const std::string& head, off_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool ok = ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()) && ::ftruncate(fd, size) == 0;
  return ::close(fd) == 0 && ok;
}

// The files go when the program ends (the 1 GiB ones are holes only).
struct Remover {
  std::string dir;
  ~Remover() {
    if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
  }
};

const Files& files() {
  static Files f = [] {
    Files made;
    made.host = hostAfter();
    made.before = hostBefore();
    if (made.host.empty()) return made;
    std::string d = "/tmp/hostlargebench." + std::to_string(getpid());
    std::string script = std::string("python3 '") + QV_SOURCE_DIR + "/tests/fixtures/make_big_crl_chain.py' '" + d +
                         "' " + std::to_string(kCrlMegabytes);
    if (std::system(script.c_str()) != 0 || !trustCa(made.host, d)) return made;
    if (!made.before.empty() && !trustCa(made.before, d)) return made;
    struct stat st {};
    if (::stat((d + "/big.crl").c_str(), &st) != 0) return made;
    made.crlMegabytes = static_cast<double>(st.st_size) / (1024.0 * 1024.0);
    if (std::system(("openssl crl -inform DER -in '" + d + "/big.crl' -out '" + d + "/big-pem.crl'").c_str()) != 0)
      return made;
    if (!sparseFile(d + "/header.pdf", "%PDF-1.7\n", kLargeFile) ||
        !sparseFile(d + "/header.tif", std::string("II*\0", 4), kLargeFile))
      return made;
    for (const char* kind : {"pdf", "tif", "p7m", "p7s", "pk7", "qvt", "eml", "cer", "pem", "dic", "crl", "pgm", "pcl", "bff"})
      if (!sparseFile(d + "/zeros." + kind, "", kLargeFile)) return made;
    made.dir = d;
    return made;
  }();
  static Remover remover{f.dir};
  return f;
}

bool ready(benchmark::State& state) {
  if (files().dir.empty()) {
    state.SkipWithError("no host (QUORVANT_HOST) or the files could not be made");
    return false;
  }
  return true;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The runs of one command line on our host and, if named, the earlier one,
// taking turns; each must exit with `exitCode`.
struct Turns {
  std::vector<double> ours, before;
  double oursMegabytes = 0, beforeMegabytes = 0;
  bool failed = false;
};

void takeTurns(benchmark::State& state, const std::vector<std::string>& args, int exitCode, Turns& turns) {
  auto one = [&](const std::string& host, std::vector<double>& times, double& megabytes) {
    std::vector<std::string> line = args;
    line.insert(line.begin(), host);
    ProcessFigures run = runMeasured(line);
    if (run.exitCode != exitCode || run.megabytes <= 0) turns.failed = true;
    times.push_back(run.seconds);
    megabytes = std::max(megabytes, run.megabytes);
    return run.seconds;
  };
  int round = 0;
  for (auto _ : state) {
    bool oursFirst = round++ % 2 == 0;
    if (!files().before.empty() && !oursFirst) one(files().before, turns.before, turns.beforeMegabytes);
    state.SetIterationTime(one(files().host, turns.ours, turns.oursMegabytes));
    if (!files().before.empty() && oursFirst) one(files().before, turns.before, turns.beforeMegabytes);
  }
  if (turns.failed) state.SkipWithError("a run did not give its verdict");
  state.counters["ours_median_ms"] = 1000 * median(turns.ours);
  state.counters["ours_MB"] = turns.oursMegabytes;
  if (!turns.before.empty()) {
    state.counters["before_median_ms"] = 1000 * median(turns.before);
    state.counters["before_MB"] = turns.beforeMegabytes;
  }
}

// The CRL handed as a file; exit 0 (verified with the CRL's answer).
void BM_HostCrlFilePeak(benchmark::State& state) {
  if (!ready(state)) return;
  const std::string& d = files().dir;
  ProcessFigures without = runMeasured({files().host, "--quiet", "verify", d + "/letter.p7m"});
  Turns turns;
  takeTurns(state, {"--quiet", "verify", "--crl", d + "/big.crl", d + "/letter.p7m"}, 0, turns);
  ProcessFigures openssl = runMeasured({"openssl", "crl", "-inform", "DER", "-noout", "-in", d + "/big.crl"});
  state.counters["crl_MB"] = files().crlMegabytes;
  state.counters["peak_ratio"] = turns.oursMegabytes / files().crlMegabytes;
  if (!turns.before.empty()) state.counters["before_peak_ratio"] = turns.beforeMegabytes / files().crlMegabytes;
  state.counters["without_crl_MB"] = without.megabytes;
  state.counters["openssl_crl_MB"] = openssl.megabytes;
  state.counters["openssl_crl_ms"] = 1000 * openssl.seconds;
}

// The CRL as the verified file, documented; exit 1 (a CRL is no signed
// document). The documentation holds a copy of it.
void BM_HostCrlFileDocumentedPeak(benchmark::State& state, const char* name) {
  if (!ready(state)) return;
  const std::string& d = files().dir;
  Turns turns;
  takeTurns(state, {"--quiet", "verify", "--xml", d + "/documentation", d + "/" + name}, 1, turns);
  state.counters["crl_MB"] = files().crlMegabytes;
  state.counters["peak_ratio"] = turns.oursMegabytes / files().crlMegabytes;
  if (!turns.before.empty()) state.counters["before_peak_ratio"] = turns.beforeMegabytes / files().crlMegabytes;
}

// A 1 GiB file with no signature: the verdict is "error" (2) for a PDF that
// cannot be read, "not valid" (1) for a file that holds no signature.
void BM_HostNoSignedFile(benchmark::State& state, const char* name, int exitCode) {
  if (!ready(state)) return;
  Turns turns;
  takeTurns(state, {"--quiet", "verify", files().dir + "/" + name}, exitCode, turns);
  state.counters["file_MB"] = static_cast<double>(kLargeFile) / (1024.0 * 1024.0);
}

}  // namespace

BENCHMARK(BM_HostCrlFilePeak)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(11);
BENCHMARK_CAPTURE(BM_HostCrlFileDocumentedPeak, der, "big.crl")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_HostCrlFileDocumentedPeak, pem, "big-pem.crl")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_HostNoSignedFile, pdf_without_header, "zeros.pdf", 2)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_HostNoSignedFile, pdf_with_header, "header.pdf", 2)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_HostNoSignedFile, tif_without_header, "zeros.tif", 1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_HostNoSignedFile, tif_with_header, "header.tif", 1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
// Zeros under the names of the other forms: "error" (2) for the PKCS#7 and
// container names, "not valid" (1) for the others.
BENCHMARK_CAPTURE(BM_HostNoSignedFile, p7m, "zeros.p7m", 2)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_HostNoSignedFile, p7s, "zeros.p7s", 2)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_HostNoSignedFile, pk7, "zeros.pk7", 2)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_HostNoSignedFile, qvt, "zeros.qvt", 2)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_HostNoSignedFile, eml, "zeros.eml", 1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_HostNoSignedFile, cer, "zeros.cer", 1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_HostNoSignedFile, dic, "zeros.dic", 1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_HostNoSignedFile, crl, "zeros.crl", 1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_HostNoSignedFile, pgm, "zeros.pgm", 1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_HostNoSignedFile, pcl, "zeros.pcl", 1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_HostNoSignedFile, pem, "zeros.pem", 1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_HostNoSignedFile, bff, "zeros.bff", 1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_MAIN();
