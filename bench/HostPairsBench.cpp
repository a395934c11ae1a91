// The installed command-line host against the tool a user would otherwise
// run, as whole processes side by side in one run, alternating (wall time
// and peak memory of each by /usr/bin/time; the counters give the medians
// and their ratio, ours / theirs):
// - ManySigners/N: `quorvant verify` and `quorvant verify --xml DIR` of a
//   SignedData with N signers (tests/fixtures/make_many_signers_bench.sh)
//   against `openssl cms -verify -binary -inform DER -CAfile root.pem`;
// - SignedPdf: `quorvant verify` of a 100 MB signed PDF against `pdfsig` of
//   the same file, both checking the signer's certificate (the signer is an
//   installed issuer for the host and trusted in pdfsig's NSS database);
// - SignPdf: `quorvant sign --format pdfs` of the same PDF unsigned (100 MiB
//   of image data) against `pdfsig -add-signature` with the NSS database's
//   key, time and peak against the input;
// - SignContainer: `quorvant sign --format ""` of 100 MiB (the settings ask for
//   a container), its peak
//   against the input (no peer: the goal is a ratio to the input);
// - ExportContainer, ExportP7m: `quorvant export` of a 100 MB container and
//   of a 200 MB SignedData, peak against the file, beside `openssl cms
//   -verify -out` of the SignedData.
// QUORVANT_HOST names the host (default build/run/prefix/bin/quorvant, as
// ./run.sh installs it); QUORVANT_HOST_BEFORE, when set, names a second
// installation that runs in the same alternation (the figures before a
// change). The files are made once into $QV_HOST_PAIRS_DIR (default
// /tmp/qv-host-pairs).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchHosts.h"
#include "BenchPeers.h"
#include "BenchProcess.h"

namespace {

constexpr int kRuns = 5;

std::string workDir() {
  const char* given = std::getenv("QV_HOST_PAIRS_DIR");
  return given != nullptr ? given : "/tmp/qv-host-pairs";
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

double fileMegabytes(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<double>(st.st_size) / (1024.0 * 1024.0) : 0;
}

int shell(const std::string& command) { return std::system(command.c_str()); }

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// The installation directory of a host (its issuer folder and settings):
// the folder the resolved host stands in.
std::string appDir(const std::string& host) { return host.substr(0, host.rfind('/')); }

// Every host of the run trusts the benchmark roots and signs with the
// benchmark's software certificate.
bool prepareHost(const std::string& host) {
  if (host.empty()) return true;
  std::string app = appDir(host), d = workDir();
  std::string issuers = app + "/certificates/issuer_certificates";
  return shell("mkdir -p " + quoted(issuers) + " && cp " + quoted(d + "/many/root.cer") + " " +
               quoted(issuers + "/bench_many_root.cer") + " && openssl x509 -in " + quoted(d + "/pdf/signer.pem") +
               " -outform DER -out " + quoted(issuers + "/bench_pdf_signer.cer") + " && openssl x509 -in " +
               quoted(d + "/sign/ca.pem") + " -outform DER -out " + quoted(issuers + "/bench_sign_ca.cer") +
               " && python3 " + quoted(app + "/make_pob.py") + " " + quoted(app + "/Quorvant.pob") +
               " Signing.SignFormat=int:11 " + quoted("Signing.SoftAutoSignCertPath=str:" + d + "/sign/signer.p12") +
               " >/dev/null") == 0;
}

// The files of every pair, made once.
bool prepareFiles() {
  static const bool made = [] {
    std::string d = workDir(), fixtures = repositoryRoot() + "/tests/fixtures";
    shell("mkdir -p " + quoted(d));
    if (!exists(d + "/many/many1000.p7m") &&
        shell("bash " + quoted(fixtures + "/make_many_signers_bench.sh") + " " + quoted(d + "/many") +
              " 100 1000 >/dev/null 2>&1") != 0)
      return false;
    if ((!exists(d + "/pdf/big_signed.pdf") || !exists(d + "/pdf/big.pdf")) &&
        shell("bash " + quoted(fixtures + "/make_pdf_bench_fixtures.sh") + " " + quoted(d + "/pdf") +
              " 10 100 >/dev/null 2>&1") != 0)
      return false;
    std::string s = d + "/sign";
    if (!exists(s + "/big.p7m")) {
      std::string script =
          "set -e; mkdir -p " + quoted(s) + "; cd " + quoted(s) +
          "; openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 -subj /CN=BenchSignCA "
          "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null; "
          "printf 'basicConstraints=CA:FALSE\\nkeyUsage=critical,digitalSignature,nonRepudiation\\n' > ee.ext; "
          "openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr -subj /CN=BenchSigner 2>/dev/null; "
          "openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -set_serial 7 -days 30 -extfile ee.ext "
          "-out signer.pem 2>/dev/null; openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem "
          "-out signer.p12 -passout pass:4711; head -c 104857600 /dev/urandom > data.bin; "
          "head -c 209715200 /dev/urandom > data200.bin; openssl cms -sign -binary -nodetach -md sha256 -outform DER "
          "-in data200.bin -signer signer.pem -inkey signer.key -certfile ca.pem -out big.p7m; rm data200.bin";
      if (shell(script) != 0) return false;
    }
    return prepareHost(hostAfter()) && prepareHost(hostBefore());
  }();
  return made;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One side of a pair: its command, the exit codes that count as done, the
// figures of its runs.
struct Side {
  std::string name;
  std::vector<std::string> args;
  std::vector<int> accepted{0};
  std::vector<double> seconds{}, megabytes{};  // {}: these may be left out of a brace list
  std::string before{};  // a shell command run before each run (not timed)
};

// Runs every side in turn, kRuns times; false when a run fails.
bool alternate(benchmark::State& state, std::vector<Side>& sides) {
  for (int run = 0; run < kRuns; ++run) {
    for (Side& side : sides) {
      if (side.args.empty()) continue;
      if (!side.before.empty() && shell(side.before) != 0) {
        state.SkipWithError((side.name + ": set-up failed").c_str());
        return false;
      }
      ProcessFigures f = runMeasured(side.args);
      if (f.megabytes <= 0 ||
          std::find(side.accepted.begin(), side.accepted.end(), f.exitCode) == side.accepted.end()) {
        state.SkipWithError((side.name + " failed, exit " + std::to_string(f.exitCode)).c_str());
        return false;
      }
      side.seconds.push_back(f.seconds);
      side.megabytes.push_back(f.megabytes);
    }
  }
  return true;
}

void report(benchmark::State& state, const std::vector<Side>& sides, const std::string& peer, double inputMegabytes) {
  std::map<std::string, double> time;
  for (const Side& side : sides) {
    if (side.seconds.empty()) continue;
    time[side.name] = median(side.seconds);
    state.counters[side.name + "_ms"] = 1000 * time[side.name];
    state.counters[side.name + "_MB"] = *std::max_element(side.megabytes.begin(), side.megabytes.end());
    if (inputMegabytes > 0) state.counters[side.name + "_peak_per_input"] = state.counters[side.name + "_MB"] / inputMegabytes;
  }
  if (!peer.empty() && time[peer] > 0)
    for (const Side& side : sides)
      if (side.name != peer && !side.seconds.empty()) state.counters[side.name + "_ratio"] = time[side.name] / time[peer];
}

// Our side twice (after, before when given), under names "ours" and "before".
std::vector<Side> ourSides(const std::vector<std::string>& tail, std::vector<int> accepted, const std::string& before = "") {
  std::vector<Side> sides;
  for (const auto& [name, host] : {std::pair{std::string("ours"), hostAfter()}, {std::string("before"), hostBefore()}}) {
    if (host.empty()) continue;
    Side side{name, {host}, accepted, {}, {}, before};
    side.args.insert(side.args.end(), tail.begin(), tail.end());
    sides.push_back(side);
  }
  return sides;
}

bool ready(benchmark::State& state) {
  if (hostAfter().empty()) {
    state.SkipWithError("no host (QUORVANT_HOST)");
    return false;
  }
  if (!prepareFiles()) {
    state.SkipWithError("the files could not be made");
    return false;
  }
  return true;
}

void BM_ManySigners(benchmark::State& state) {
  if (!ready(state)) return;
  std::string d = workDir() + "/many", file = d + "/many" + std::to_string(state.range(0)) + ".p7m";
  std::string xml = workDir() + "/many-xml";
  for (auto _ : state) {
    std::vector<Side> sides = ourSides({"verify", file}, {0, 3});
    for (Side& side : ourSides({"verify", "--xml", xml, file}, {0, 3}, "rm -rf " + quoted(xml) + " && mkdir " + quoted(xml))) {
      side.name += "_xml";
      sides.push_back(side);
    }
    sides.push_back({"openssl", {"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-CAfile", d + "/root.pem",
                                 "-in", file, "-out", "/dev/null"}});
    if (!alternate(state, sides)) return;
    state.SetIterationTime(median(sides.front().seconds));
    report(state, sides, "openssl", 0);
  }
}

void BM_SignedPdf(benchmark::State& state) {
  if (!ready(state)) return;
  std::string d = workDir() + "/pdf", file = d + "/big_signed.pdf";
  for (auto _ : state) {
    std::vector<Side> sides = ourSides({"verify", file}, {0, 3});
    sides.push_back({"pdfsig", {"pdfsig", "-nssdir", "sql:" + d + "/nss", file}});
    if (!alternate(state, sides)) return;
    state.SetIterationTime(median(sides.front().seconds));
    report(state, sides, "pdfsig", fileMegabytes(file));
  }
}

void BM_SignPdf(benchmark::State& state) {
  if (!ready(state)) return;
  std::string d = workDir() + "/pdf", in = d + "/big.pdf", out = d + "/big.quorvant.pdf", theirs = d + "/big.pdfsig.pdf";
  setenv("QUORVANT_PIN", "4711", 1);
  for (auto _ : state) {
    std::vector<Side> sides = ourSides({"--quiet", "sign", "--format", "pdfs", in, out}, {0}, "rm -f " + quoted(out));
    sides.push_back({"pdfsig",
                     {"pdfsig", "-add-signature", "-nssdir", "sql:" + d + "/nss", "-nick", "signer",
                      "-new-signature-field-name", "Sig1", in, theirs},
                     {0},
                     {},
                     {},
                     "rm -f " + quoted(theirs)});
    if (!alternate(state, sides)) return;
    state.SetIterationTime(median(sides.front().seconds));
    report(state, sides, "pdfsig", fileMegabytes(in));
  }
  for (const std::string& made : {out, theirs}) std::remove(made.c_str());
}

void BM_SignContainer(benchmark::State& state) {
  if (!ready(state)) return;
  std::string d = workDir() + "/sign", in = d + "/data.bin", out = d + "/data.qvt";
  setenv("QUORVANT_PIN", "4711", 1);
  for (auto _ : state) {
    std::vector<Side> sides = ourSides({"sign", "--format", "", in, out}, {0}, "rm -f " + quoted(out));
    sides.push_back({"openssl", {"openssl", "cms", "-sign", "-binary", "-nodetach", "-md", "sha256", "-outform", "DER",
                                 "-in", in, "-signer", d + "/signer.pem", "-inkey", d + "/signer.key", "-out",
                                 d + "/data.openssl.p7m"}});
    if (!alternate(state, sides)) return;
    state.SetIterationTime(median(sides.front().seconds));
    report(state, sides, "openssl", fileMegabytes(in));
  }
  for (const std::string& made : {out, d + "/data.openssl.p7m"}) std::remove(made.c_str());
}

void BM_ExportContainer(benchmark::State& state) {
  if (!ready(state)) return;
  std::string d = workDir() + "/sign", in = d + "/export.qvt", out = d + "/export.out";
  setenv("QUORVANT_PIN", "4711", 1);
  if (!exists(in) && runMeasured({hostAfter(), "sign", "--format", "", d + "/data.bin", in}).exitCode != 0) {
    state.SkipWithError("no container");
    return;
  }
  for (auto _ : state) {
    // An installation from before the container export refuses containers:
    // ours alone.
    std::vector<Side> sides = ourSides({"export", in, out}, {0}, "rm -rf " + quoted(out));
    sides.resize(1);
    if (!alternate(state, sides)) return;
    state.SetIterationTime(median(sides.front().seconds));
    report(state, sides, "", fileMegabytes(in));
  }
  std::remove(out.c_str());
}

void BM_ExportP7m(benchmark::State& state) {
  if (!ready(state)) return;
  std::string d = workDir() + "/sign", in = d + "/big.p7m", out = d + "/big.out";
  for (auto _ : state) {
    std::vector<Side> sides = ourSides({"export", in, out}, {0}, "rm -rf " + quoted(out));
    sides.push_back({"openssl", {"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-CAfile", d + "/ca.pem",
                                 "-in", in, "-out", d + "/big.openssl.out"}});
    if (!alternate(state, sides)) return;
    state.SetIterationTime(median(sides.front().seconds));
    report(state, sides, "openssl", fileMegabytes(in));
  }
  for (const std::string& made : {out, d + "/big.openssl.out"}) std::remove(made.c_str());
}

}  // namespace

BENCHMARK(BM_ManySigners)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_SignedPdf)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_SignPdf)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_SignContainer)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_ExportContainer)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_ExportP7m)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_MAIN();
