// Certificates per second: X509Certificate::init against OpenSSL's d2i_X509
// followed by X509_check_purpose (which decodes every extension), on the
// system CA certificates and on 10,000 generated certificates, in the same
// program. The generated set is one openssl-made template with every common
// extension whose serial number and common name are rewritten in place
// (signatures are not checked by either side).
//   bench_X509ParseBench [benchmark options]
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/Base64.h"
#include "x509/X509Certificate.h"

// The three OpenSSL calls of the comparison; its headers name types that
// clash with the ASN.1 layer's type names.
extern "C" {
// Opaque here: the code only passes pointers to it, so the incomplete type is enough. The three
// prototypes must match OpenSSL's own, because C linkage carries no parameter types and the linker
// would accept a mismatch.
struct x509_st;
x509_st* d2i_X509(x509_st** out, const unsigned char** in, long length);
int X509_check_purpose(x509_st* x, int id, int ca);
void X509_free(x509_st* x);
}

namespace {

// Both sets are filled by main before anything is timed and only read afterwards, so the two
// parsers see the same octets in the same order.
std::vector<ByteVec> gSystem;
std::vector<ByteVec> gGenerated;

// A file that cannot be opened gives an empty vector; pemToDer then finds no markers and
// loadSystem skips the entry.
ByteVec readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return ByteVec(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first PEM block of a file as DER.
ByteVec pemToDer(const ByteVec& text) {
  std::string s(text.begin(), text.end());
  size_t begin = s.find("-----BEGIN CERTIFICATE-----");
  size_t end = s.find("-----END CERTIFICATE-----");
  if (begin == std::string::npos || end == std::string::npos) return {};
  // The BEGIN marker is 27 characters long, so the body starts right behind it and still holds the
  // line breaks when it goes to the decoder, which works in place.
  begin += 27;
  ByteVec body(s.begin() + static_cast<long>(begin), s.begin() + static_cast<long>(end));
  Base64::decodeBASE64(body);
  return body;
}

// Goes exactly one directory level below the root. Skipping names with a leading dot also drops
// "." and "..", and a plain file directly under the root is passed over because opendir fails on
// it. Without the root directory gSystem stays empty.
void loadSystem() {
  const char* root = "/usr/share/ca-certificates";
  DIR* top = opendir(root);
  if (top == nullptr) return;
  while (dirent* sub = readdir(top)) {
    if (sub->d_name[0] == '.') continue;
    std::string dir = std::string(root) + "/" + sub->d_name;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) continue;
    while (dirent* entry = readdir(d)) {
      if (entry->d_name[0] == '.') continue;
      ByteVec der = pemToDer(readFile(dir + "/" + entry->d_name));
      if (!der.empty()) gSystem.push_back(std::move(der));
    }
    closedir(d);
  }
  closedir(top);
}

// One certificate with the common extensions, made by the openssl command.
ByteVec makeTemplate() {
  // mkdtemp writes the chosen name over the six X characters, so this has to be a writable array
  // and not a pointer to a literal.
  char dir[] = "/tmp/x509benchXXXXXX";
  if (mkdtemp(dir) == nullptr) return {};
  std::string d = dir;
  {
    // The inner block closes the stream, and so flushes the file, before the openssl command reads
    // it.
    std::ofstream cnf(d + "/ext.cnf");
    cnf << "[req]\ndistinguished_name=dn\nprompt=no\n[dn]\nC=DE\nO=Bench GmbH\nCN=Bench User 00000\n"
           "[ext]\nbasicConstraints=critical,CA:FALSE\n"
           "keyUsage=critical,digitalSignature,nonRepudiation,keyEncipherment\n"
           "extendedKeyUsage=clientAuth,emailProtection\nsubjectKeyIdentifier=hash\n"
           "authorityKeyIdentifier=keyid:always\nsubjectAltName=email:user@bench.example,DNS:bench.example\n"
           "crlDistributionPoints=URI:http://crl.bench.example/ca.crl\n"
           "authorityInfoAccess=OCSP;URI:http://ocsp.bench.example/\ncertificatePolicies=1.3.6.1.4.1.99999.1\n";
  }
  // The fixed serial gives generate a known octet pattern to search for. With -x509 the
  // certificate is self-signed, so the common name stands in it twice, as issuer and as subject.
  std::string command = "cd '" + d + "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout k.pem -config ext.cnf "
                        "-extensions ext -set_serial 0x11000000 -days 365 -outform DER -out t.der >/dev/null 2>&1";
  ByteVec der;
  // A failing command leaves der empty, which makes generate return without adding anything; the
  // directory is removed in both cases.
  if (std::system(command.c_str()) == 0) der = readFile(d + "/t.der");
  std::string cleanup = "rm -rf '" + d + "'";
  (void)std::system(cleanup.c_str());
  return der;
}

// Each replacement is as long as what it overwrites, so no DER length in the certificate changes
// and the template needs no re-encoding.
void generate(int count) {
  ByteVec tmpl = makeTemplate();
  if (tmpl.empty()) return;
  // Positions of the serial (02 04 11 00 00 00) and of the CN digits.
  ByteVec serial{0x02, 0x04, 0x11, 0x00, 0x00, 0x00};
  auto at = std::search(tmpl.begin(), tmpl.end(), serial.begin(), serial.end());
  std::string cn = "Bench User 00000";
  std::vector<size_t> cnAt;
  // Adding on the left side avoids the wrap-around that tmpl.size() - cn.size() would have for a
  // short template. The name has 16 characters, so a match at i puts its five digits at i + 11.
  for (size_t i = 0; i + cn.size() <= tmpl.size(); ++i)
    if (std::equal(cn.begin(), cn.end(), tmpl.begin() + static_cast<long>(i))) cnAt.push_back(i + cn.size() - 5);
  // The 2 skips the tag and length octets of the INTEGER, leaving the first of its four value
  // octets.
  size_t serialAt = static_cast<size_t>(at - tmpl.begin()) + 2;
  for (int i = 0; i < count; ++i) {
    ByteVec der = tmpl;
    uint32_t value = 0x11000000u + static_cast<uint32_t>(i);
    // Most significant octet first: i = 300 gives 0x1100012C, written as 11 00 01 2C. The leading
    // 11 keeps the number positive, so DER needs no extra zero octet.
    for (int k = 0; k < 4; ++k) der[serialAt + k] = static_cast<uchar>(value >> (24 - 8 * k));
    char digits[6];
    // The remainder keeps the text at five digits, which with the terminator fills the buffer
    // exactly; i = 300 gives "00300".
    std::snprintf(digits, sizeof digits, "%05d", i % 100000);
    for (size_t pos : cnAt)
      for (int k = 0; k < 5; ++k) der[pos + k] = static_cast<uchar>(digits[k]);
    gGenerated.push_back(std::move(der));
  }
}

bool parseOurs(const ByteVec& der) {
  X509Certificate cert;
  return cert.init(der, false) && cert.valid;
}

// d2i_X509 moves the pointer it is given past what it read, hence the local p. The certificate it
// allocates belongs to this function and is freed within the measured time, as the destructor is
// in parseOurs.
bool parseOpenssl(const ByteVec& der) {
  const unsigned char* p = der.data();
  x509_st* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  if (x == nullptr) return false;
  // The purpose -1 asks for no particular purpose; the call is made for the extension decoding.
  // Its result is dropped, so only a failed d2i_X509 counts as a failure.
  X509_check_purpose(x, -1, 0);
  X509_free(x);
  return true;
}

// One iteration parses the whole set, so 3 iterations over 10,000 certificates report 30,000
// items. The failures counter adds up over the iterations too: one bad certificate in 50
// iterations shows as 50.
template <bool (*Parse)(const ByteVec&)>
void runSet(benchmark::State& state, const std::vector<ByteVec>& set) {
  int64_t failures = 0;
  for (auto _ : state)
    for (const ByteVec& der : set) failures += Parse(der) ? 0 : 1;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(set.size()));
  state.counters["failures"] = static_cast<double>(failures);
}

void BM_SystemOurs(benchmark::State& s) { runSet<parseOurs>(s, gSystem); }
void BM_SystemOpenssl(benchmark::State& s) { runSet<parseOpenssl>(s, gSystem); }
void BM_GeneratedOurs(benchmark::State& s) { runSet<parseOurs>(s, gGenerated); }
void BM_GeneratedOpenssl(benchmark::State& s) { runSet<parseOpenssl>(s, gGenerated); }

// A parsed certificate handed to another holder: copied and moved.
void BM_CopyCertificate(benchmark::State& state) {
  X509Certificate cert;
  cert.init(gGenerated.front(), false);
  for (auto _ : state) {
    X509Certificate copy(cert);
    benchmark::DoNotOptimize(copy.valid);
  }
}
void BM_MoveCertificate(benchmark::State& state) {
  X509Certificate cert;
  cert.init(gGenerated.front(), false);
  for (auto _ : state) {
    // The certificate is moved out and back so that the next iteration again starts with a filled
    // one; the time therefore covers a move construction and a move assignment.
    X509Certificate moved(std::move(cert));
    cert = std::move(moved);
    benchmark::DoNotOptimize(cert.valid);
  }
}

// The set benchmarks report milliseconds because an iteration is a full pass; copy and move handle
// one certificate and keep the default nanoseconds.
BENCHMARK(BM_SystemOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SystemOpenssl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeneratedOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeneratedOpenssl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyCertificate);
BENCHMARK(BM_MoveCertificate);

// One timed pass of each side per set, as certificates per second.
void summary(const char* label, const std::vector<ByteVec>& set) {
  // The clock is read only between passes, so at least one pass completes and the last may run
  // beyond the second. Dividing by the time really taken corrects for that: 4 rounds of 10,000 in
  // 1.25 s give 32,000 per second.
  auto rate = [&](bool (*parse)(const ByteVec&)) {
    auto start = std::chrono::steady_clock::now();
    int rounds = 0;
    do {
      for (const ByteVec& der : set) parse(der);
      ++rounds;
    } while (std::chrono::steady_clock::now() - start < std::chrono::seconds(1));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return static_cast<double>(set.size()) * rounds / seconds;
  };
  double ours = rate(parseOurs);
  double openssl = rate(parseOpenssl);
  std::printf("%-10s %6zu certs  X509Certificate::init %9.0f/s  d2i_X509+X509_check_purpose %9.0f/s  ours/openssl %.2f\n",
              label, set.size(), ours, openssl, ours / openssl);
}

}  // namespace

// The sets must be loaded before the summaries and the registered benchmarks use them. The
// summaries run before the options are read, so a benchmark filter does not suppress them.
int main(int argc, char** argv) {
  loadSystem();
  generate(10000);
  summary("system", gSystem);
  summary("generated", gGenerated);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
