// Revocation services on loopback peers (tests/fixtures/revocation_peers.py,
// and the lighttpd of tests/fixtures/net_peers.py serving its CRLs):
// - a 30 MB CRL over HTTP against curl, and its download and parse as a whole
//   process (peak memory against the CRL's size, beside `curl -so /dev/null`
//   and `openssl crl -noout`; `--once-http=URL` is the one download a child
//   process runs);
// - the same CRL over LDAP against ldapsearch;
// - OCSP checks against an openssl ocsp responder;
// - the peak of a download whose peer sends without end after a DER header
//   announcing 1 GiB (a server of this program), against the size cap.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "BenchPeers.h"
#include "BenchProcess.h"
#include "asn1/Time.h"
#include "certstore/StoreConnection.h"
#include "net/GetCrl.h"
#include "net/LDAPInterface.h"
#include "net/OCSPIfc.h"
#include "net/PumpingSocketFactory.h"

namespace {

constexpr int kMegabytes = 30;

std::string gInfo;
BenchPeers gPeers;
// The lighttpd of net_peers.py; the CRLs are linked into its web root.
std::string gOriginInfo;
BenchPeers gOrigin;

int portIn(const std::string& info, const std::string& name) {
  std::string key = "\"" + name + "\": ";
  size_t at = info.find(key);
  return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + key.size());
}

std::string textIn(const std::string& info, const std::string& name) {
  std::string key = "\"" + name + "\": \"";
  size_t at = info.find(key);
  if (at == std::string::npos) return std::string();
  at += key.size();
  return info.substr(at, info.find('"', at) - at);
}

int port(const std::string& name) { return portIn(gInfo, name); }

std::string text(const std::string& name) { return textIn(gInfo, name); }

std::string originUrl(const std::string& file) {
  return "http://127.0.0.1:" + std::to_string(portIn(gOriginInfo, "origin")) + "/" + file;
}

ByteVec readBytes(const std::string& name) {
  std::ifstream in(text("dir") + "/" + name, std::ios::binary);
  return ByteVec(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file as a hard link (or a copy) in the folder.
bool linkInto(const std::string& file, const std::string& folder) {
  std::string name = folder + "/" + file.substr(file.rfind('/') + 1);
  if (::link(file.c_str(), name.c_str()) != 0) {
    std::ifstream in(file, std::ios::binary);
    std::ofstream out(name, std::ios::binary);
    out << in.rdbuf();
    if (!out) return false;
  }
  return ::chmod(name.c_str(), 0644) == 0;
}

bool startPeers() {
  if (!gPeers.start("revocation_peers.py", {"--big-crl-mb", std::to_string(kMegabytes), "--only", "ocsp,ldap"}, 300000,
                    gInfo))
    return false;
  if (gInfo.rfind("READY ", 0) != 0 || gInfo.find("\"missing\": []") == std::string::npos) return false;
  if (!gOrigin.start("net_peers.py", {"--only", "origin"}, 120000, gOriginInfo)) return false;
  if (gOriginInfo.rfind("READY ", 0) != 0 || portIn(gOriginInfo, "origin") == 0) return false;
  std::string www = textIn(gOriginInfo, "www");
  return linkInto(text("dir") + "/big.crl", www) && linkInto(text("dir") + "/ca.crl", www);
}

void stopPeers() {
  gOrigin.stop();
  gPeers.stop();
}

bool runQuiet(const std::vector<std::string>& args) { return runMeasured(args).ok; }

void BM_CrlHttpReceive(benchmark::State& state) {
  std::string request = "GET /big.crl HTTP/1.1\r\nHost:127.0.0.1\r\n\r\n";
  size_t size = 0;
  for (auto _ : state) {
    auto socket = makePumpingSocket(0, UniString(""), 0, UniString(""), SecureString(), 5000, 1000, 5000);
    CrlBody body;
    if (!socket->connect(UniString("127.0.0.1"), portIn(gOriginInfo, "origin")) ||
        !socket->send(reinterpret_cast<const uchar*>(request.data()), static_cast<int>(request.size())) ||
        !receive(socket.get(), body)) {
      state.SkipWithError("fetch failed");
      break;
    }
    size = body.size;
    benchmark::DoNotOptimize(body.bytes.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_CrlHttpGetCRLByHttp(benchmark::State& state) {
  ProxyData direct;
  std::string address = originUrl("big.crl");
  for (auto _ : state) {
    X509Crl crl;
    if (!WinCRLs::getCRLByHttp(direct, crl, address)) {
      state.SkipWithError("no CRL");
      break;
    }
    benchmark::DoNotOptimize(crl.entryCount());
  }
}

void BM_CrlHttpCurl(benchmark::State& state) {
  std::string url = originUrl("big.crl");
  for (auto _ : state)
    if (!runQuiet({"curl", "-so", "/dev/null", url})) {
      state.SkipWithError("curl failed");
      break;
    }
}

std::string selfPath() {
  char path[4096];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// `--once-http=URL`: the CRL downloaded and parsed by the library's own
// path, as one process.
int onceHttp(const std::string& url) {
  connectCertStore();
  ProxyData direct;
  X509Crl crl;
  return WinCRLs::getCRLByHttp(direct, crl, url) && crl.entryCount() > 0 ? 0 : 1;
}

// Download and parse of the 30 MB CRL in a process of its own, beside
// `curl -so /dev/null` of the same URL, alternating; `openssl crl -inform
// DER -noout` of the same file runs three times after the pairs (its 280 MB,
// freed just before a run, made the next process that takes fresh memory
// pay for it: ours ran at twice its time right after openssl). The counters
// give the wall and CPU medians of ours and curl and their ratios, the
// peaks, their ratio to the CRL's size and the peak of the same
// process on the small CRL (its start-up and code). With QV_CRL_BENCH_BEFORE
// naming an earlier build of this program, its download runs in each round
// too.
void BM_CrlHttpProcessPeak(benchmark::State& state) {
  std::string self = selfPath();
  std::string url = originUrl("big.crl");
  std::string file = text("dir") + "/big.crl";
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    state.SkipWithError("no CRL file");
    return;
  }
  double crlMegabytes = static_cast<double>(st.st_size) / (1024.0 * 1024.0);
  ProcessFigures small = runMeasured({self, "--once-http=" + originUrl("ca.crl")});
  ProcessFigures ours, curl, openssl;
  std::vector<double> oursTimes, curlTimes, beforeTimes;
  std::vector<double> oursCpu, curlCpu, beforeCpu;
  // An earlier build of this program, to compare with in the same run.
  const char* before = std::getenv("QV_CRL_BENCH_BEFORE");
  int runs = 0;
  for (auto _ : state) {
    // The earlier build, if any, and ours take turns at the first and the
    // last place of a round, curl between them: each follows curl as often.
    bool withBefore = before != nullptr && *before != '\0';
    bool oursFirst = !withBefore || runs % 2 == 0;
    ProcessFigures a, older;
    if (oursFirst) a = runMeasured({self, "--once-http=" + url});
    else older = runMeasured({before, "--once-http=" + url});
    ProcessFigures b = runMeasured({"curl", "-so", "/dev/null", url});
    if (!oursFirst) a = runMeasured({self, "--once-http=" + url});
    else if (withBefore) older = runMeasured({before, "--once-http=" + url});
    if (withBefore) {
      if (!older.ok) {
        state.SkipWithError("the earlier build failed");
        return;
      }
      beforeTimes.push_back(older.seconds);
      beforeCpu.push_back(older.cpuSeconds);
    }
    if (!small.ok || !a.ok || !b.ok) {
      state.SkipWithError("a run failed");
      return;
    }
    state.SetIterationTime(a.seconds);
    ours.seconds += a.seconds;
    curl.seconds += b.seconds;
    oursTimes.push_back(a.seconds);
    curlTimes.push_back(b.seconds);
    oursCpu.push_back(a.cpuSeconds);
    curlCpu.push_back(b.cpuSeconds);
    ours.megabytes = std::max(ours.megabytes, a.megabytes);
    curl.megabytes = std::max(curl.megabytes, b.megabytes);
    ++runs;
  }
  if (runs == 0) return;
  // Medians beside the means: on a shared machine a run now and then takes
  // several times its time.
  auto median = [](std::vector<double> times) {
    std::sort(times.begin(), times.end());
    size_t n = times.size();
    return n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
  };
  state.counters["ours_median_ms"] = 1000 * median(oursTimes);
  state.counters["curl_median_ms"] = 1000 * median(curlTimes);
  state.counters["median_ratio"] = median(oursTimes) / median(curlTimes);
  state.counters["mean_ratio"] = ours.seconds / curl.seconds;
  // CPU time (user + system): on a machine whose cores are busy, the wall
  // time follows it rather than what runs beside the reads.
  state.counters["ours_cpu_median_ms"] = 1000 * median(oursCpu);
  state.counters["curl_cpu_median_ms"] = 1000 * median(curlCpu);
  state.counters["cpu_median_ratio"] = median(oursCpu) / median(curlCpu);
  if (!beforeTimes.empty()) {
    state.counters["before_median_ms"] = 1000 * median(beforeTimes);
    state.counters["before_median_ratio"] = median(beforeTimes) / median(curlTimes);
    double beforeSeconds = 0;
    for (double t : beforeTimes) beforeSeconds += t;
    state.counters["before_mean_ratio"] = beforeSeconds / curl.seconds;
    state.counters["before_cpu_median_ms"] = 1000 * median(beforeCpu);
    state.counters["before_cpu_median_ratio"] = median(beforeCpu) / median(curlCpu);
  }
  for (int i = 0; i < std::min(runs, 3); ++i) {
    ProcessFigures c = runMeasured({"openssl", "crl", "-inform", "DER", "-noout", "-in", file});
    if (!c.ok) {
      state.SkipWithError("openssl failed");
      return;
    }
    openssl.seconds += c.seconds;
    openssl.megabytes = std::max(openssl.megabytes, c.megabytes);
  }
  state.counters["crl_MB"] = crlMegabytes;
  state.counters["ours_MB"] = ours.megabytes;
  state.counters["peak_ratio"] = ours.megabytes / crlMegabytes;
  state.counters["small_crl_MB"] = small.megabytes;
  state.counters["curl_MB"] = curl.megabytes;
  state.counters["openssl_crl_MB"] = openssl.megabytes;
  state.counters["ours_ms"] = 1000 * ours.seconds / runs;
  state.counters["curl_ms"] = 1000 * curl.seconds / runs;
  state.counters["openssl_crl_ms"] = 1000 * openssl.seconds / std::min(runs, 3);
}

// A server on a free port of 127.0.0.1: each connection's request is
// answered by an HTTP reply without length, a DER header announcing 1 GiB
// and zeros until the client goes (at most the 1 GiB).
class EndlessCrlServer {
 public:
  EndlessCrlServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~EndlessCrlServer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    if (thread_.joinable()) thread_.join();
  }
  int port() const { return port_; }

 private:
  void serve() {
    static const char kHead[] = "HTTP/1.0 200 OK\r\nContent-Type: application/pkix-crl\r\n\r\n\x30\x84\x40\x00\x00\x00";
    std::vector<char> zeros(1 << 20);
    for (;;) {
      int connection = ::accept(listener_, nullptr, nullptr);
      if (connection < 0) return;
      char request[4096];
      (void)::recv(connection, request, sizeof request, 0);
      bool open = ::send(connection, kHead, sizeof kHead - 1, MSG_NOSIGNAL) > 0;
      for (int i = 0; open && i < 1024; ++i) open = ::send(connection, zeros.data(), zeros.size(), MSG_NOSIGNAL) > 0;
      ::close(connection);
    }
  }
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// The download of an endless body in a process of its own: it ends at the
// size cap ("the reply is too large"); its peak against the cap, and the peak
// of the same process on the small CRL (its start-up and code).
void BM_CrlEndlessBodyPeak(benchmark::State& state) {
  EndlessCrlServer server;
  if (server.port() == 0) {
    state.SkipWithError("no server");
    return;
  }
  std::string self = selfPath();
  std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/endless.crl";
  ProcessFigures small = runMeasured({self, "--once-http=" + originUrl("ca.crl")});
  double peak = 0, seconds = 0;
  int runs = 0;
  for (auto _ : state) {
    ProcessFigures run = runMeasured({self, "--once-http=" + url});
    // The download fails (exit 1) at the cap; any other end is no measurement.
    if (!small.ok || run.exitCode != 1) {
      state.SkipWithError("a run did not end at the cap");
      return;
    }
    state.SetIterationTime(run.seconds);
    peak = std::max(peak, run.megabytes);
    seconds += run.seconds;
    ++runs;
  }
  if (runs == 0) return;
  double capMegabytes = static_cast<double>(WinCRLs::kMaxCrlSize) / (1024.0 * 1024.0);
  state.counters["cap_MB"] = capMegabytes;
  state.counters["ours_MB"] = peak;
  state.counters["small_crl_MB"] = small.megabytes;
  state.counters["peak_ratio"] = peak / capMegabytes;
  state.counters["ours_ms"] = 1000 * seconds / runs;
}

void BM_CrlLdapGetCRLList(benchmark::State& state) {
  LDAPInterface ldap;
  ldap.init("127.0.0.1", port("ldap"), "cn=Big," + text("base"));
  X509Certificate none;
  size_t size = 0;
  for (auto _ : state) {
    ByteVec crl;
    if (ldap.getCRLList(crl, none, ProgressInfo()) != LDAP_OK || crl.empty()) {
      state.SkipWithError("no CRL");
      break;
    }
    size = crl.size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_CrlLdapsearch(benchmark::State& state) {
  std::string uri = "ldap://127.0.0.1:" + std::to_string(port("ldap"));
  std::string dir = text("dir");
  for (auto _ : state)
    if (!runQuiet({"ldapsearch", "-x", "-t", "-T", dir, "-H", uri, "-b", "cn=Big," + text("base"), "-s", "base",
                   "(certificateRevocationList=*)"})) {
      state.SkipWithError("ldapsearch failed");
      break;
    }
}

void BM_OcspCheck(benchmark::State& state) {
  X509Certificate good, ca;
  good.init(readBytes("good.der"), false);
  ca.init(readBytes("ca.der"), false);
  int64_t now = Time().utcSeconds();
  for (auto _ : state) {
    OCSPIfc ifc;
    int protocol = 1;
    ifc.init(UniString("127.0.0.1"), UniString(""), port("ocsp"), UniString(""), protocol, -1, UniString(""), 0,
             UniString(""), SecureString(), true, false);
    OCSPRequest request(good, ca);
    OCSPResponse response;
    if (!ifc.sendRequest(request) || !ifc.getResponse(response) ||
        response.judge(good, ca, {}, now) != OcspJudgement::Verified) {
      state.SkipWithError("check failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_CrlHttpReceive)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_CrlHttpGetCRLByHttp)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CrlHttpCurl)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_CrlHttpProcessPeak)->Unit(benchmark::kMillisecond)->Iterations(21)->UseManualTime();
BENCHMARK(BM_CrlEndlessBodyPeak)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_CrlLdapGetCRLList)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_CrlLdapsearch)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_OcspCheck)->Unit(benchmark::kMicrosecond)->Iterations(1000)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--once-http=", 0) == 0) return onceHttp(arg.substr(12));
  }
  benchmark::Initialize(&argc, argv);
  connectCertStore();
  if (!startPeers()) {
    std::fprintf(stderr, "revocation peers did not start: %s\n", gInfo.c_str());
    stopPeers();
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  stopPeers();
  return 0;
}
