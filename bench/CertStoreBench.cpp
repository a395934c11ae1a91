// Certificate store and CRL store against the openssl command line:
// - building and judging the path of a leaf with 1,000 and 10,000 unrelated
//   certificates in the cache, against `openssl verify -untrusted cache.pem
//   -CAfile root.pem leaf.pem` on the same set (both sides read every
//   certificate of the set once per run);
// - the path judgement alone with the certificates already cached;
// - serial look-ups in CRLs of 1,000 and 100,000 entries (time per look-up);
// - storing a 20 MB CRL (parse, signature check, store) against
//   `openssl crl -inform DER -noout`, in the benchmark process and as whole
//   processes side by side (time and peak memory of each, and the ratios;
//   `--once-crl=FILE` is the one intake a child process runs), and parsing
//   alone; the same CRL with its entries shuffled, against the sorted one;
// - look-ups of 100 and 1,000 signers by issuer and serial.
// Fixtures: tests/fixtures/make_certstore_bench_fixtures.sh, run once into
// $QV_BENCH_DIR (default /tmp/qv-certstore-bench).
//   bench_CertStoreBench [benchmark options]
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "BenchProcess.h"
#include "certstore/CertStatusProof.h"
#include "certstore/X509CRLManager.h"
#include "certstore/X509Manager.h"
#include "core/Base64.h"

namespace {

std::string fixtureDir() {
  const char* env = std::getenv("QV_BENCH_DIR");
  std::string dir = env != nullptr ? env : "/tmp/qv-certstore-bench";
  struct stat st;
  if (stat((dir + "/big-unsorted.crl").c_str(), &st) != 0) {
    // The repository from this file's own path.
    std::string source = __FILE__;
    std::string repo = source.substr(0, source.rfind("/bench/"));
    std::string command = "bash '" + repo + "/tests/fixtures/make_certstore_bench_fixtures.sh' '" + dir + "'";
    if (std::system(command.c_str()) != 0) std::abort();
  }
  return dir;
}

ByteVec readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return ByteVec(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const ByteVec& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string pem(const ByteVec& der) {
  ByteVec in = der;
  ByteVec text;
  Base64::encodeBASE64In(in, &text);
  std::string body;
  for (uchar c : text)
    if (c != '\n' && c != '\r') body += static_cast<char>(c);
  std::string out = "-----BEGIN CERTIFICATE-----\n";
  for (size_t i = 0; i < body.size(); i += 64) out += body.substr(i, 64) + "\n";
  return out + "-----END CERTIFICATE-----\n";
}

// n certificates unrelated to the leaf: the other leaf with its common name
// "Other Leaf" rewritten to a unique text of the same length (signatures
// are not checked for certificates that are no candidate issuer).
std::vector<ByteVec> unrelated(int n) {
  ByteVec base = readBytes(fixtureDir() + "/leaf2.der");
  const std::string name = "Other Leaf";
  auto at = std::search(base.begin(), base.end(), name.begin(), name.end());
  std::vector<ByteVec> out;
  for (int i = 0; i < n; ++i) {
    ByteVec copy = base;
    char text[16];
    std::snprintf(text, sizeof text, "Unrel%05d", i);
    std::copy(text, text + 10, copy.begin() + (at - base.begin()));
    out.push_back(std::move(copy));
  }
  return out;
}

// Runs a program of fixed arguments (aborting when it fails); its wall time and peak memory.
ProcessFigures runChecked(const std::vector<std::string>& args) {
  ProcessFigures figures = runMeasured(args);
  if (!figures.ok) std::abort();
  return figures;
}

double runCommand(const std::vector<std::string>& args) { return runChecked(args).seconds; }

struct PathSet {
  int n = 0;
  std::vector<ByteVec> cache;
  ByteVec root, inter, leaf;
  std::string cachePem, rootPem, leafPem;
};

const PathSet& pathSet(int n) {
  static std::vector<std::unique_ptr<PathSet>> sets;
  for (const auto& set : sets)
    if (set->n == n) return *set;
  auto set = std::make_unique<PathSet>();
  std::string dir = fixtureDir();
  set->n = n;
  set->cache = unrelated(n);
  set->root = readBytes(dir + "/root.der");
  set->inter = readBytes(dir + "/inter.der");
  set->leaf = readBytes(dir + "/leaf.der");
  std::string text;
  for (const ByteVec& der : set->cache) text += pem(der);
  text += pem(set->inter);
  set->cachePem = dir + "/cache" + std::to_string(n) + ".pem";
  set->rootPem = dir + "/root.pem";
  set->leafPem = dir + "/leaf.pem";
  writeBytes(set->cachePem, ByteVec(text.begin(), text.end()));
  sets.push_back(std::move(set));
  return *sets.back();
}

bool judgeLeaf(const PathSet& set) {
  X509Manager::releaseInstance();
  X509Manager* store = X509Manager::getInstance();
  X509Certificate root;
  root.init(set.root, false);
  RefPtr<CertEntry> anchor;
  store->getOrCreateEntry(anchor, root, false, false);
  for (const ByteVec& der : set.cache) store->addCertBytes(der);
  store->addCertBytes(set.inter);
  X509Certificate leaf;
  leaf.init(set.leaf, false);
  RefPtr<CertEntry> entry;
  store->getOrCreateEntry(entry, leaf, true, true);
  CertStatusProof proof{TimeItem()};
  proof.certStatusProof(entry);
  return entry->getVerifyStatus().isPathValid();
}

void BM_StoreIntakeAndJudge(benchmark::State& state) {
  const PathSet& set = pathSet(static_cast<int>(state.range(0)));
  for (auto _ : state)
    if (!judgeLeaf(set)) state.SkipWithError("path not valid");
}
BENCHMARK(BM_StoreIntakeAndJudge)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_OpensslVerify(benchmark::State& state) {
  const PathSet& set = pathSet(static_cast<int>(state.range(0)));
  for (auto _ : state)
    state.SetIterationTime(runCommand({"openssl", "verify", "-untrusted", set.cachePem, "-CAfile", set.rootPem, set.leafPem}));
}
BENCHMARK(BM_OpensslVerify)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_JudgeWithCachedSet(benchmark::State& state) {
  const PathSet& set = pathSet(static_cast<int>(state.range(0)));
  judgeLeaf(set);
  X509Certificate leaf;
  leaf.init(set.leaf, false);
  RefPtr<CertEntry> entry;
  X509Manager::getInstance()->getOrCreateEntry(entry, leaf, true, true);
  for (auto _ : state) {
    entry->setCertPath({});  // search the parents again
    CertStatusProof proof{TimeItem()};
    proof.certStatusProof(entry);
    if (!entry->getVerifyStatus().isPathValid()) state.SkipWithError("path not valid");
  }
}
BENCHMARK(BM_JudgeWithCachedSet)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A tbsCertList-only CRL (no signature: look-ups do not check it) with n
// entries of random 16-byte serials.
struct CrlSet {
  X509Crl crl;
  std::vector<ByteVec> serials;
};

ByteVec derLength(size_t n) {
  if (n < 0x80) return {static_cast<uchar>(n)};
  ByteVec out;
  for (size_t v = n; v != 0; v >>= 8) out.insert(out.begin(), static_cast<uchar>(v));
  out.insert(out.begin(), static_cast<uchar>(0x80 | out.size()));
  return out;
}

ByteVec tlv(uchar tag, const ByteVec& body) {
  ByteVec out{tag};
  ByteVec length = derLength(body.size());
  out.insert(out.end(), length.begin(), length.end());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

const CrlSet& crlSet(int n) {
  static std::vector<std::pair<int, std::unique_ptr<CrlSet>>> sets;
  for (const auto& set : sets)
    if (set.first == n) return *set.second;
  auto set = std::make_unique<CrlSet>();
  std::mt19937_64 random(42);
  ByteVec list;
  ByteVec date = tlv(0x17, ByteVec{'2', '0', '0', '1', '0', '1', '0', '0', '0', '0', '0', '0', 'Z'});
  for (int i = 0; i < n; ++i) {
    ByteVec serial(16);
    for (uchar& b : serial) b = static_cast<uchar>(random());
    serial[0] = (serial[0] & 0x7F) | 0x40;
    ByteVec entry = tlv(0x02, serial);
    entry.insert(entry.end(), date.begin(), date.end());
    ByteVec seq = tlv(0x30, entry);
    list.insert(list.end(), seq.begin(), seq.end());
    set->serials.push_back(tlv(0x02, serial));
  }
  ByteVec inter = readBytes(fixtureDir() + "/inter.der");
  X509Certificate ca;
  ca.init(inter, false);
  ByteVec issuer;
  ca.getSubjectObject()->getData(issuer);
  ByteVec algorithm{0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B, 0x05, 0x00};
  ByteVec tbs{0x02, 0x01, 0x01};
  tbs.insert(tbs.end(), algorithm.begin(), algorithm.end());
  tbs.insert(tbs.end(), issuer.begin(), issuer.end());
  tbs.insert(tbs.end(), date.begin(), date.end());
  ByteVec entries = tlv(0x30, list);
  tbs.insert(tbs.end(), entries.begin(), entries.end());
  ByteVec body = tlv(0x30, tbs);
  body.insert(body.end(), algorithm.begin(), algorithm.end());
  ByteVec bits = tlv(0x03, ByteVec{0x00, 0x00});
  body.insert(body.end(), bits.begin(), bits.end());
  if (!set->crl.load(tlv(0x30, body)) || set->crl.entryCount() != static_cast<size_t>(n)) std::abort();
  sets.emplace_back(n, std::move(set));
  return *sets.back().second;
}

void BM_CrlLookup(benchmark::State& state) {
  const CrlSet& set = crlSet(static_cast<int>(state.range(0)));
  std::vector<ASN1Object> probes;
  std::mt19937 random(1);
  for (int i = 0; i < 256; ++i) {
    ASN1Object probe;
    ByteVec serial = set.serials[random() % set.serials.size()];
    if (i % 2 == 1) serial.back() ^= 0x5A;  // mostly absent
    probe.parse(serial);
    probes.push_back(probe);
  }
  size_t i = 0;
  int64_t found = 0;
  CrlEntry entry;
  for (auto _ : state) {
    found += set.crl.getRevokedEntry(probes[i++ & 255], entry) ? 1 : 0;
    benchmark::DoNotOptimize(found);
  }
  state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_CrlLookup)->Arg(1000)->Arg(100000);

void BM_StoreLargeCrl(benchmark::State& state) {
  std::string dir = fixtureDir();
  ByteVec bytes = readBytes(dir + "/big.crl");
  X509Certificate root, inter;
  root.init(readBytes(dir + "/root.der"), false);
  inter.init(readBytes(dir + "/inter.der"), false);
  RefPtr<CertEntry> anchor;
  X509Manager::getInstance()->getOrCreateEntry(anchor, root, false, false);
  X509Manager::getInstance()->addCertToCache(inter);
  for (auto _ : state) {
    X509Crl crl;
    if (!crl.load(bytes)) state.SkipWithError("not parsed");
    if (!X509CRLManager::getInstance()->addCrl(std::move(crl), dir, "big.crl")) state.SkipWithError("not stored");
    X509CRLManager::getInstance()->clearForTests();
  }
  state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}
BENCHMARK(BM_StoreLargeCrl)->Unit(benchmark::kMillisecond)->Iterations(3);

// Parsing and indexing the large CRL alone. Arg 0: as openssl writes it (by
// serial); 1: the same entries shuffled.
void BM_CrlLoad(benchmark::State& state) {
  ByteVec bytes = readBytes(fixtureDir() + (state.range(0) == 0 ? "/big.crl" : "/big-unsorted.crl"));
  for (auto _ : state) {
    X509Crl crl;
    if (!crl.load(bytes)) state.SkipWithError("not parsed");
    benchmark::DoNotOptimize(crl.entryCount());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_CrlLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_OpensslCrl(benchmark::State& state) {
  std::string path = fixtureDir() + "/big.crl";
  for (auto _ : state) state.SetIterationTime(runCommand({"openssl", "crl", "-inform", "DER", "-noout", "-in", path}));
}
BENCHMARK(BM_OpensslCrl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- many signers ----------------------------------------------------------------------------

// n certificates of one issuer, the other leaf with the last two octets of
// its serial rewritten to a unique value.
std::vector<ByteVec> signerSet(int n) {
  ByteVec base = readBytes(fixtureDir() + "/leaf2.der");
  X509Certificate cert;
  cert.init(base, false);
  ByteVec serial;
  cert.getTBSChild(cert.serialNumberIndex).getData(serial);
  if (serial.size() < 4) std::abort();
  size_t at = static_cast<size_t>(std::search(base.begin(), base.end(), serial.begin(), serial.end()) - base.begin());
  std::vector<ByteVec> out;
  for (int i = 0; i < n; ++i) {
    ByteVec copy = base;
    copy[at + serial.size() - 2] = static_cast<uchar>(i >> 8);
    copy[at + serial.size() - 1] = static_cast<uchar>(i);
    out.push_back(std::move(copy));
  }
  return out;
}

ASN1Object issuerAndSerialOf(const X509Certificate& cert) {
  ByteVec body, serial;
  cert.getTBSChild(cert.issuerIndex).getData(body);
  cert.getTBSChild(cert.serialNumberIndex).getData(serial);
  body.insert(body.end(), serial.begin(), serial.end());
  ASN1Object node;
  if (!node.parse(tlv(0x30, body))) std::abort();
  return node;
}

// A message of n signers: each signer's certificate looked up by issuer and
// serial in a store that holds the n certificates (time for all n).
void BM_IssuerAndSerialLookUps(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  X509Manager::releaseInstance();
  X509Manager* store = X509Manager::getInstance();
  std::vector<ASN1Object> queries;
  for (const ByteVec& der : signerSet(n)) {
    X509Certificate cert;
    if (!cert.init(der, false)) std::abort();
    store->addCertToCache(cert);
    queries.push_back(issuerAndSerialOf(cert));
  }
  std::vector<SharedCertificate> found;
  for (auto _ : state) {
    for (const ASN1Object& query : queries)
      if (!store->getCertsForIssuerAndSerial(query, {}, found) || found.size() != 1)
        state.SkipWithError("signer not found once");
  }
  state.counters["signers"] = n;
}
BENCHMARK(BM_IssuerAndSerialLookUps)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// ---- whole-process figures of one CRL intake ------------------------------------------------

// The file read into a buffer of its own size.
ByteVec readWhole(const std::string& path) {
  ByteVec bytes;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return bytes;
  bytes.resize(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in) bytes.clear();
  return bytes;
}

// `--once-crl=FILE`: stores the CRL of the bench PKI's CA and asks for two
// serials (the first entry's and the leaf's), as one process.
int onceCrl(const std::string& path) {
  std::string dir = fixtureDir();
  X509Certificate root, inter, leaf;
  root.init(readWhole(dir + "/root.der"), false);
  inter.init(readWhole(dir + "/inter.der"), false);
  leaf.init(readWhole(dir + "/leaf.der"), false);
  RefPtr<CertEntry> anchor;
  X509Manager::getInstance()->getOrCreateEntry(anchor, root, false, false);
  X509Manager::getInstance()->addCertToCache(inter);
  X509Crl crl;
  if (!crl.load(readWhole(path))) return 1;
  CrlEntry first = crl.entryAt(0);
  if (!X509CRLManager::getInstance()->addCrl(std::move(crl), dir, "big.crl")) return 2;
  bool fromIssuer = false;
  std::shared_ptr<const X509Crl> stored = X509CRLManager::getInstance()->getCrlForCert(leaf, "", fromIssuer);
  CrlEntry found;
  if (!stored || !stored->getRevokedEntry(first.serialNumber.node(), found)) return 3;
  RevocationStatus status = X509CRLManager::getInstance()->revocationStatus(leaf, "20300101000000Z");
  return status.state == RevocationState::kNotRevoked ? 0 : 4;
}

std::string selfPath() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) std::abort();
  return std::string(path, static_cast<size_t>(n));
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Storing the large CRL and two look-ups in a process of their own, beside
// `openssl crl -inform DER -noout` on the same file, alternating; the
// counters give both sides (median times, largest peaks) and the ratios
// (ours / openssl).
// Arg 0: the CRL as openssl writes it (by serial); 1: the same entries shuffled.
void BM_CrlIntakeProcessVsOpenssl(benchmark::State& state) {
  std::string path = fixtureDir() + (state.range(0) == 0 ? "/big.crl" : "/big-unsorted.crl");
  std::string self = selfPath();
  std::vector<double> ours, theirs;
  double oursMegabytes = 0, theirMegabytes = 0;
  for (auto _ : state) {
    ProcessFigures a = runChecked({self, "--once-crl=" + path});
    ProcessFigures b = runChecked({"openssl", "crl", "-inform", "DER", "-noout", "-in", path});
    state.SetIterationTime(a.seconds);
    ours.push_back(a.seconds);
    theirs.push_back(b.seconds);
    oursMegabytes = std::max(oursMegabytes, a.megabytes);
    theirMegabytes = std::max(theirMegabytes, b.megabytes);
  }
  if (ours.empty()) return;
  state.counters["ours_ms"] = 1000 * median(ours);
  state.counters["openssl_ms"] = 1000 * median(theirs);
  state.counters["time_ratio"] = median(ours) / median(theirs);
  state.counters["ours_MB"] = oursMegabytes;
  state.counters["openssl_MB"] = theirMegabytes;
  state.counters["memory_ratio"] = oursMegabytes / theirMegabytes;
  state.counters["file_MB"] = static_cast<double>(readWhole(path).size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_CrlIntakeProcessVsOpenssl)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The intake of the shuffled CRL against the sorted one, as processes run
// alternately (median times and their ratio, shuffled / sorted).
void BM_CrlIntakeShuffledVsSorted(benchmark::State& state) {
  std::string self = selfPath();
  std::vector<double> sorted, shuffled;
  for (auto _ : state) {
    ProcessFigures a = runChecked({self, "--once-crl=" + fixtureDir() + "/big.crl"});
    ProcessFigures b = runChecked({self, "--once-crl=" + fixtureDir() + "/big-unsorted.crl"});
    state.SetIterationTime(b.seconds);
    sorted.push_back(a.seconds);
    shuffled.push_back(b.seconds);
  }
  if (sorted.empty()) return;
  state.counters["sorted_ms"] = 1000 * median(sorted);
  state.counters["shuffled_ms"] = 1000 * median(shuffled);
  state.counters["ratio"] = median(shuffled) / median(sorted);
}
BENCHMARK(BM_CrlIntakeShuffledVsSorted)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--once-crl=", 0) == 0) return onceCrl(arg.substr(11));
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
