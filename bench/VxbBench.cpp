// The signed container with one 100 MB data item: written from the signer
// entries of a SignedData, then read and verified with the signer path
// judged, against `openssl cms -sign` and `-verify` of the same data with
// the same key; and the container's zlib, AES and RC2 steps against
// `zlib-flate` and `openssl enc` on the same bytes (AES also streamed in
// pieces as openssl enc does). Each run is a child process (counters
// peak_rss_MB and rss_per_data against the data size).
// The files come from VXB_BENCH_DIR or are made once with openssl.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchChild.h"
#include "certstore/StoreConnection.h"
#include "certstore/X509Manager.h"
#include "cms/AesPassword.h"
#include "cms/Compress.h"
#include "cms/RecipientEncryption.h"
#include "container/QvtReadIO.h"
#include "container/VXB.h"
#include "container/VXBCreator.h"
#include "core/FileIO.h"
#include "messages/MsgTextData.h"

namespace {

constexpr double kDataBytes = 104857600.0;

const std::string& benchDir() {
  static const std::string dir = makeSignedBenchDir("VXB_BENCH_DIR", "vxbbench", true);
  return dir;
}

void setUp(const std::string& dir) {
  initMsgMaps(3005);
  connectCertStore();
  X509Manager::getInstance()->addIssuerCertificateFolder(dir + "/install");
}

// The container of the SignedData's item, written to f.qvt as it is
// encoded (streamed) or encoded into memory first (as QvtData::createVXB
// hands it out).
bool writeOurs(const std::string& dir, bool streamed) {
  setUp(dir);
  QvtReadIO reader(nullptr, nullptr);
  reader.setFileName(dir + "/f.p7m");
  if (!reader.read() || reader.items.count() != 1) return false;
  VXBCreator creator;
  if (!creator.save(SecureString(), {}, *reader.items.getData(0), true)) return false;
  if (streamed) return creator.writeFile(dir + "/f.qvt");
  ByteVec der;
  return creator.getData(der) && writeFile(der, dir + "/f.qvt");
}

bool readVerifyOurs(const std::string& dir) {
  setUp(dir);
  QvtReadIO reader(nullptr, nullptr);
  reader.setFileName(dir + "/f.qvt");
  if (!reader.read() || reader.items.count() != 1) return false;
  QvtData* item = reader.items.getData(0);
  return item->getCertItemCount() == 1 && item->verify();
}

// The data file with room for a cipher's padding, as the writer holds
// the content it encrypts.
bool readData(ByteVec& data) {
  FILE* f = std::fopen((benchDir() + "/data.bin").c_str(), "rb");
  if (f == nullptr) return false;
  std::fseek(f, 0, SEEK_END);
  long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  data.reserve(static_cast<size_t>(size) + 16);
  data.resize(static_cast<size_t>(size));
  bool ok = std::fread(data.data(), 1, data.size(), f) == data.size();
  std::fclose(f);
  return ok;
}

bool runArgs(std::vector<std::string> args, const std::string& out = std::string()) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (!out.empty()) {
    FILE* f = std::freopen(out.c_str(), "wb", stdout);
    if (f == nullptr) return false;
  }
  execvp(argv[0], argv.data());
  return false;
}

template <class Work>
void measure(benchmark::State& state, Work work) {
  if (benchDir().empty()) {
    state.SkipWithError("no benchmark file");
    return;
  }
  long peak = 0;
  for (auto _ : state)
    if (!inChild(work, peak)) state.SkipWithError("run failed");
  state.counters["peak_rss_MB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
  state.counters["rss_per_data"] = static_cast<double>(peak) / kDataBytes;
}

void BM_VxbWrite(benchmark::State& state) {
  measure(state, [] { return writeOurs(benchDir(), true); });
}
void BM_VxbWriteInMemory(benchmark::State& state) {
  measure(state, [] { return writeOurs(benchDir(), false); });
}
void BM_OpensslCmsSign(benchmark::State& state) {
  const std::string d = benchDir();
  measure(state, [&] {
    return runArgs({"openssl", "cms", "-sign", "-binary", "-nodetach", "-md", "sha256", "-outform", "DER", "-in",
                    d + "/data.bin", "-signer", d + "/root.pem", "-inkey", d + "/root.key", "-out", d + "/o.p7m"});
  });
}
void BM_VxbReadVerify(benchmark::State& state) {
  measure(state, [] { return readVerifyOurs(benchDir()); });
}
void BM_OpensslCmsVerify(benchmark::State& state) {
  const std::string d = benchDir();
  measure(state, [&] {
    return runArgs({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-CAfile", d + "/root.pem", "-in",
                    d + "/o.p7m", "-out", "/dev/null"});
  });
}
void BM_ZlibOurs(benchmark::State& state) {
  measure(state, [] {
    ByteVec data;
    if (!readFile(data, benchDir() + "/data.bin")) return false;
    Compress::encodeZlib(data);
    return !data.empty();
  });
}
void BM_ZlibFlate(benchmark::State& state) {
  const std::string d = benchDir();
  measure(state, [&] {
    if (std::freopen((d + "/data.bin").c_str(), "rb", stdin) == nullptr) return false;
    return runArgs({"zlib-flate", "-compress"}, "/dev/null");
  });
}
void BM_AesOurs(benchmark::State& state) {
  measure(state, [] {
    ByteVec data;
    if (!readData(data)) return false;
    return aesEncrypt(data, ByteVec(16, 0x11));
  });
}
// The same cipher over the file in megabyte pieces to /dev/null, as openssl
// enc reads and writes it (the blocks are those of the whole).
void BM_AesOursStreamed(benchmark::State& state) {
  measure(state, [] {
    FILE* in = std::fopen((benchDir() + "/data.bin").c_str(), "rb");
    FILE* out = std::fopen("/dev/null", "wb");
    bool ok = in != nullptr && out != nullptr;
    ByteVec key(16, 0x11), piece;
    piece.reserve((1 << 20) + 16);
    while (ok) {
      piece.resize(1 << 20);
      piece.resize(std::fread(piece.data(), 1, piece.size(), in));
      if (piece.empty()) break;
      ok = aesEncrypt(piece, key) && std::fwrite(piece.data(), 1, piece.size(), out) == piece.size();
    }
    if (in != nullptr) std::fclose(in);
    if (out != nullptr) std::fclose(out);
    return ok;
  });
}
void BM_OpensslAes(benchmark::State& state) {
  const std::string d = benchDir();
  measure(state, [&] {
    return runArgs({"openssl", "enc", "-aes-128-ecb", "-nopad", "-K", "11111111111111111111111111111111", "-in",
                    d + "/data.bin", "-out", "/dev/null"});
  });
}
void BM_Rc2Ours(benchmark::State& state) {
  measure(state, [] {
    // As the container writer encrypts its content: where it stands.
    ByteVec data, key, iv;
    if (!readData(data)) return false;
    std::vector<ByteVec> keys;
    return SMIMEInterface::genRC2EncryptionInPlace(data, key, iv, {}, keys);
  });
}
void BM_OpensslRc2(benchmark::State& state) {
  const std::string d = benchDir();
  measure(state, [&] {
    return runArgs({"openssl", "enc", "-rc2-40-cbc", "-provider", "legacy", "-provider", "default", "-K",
                    "1122334455", "-iv", "0102030405060708", "-in", d + "/data.bin", "-out", "/dev/null"});
  });
}

}  // namespace

BENCHMARK(BM_OpensslCmsSign)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_VxbWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_VxbWriteInMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_VxbReadVerify)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_OpensslCmsVerify)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ZlibOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ZlibFlate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_AesOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_AesOursStreamed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_OpensslAes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Rc2Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_OpensslRc2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_MAIN();
