// A 50 MB file from the loopback lighttpd: the blocking client and the
// message-pumping socket against curl.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchPeers.h"
#include "net/MfcSocket.h"
#include "net/USocket.h"

namespace {

// Downloads the same file over loopback with two socket classes and a curl process. main() must
// run startPeers() before the benchmarks, because it fills gOriginPort, which all three read. Each
// iteration makes a new connection or a new process, so that setup is part of the time.
constexpr int kMegabytes = 50;
// 50 << 20 is 52,428,800 bytes: the least a reply may hold, and the amount credited per iteration.
constexpr size_t kFileSize = size_t{kMegabytes} << 20;

int gOriginPort = 0;
BenchPeers gPeers;

bool startPeers() {
  std::string line;
  // The size requested from the server comes from the same constant as kFileSize, so the two
  // change together.
  if (!gPeers.start("net_peers.py", {"--big-mb", std::to_string(kMegabytes), "--only", "origin"}, 120000, line))
    return false;
  size_t at = line.find("\"origin\": ");
  if (line.rfind("READY ", 0) != 0 || at == std::string::npos) return false;
  // The 10 skips the characters of "origin": with its quotes, colon and space. atoi then stops at
  // the first non-digit and gives 0 if there is no number, which the test below rejects.
  gOriginPort = std::atoi(line.c_str() + at + 10);
  return gOriginPort > 0;
}

void stopPeers() { gPeers.stop(); }

std::string request() { return "GET /bench.bin HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n"; }

void BM_USocketFetch(benchmark::State& state) {
  std::string text = request();
  ByteVec out(text.begin(), text.end());
  for (auto _ : state) {
    USocket socket;
    socket.Create();
    ByteVec reply;
    // A minimum, not an exact size, leaves room for the response headers ahead of the body.
    if (!socket.Connect("127.0.0.1", gOriginPort) || !socket.Send(out) || !socket.Receive(reply) ||
        reply.size() < kFileSize) {
      state.SkipWithError("fetch failed");
      break;
    }
    socket.Close();
    benchmark::DoNotOptimize(reply.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_MfcSocketFetch(benchmark::State& state) {
  std::string text = request();
  ByteVec out(text.begin(), text.end());
  for (auto _ : state) {
    MfcSocket socket;
    socket.setPumpMessages(true);
    socket.setTimeouts(5000, 1000, 5000);
    ByteVec reply;
    if (!socket.connect(UniString("127.0.0.1"), gOriginPort) || !socket.send(out) || !socket.receive(reply) ||
        reply.size() < kFileSize) {
      state.SkipWithError("fetch failed");
      break;
    }
    socket.close();
    benchmark::DoNotOptimize(reply.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_CurlFetch(benchmark::State& state) {
  std::string url = "http://127.0.0.1:" + std::to_string(gOriginPort) + "/bench.bin";
  // posix_spawnp needs the closing null pointer, and url must outlive argv, which points into its
  // buffer.
  std::vector<char*> argv = {const_cast<char*>("curl"), const_cast<char*>("-so"), const_cast<char*>("/dev/null"),
                             url.data(), nullptr};
  for (auto _ : state) {
    pid_t pid = -1;
    int status = 0;
    // The order matters: pid is valid only after a successful spawn, and the exit code only after
    // WIFEXITED.
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0 || ::waitpid(pid, &status, 0) < 0 ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("curl failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

BENCHMARK(BM_CurlFetch)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_USocketFetch)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MfcSocketFetch)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  if (!startPeers()) {
    std::fprintf(stderr, "network peers did not start\n");
    // Needed here too, since startPeers() can fail after the helper is up, for example when its
    // line lacks the port.
    stopPeers();
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  stopPeers();
  return 0;
}
