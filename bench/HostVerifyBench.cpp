// The command-line host against openssl in the same run, each run a child
// process (its own peak RSS in peak_rss_MB):
// - `quorvant verify` on an enveloping 100 MB SignedData (SHA-256) against
//   `openssl cms -verify -binary -inform DER -CAfile root.pem`;
// - 1,000 small signed files in one `quorvant verify` call against a shell
//   loop of `openssl cms -verify`, one process per file;
// - one small signed file per process: `quorvant verify FILE` against
//   `openssl cms -verify` on the same file (start-up cost of each).
// The host is the installed one named by QUORVANT_HOST (default
// build/run/prefix/bin/quorvant below the working directory, as ./run.sh
// installs it); the benchmark root goes into its issuer folder. The files
// are made once with openssl in a temporary directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchChild.h"

namespace {

constexpr int kSmallFiles = 1000;

std::string hostPath() {
  const char* given = std::getenv("QUORVANT_HOST");
  std::string path = given != nullptr ? given : "build/run/prefix/bin/quorvant";
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

int shell(const std::string& command) { return std::system(command.c_str()); }

struct Files {
  std::string dir;
  std::string host;
  std::vector<std::string> small;
};

// The signed files and the host with the benchmark root among its issuers.
const Files& files() {
  static Files f = [] {
    Files made;
    made.host = hostPath();
    if (made.host.empty()) return made;
    std::string d = "/tmp/hostbench." + std::to_string(getpid());
    mkdir(d.c_str(), 0700);
    std::string app = made.host.substr(0, made.host.rfind('/'));
    std::string script =
        "set -e; cd '" + d +
        "'; openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -days 10 -subj /CN=HostBenchRoot "
        "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign,digitalSignature "
        ">/dev/null 2>&1; mkdir -p '" + app + "/certificates/issuer_certificates'; openssl x509 -in root.pem -outform DER "
        "-out '" + app + "/certificates/issuer_certificates/hostbench_root.cer'; head -c 104857600 /dev/urandom > "
        "data.bin; openssl cms -sign -binary -nodetach -md sha256 -outform DER -in data.bin -signer root.pem -inkey "
        "root.key -out big.p7m; rm data.bin; mkdir small; i=0; while [ $i -lt " + std::to_string(kSmallFiles) +
        " ]; do printf 'small file %d\\n' $i > small/t$i.txt; openssl cms -sign -binary -nodetach -md sha256 -outform "
        "DER -in small/t$i.txt -signer root.pem -inkey root.key -out small/t$i.p7m; rm small/t$i.txt; i=$((i+1)); done";
    if (shell(script) != 0) return made;
    made.dir = d;
    for (int i = 0; i < kSmallFiles; ++i) made.small.push_back(d + "/small/t" + std::to_string(i) + ".p7m");
    return made;
  }();
  return f;
}

// Runs the argument vector in a child; false unless it exits with 0.
bool runArgs(const std::vector<std::string>& args, long& peak) {
  return inChild(
      [&] {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        execvp(argv[0], argv.data());
        return false;
      },
      peak);
}

bool ready(benchmark::State& state) {
  if (files().dir.empty()) {
    state.SkipWithError("no host (QUORVANT_HOST) or the files could not be made");
    return false;
  }
  return true;
}

void BM_QuorvantVerifyBig(benchmark::State& state) {
  if (!ready(state)) return;
  long peak = 0;
  for (auto _ : state)
    if (!runArgs({files().host, "verify", files().dir + "/big.p7m"}, peak)) state.SkipWithError("not valid");
  state.counters["peak_rss_MB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
}

void BM_OpensslVerifyBig(benchmark::State& state) {
  if (!ready(state)) return;
  long peak = 0;
  for (auto _ : state)
    if (!runArgs({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-CAfile", files().dir + "/root.pem", "-in",
                  files().dir + "/big.p7m", "-out", "/dev/null"},
                 peak))
      state.SkipWithError("openssl failed");
  state.counters["peak_rss_MB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
}

void BM_QuorvantVerifyThousandSmall(benchmark::State& state) {
  if (!ready(state)) return;
  std::vector<std::string> args{files().host, "verify"};
  args.insert(args.end(), files().small.begin(), files().small.end());
  long peak = 0;
  for (auto _ : state)
    if (!runArgs(args, peak)) state.SkipWithError("not all valid");
  state.counters["peak_rss_MB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
}

void BM_OpensslVerifyThousandSmallLoop(benchmark::State& state) {
  if (!ready(state)) return;
  std::string loop = "for f in '" + files().dir + "'/small/*.p7m; do openssl cms -verify -binary -inform DER -CAfile '" +
                     files().dir + "/root.pem' -in \"$f\" -out /dev/null || exit 1; done";
  long peak = 0;
  for (auto _ : state)
    if (!runArgs({"/bin/sh", "-c", loop}, peak)) state.SkipWithError("openssl failed");
  state.counters["peak_rss_MB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
}

void BM_QuorvantVerifyOneSmallFile(benchmark::State& state) {
  if (!ready(state)) return;
  long peak = 0;
  for (auto _ : state)
    if (!runArgs({files().host, "verify", files().small.front()}, peak)) state.SkipWithError("not valid");
  state.counters["peak_rss_MB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
}

void BM_OpensslVerifyOneSmallFile(benchmark::State& state) {
  if (!ready(state)) return;
  long peak = 0;
  for (auto _ : state)
    if (!runArgs({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-CAfile", files().dir + "/root.pem", "-in",
                  files().small.front(), "-out", "/dev/null"},
                 peak))
      state.SkipWithError("openssl failed");
  state.counters["peak_rss_MB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
}

}  // namespace

BENCHMARK(BM_QuorvantVerifyOneSmallFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);
BENCHMARK(BM_OpensslVerifyOneSmallFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);
BENCHMARK(BM_QuorvantVerifyBig)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OpensslVerifyBig)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_QuorvantVerifyThousandSmall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_OpensslVerifyThousandSmallLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_MAIN();
