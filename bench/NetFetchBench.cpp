// A 50 MB file from the loopback lighttpd: the blocking client and the
// message-pumping socket against curl.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/MfcSocket.h"
#include "net/USocket.h"

extern char** environ;

namespace {

constexpr int kMegabytes = 50;
constexpr size_t kFileSize = size_t{kMegabytes} << 20;

int gOriginPort = 0;
pid_t gPeers = -1;
int gPeersInput = -1;

std::string repositoryRoot() {
  std::string file = __FILE__;
  return file.substr(0, file.rfind("/bench/"));
}

bool startPeers() {
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string script = repositoryRoot() + "/tests/fixtures/net_peers.py";
  std::string mb = std::to_string(kMegabytes);
  std::vector<char*> argv = {const_cast<char*>("python3"), script.data(), const_cast<char*>("--big-mb"), mb.data(),
                             const_cast<char*>("--only"), const_cast<char*>("origin"), nullptr};
  int spawned = posix_spawnp(&gPeers, "python3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  gPeersInput = in[1];
  if (spawned != 0) return false;
  std::string line;
  char buffer[4096];
  while (line.find('\n') == std::string::npos) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 120000) <= 0) break;
    ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<size_t>(n));
  }
  ::close(out[0]);
  size_t at = line.find("\"origin\": ");
  if (line.rfind("READY ", 0) != 0 || at == std::string::npos) return false;
  gOriginPort = std::atoi(line.c_str() + at + 10);
  return gOriginPort > 0;
}

void stopPeers() {
  if (gPeersInput >= 0) ::close(gPeersInput);
  if (gPeers > 0) ::waitpid(gPeers, nullptr, 0);
}

std::string request() { return "GET /bench.bin HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n"; }

void BM_USocketFetch(benchmark::State& state) {
  std::string text = request();
  ByteVec out(text.begin(), text.end());
  for (auto _ : state) {
    USocket socket;
    socket.Create();
    ByteVec reply;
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
  std::vector<char*> argv = {const_cast<char*>("curl"), const_cast<char*>("-so"), const_cast<char*>("/dev/null"),
                             url.data(), nullptr};
  for (auto _ : state) {
    pid_t pid = -1;
    int status = 0;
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
    stopPeers();
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  stopPeers();
  return 0;
}
