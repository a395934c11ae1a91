// Opening and verifying an enveloping 100 MB SignedData (SHA-256) through
// QvtReadIO and QvtData::verify with the signer path judged, against
// `openssl cms -verify -binary -inform DER -CAfile root.pem` on the same
// file in the same run. Each run is a child process, so its peak RSS is
// its own (counter peak_rss_MB, and rss_per_file against the file size).
// The file comes from QVT_BENCH_DIR (f.p7m, root.pem, install/) or is made
// once in a temporary directory with openssl.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "BenchChild.h"
#include "certstore/StoreConnection.h"
#include "certstore/X509Manager.h"
#include "container/QvtReadIO.h"
#include "messages/MsgTextData.h"

namespace {

const std::string& benchDir() {
  static const std::string dir = makeSignedBenchDir("QVT_BENCH_DIR", "qvtbench", false);
  return dir;
}

bool verifyOurs(const std::string& dir) {
  initMsgMaps(3005);
  connectCertStore();
  X509Manager::getInstance()->addIssuerCertificateFolder(dir + "/install");
  QvtReadIO reader(nullptr, nullptr);
  reader.setFileName(dir + "/f.p7m");
  if (!reader.read() || reader.items.count() != 1) return false;
  QvtData* item = reader.items.getData(0);
  return item->getCertItemCount() == 1 && item->verify() && item->getCertItem(0)->isValidSignature();
}

void report(benchmark::State& state, long peak, const std::string& dir) {
  struct stat st {};
  stat((dir + "/f.p7m").c_str(), &st);
  state.counters["peak_rss_MB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
  state.counters["rss_per_file"] = st.st_size > 0 ? static_cast<double>(peak) / static_cast<double>(st.st_size) : 0;
}

void BM_QvtReadVerify(benchmark::State& state) {
  const std::string& dir = benchDir();
  if (dir.empty()) {
    state.SkipWithError("no benchmark file");
    return;
  }
  long peak = 0;
  for (auto _ : state)
    if (!inChild([&] { return verifyOurs(dir); }, peak)) state.SkipWithError("verification failed");
  report(state, peak, dir);
}

void BM_OpensslCmsVerify(benchmark::State& state) {
  const std::string& dir = benchDir();
  if (dir.empty()) {
    state.SkipWithError("no benchmark file");
    return;
  }
  std::string file = dir + "/f.p7m", ca = dir + "/root.pem";
  long peak = 0;
  for (auto _ : state) {
    bool ok = inChild(
        [&] {
          execlp("openssl", "openssl", "cms", "-verify", "-binary", "-inform", "DER", "-CAfile", ca.c_str(), "-in",
                 file.c_str(), "-out", "/dev/null", static_cast<char*>(nullptr));
          return false;
        },
        peak);
    if (!ok) state.SkipWithError("openssl failed");
  }
  report(state, peak, dir);
}

}  // namespace

BENCHMARK(BM_QvtReadVerify)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OpensslCmsVerify)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_MAIN();
