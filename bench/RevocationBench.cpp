// Revocation services on loopback peers (tests/fixtures/revocation_peers.py):
// a 30 MB CRL over HTTP against curl and over LDAP against ldapsearch, and
// OCSP checks against an openssl ocsp responder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BenchPeers.h"
#include "asn1/Time.h"
#include "certstore/StoreConnection.h"
#include "net/GetCrl.h"
#include "net/LDAPInterface.h"
#include "net/OCSPIfc.h"
#include "net/PumpingSocketFactory.h"

extern char** environ;

namespace {

constexpr int kMegabytes = 30;

std::string gInfo;
BenchPeers gPeers;

int port(const std::string& name) {
  std::string key = "\"" + name + "\": ";
  size_t at = gInfo.find(key);
  return at == std::string::npos ? 0 : std::atoi(gInfo.c_str() + at + key.size());
}

std::string text(const std::string& name) {
  std::string key = "\"" + name + "\": \"";
  size_t at = gInfo.find(key);
  if (at == std::string::npos) return std::string();
  at += key.size();
  return gInfo.substr(at, gInfo.find('"', at) - at);
}

ByteVec readBytes(const std::string& name) {
  std::ifstream in(text("dir") + "/" + name, std::ios::binary);
  return ByteVec(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool startPeers() {
  if (!gPeers.start("revocation_peers.py", {"--big-crl-mb", std::to_string(kMegabytes), "--only", "ocsp,ldap"}, 300000,
                    gInfo))
    return false;
  return gInfo.rfind("READY ", 0) == 0 && text("missing").empty();
}

void stopPeers() { gPeers.stop(); }

bool runQuiet(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int status = 0;
  bool ok = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0 &&
            ::waitpid(pid, &status, 0) >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  posix_spawn_file_actions_destroy(&actions);
  return ok;
}

void BM_CrlHttpReceive(benchmark::State& state) {
  std::string request = "GET /big.crl HTTP/1.1\r\nHost:127.0.0.1\r\n\r\n";
  size_t size = 0;
  for (auto _ : state) {
    auto socket = makePumpingSocket(0, UniString(""), 0, UniString(""), SecureString(), 5000, 1000, 5000);
    ByteVec body;
    if (!socket->connect(UniString("127.0.0.1"), port("http")) ||
        !socket->send(reinterpret_cast<const uchar*>(request.data()), static_cast<int>(request.size())) ||
        !receive(socket.get(), body)) {
      state.SkipWithError("fetch failed");
      break;
    }
    size = body.size();
    benchmark::DoNotOptimize(body.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_CrlHttpGetCRLByHttp(benchmark::State& state) {
  ProxyData direct;
  std::string address = "http://127.0.0.1:" + std::to_string(port("http")) + "/big.crl";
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
  std::string url = "http://127.0.0.1:" + std::to_string(port("http")) + "/big.crl";
  for (auto _ : state)
    if (!runQuiet({"curl", "-so", "/dev/null", url})) {
      state.SkipWithError("curl failed");
      break;
    }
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
BENCHMARK(BM_CrlLdapGetCRLList)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_CrlLdapsearch)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_OcspCheck)->Unit(benchmark::kMicrosecond)->Iterations(1000)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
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
