// SHA-256 and SHA-1 of 100 MB in memory and RSA-2048 signature checks:
// the wrappers on Crypto++ beside OpenSSL's EVP interface.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <memory>
#include <vector>

#include "cms/HashDigest.h"
#include "cms/RSADigest.h"

namespace {

// Times hashing and RSA signature checking on the same input for two implementations, so that
// their figures can be read side by side. The hash benchmarks share one buffer and the signature
// benchmarks one RsaCase; both are local statics, made on first use and kept until the program
// ends. Their accessors are called before the timed loops, so building the data is not measured. A
// signature that does not verify marks the run with an error.
const ByteVec& bigData() {
  static const ByteVec data = [] {
    ByteVec d(100u << 20);
    // The product is taken before the shift and the low byte is kept: i = 1 gives 2654435761 >> 13
    // = 324027, stored as 187.
    for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uchar>(i * 2654435761u >> 13);
    return d;
  }();
  return data;
}

void BM_HashDigestSHA256(benchmark::State& state) {
  const ByteVec& data = bigData();
  for (auto _ : state) {
    HashDigest d;
    d.initSHA256(data);
    benchmark::DoNotOptimize(d.bytes().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

void BM_HashDigestSHA1(benchmark::State& state) {
  const ByteVec& data = bigData();
  for (auto _ : state) {
    HashDigest d;
    d.initSHA1(data);
    benchmark::DoNotOptimize(d.bytes().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

void opensslDigest(benchmark::State& state, const EVP_MD* md) {
  const ByteVec& data = bigData();
  // EVP_MAX_MD_SIZE has room for either digest, so one buffer serves both callers.
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  for (auto _ : state) {
    EVP_Digest(data.data(), data.size(), out, &length, md, nullptr);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
void BM_OpensslSHA256(benchmark::State& state) { opensslDigest(state, EVP_sha256()); }
void BM_OpensslSHA1(benchmark::State& state) { opensslDigest(state, EVP_sha1()); }

// One RSA-2048 key, a SHA-256 hash and OpenSSL's PKCS #1 v1.5 signature.
struct RsaCase {
  // More signatures than the library keeps exponentiations of, so every
  // verification below raises its signature to the key.
  static constexpr size_t kSignatures = 32;
  EVP_PKEY* key = nullptr;
  std::vector<ByteVec> hashes, signatures;
  ByteVec modulus, exponent;
  RsaCase() {
    key = EVP_RSA_gen(2048);
    for (size_t i = 0; i < kSignatures; ++i) {
      // The hash is not computed from a message: it is 32 equal bytes, the length of a SHA-256
      // value, from 0x5A in the first case to 0x79 in the last. Different hashes give different
      // signatures.
      ByteVec hash(32, static_cast<uchar>(0x5A + i));
      EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
      EVP_PKEY_sign_init(ctx);
      EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
      // Naming the digest makes OpenSSL wrap the hash in the DigestInfo of PKCS #1 before padding;
      // the verifying side must name the same one.
      EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256());
      size_t length = 0;
      // With a null output the call only reports the largest size. The second call sets length to
      // the size written, hence the resize after it.
      EVP_PKEY_sign(ctx, nullptr, &length, hash.data(), hash.size());
      ByteVec signature(length);
      EVP_PKEY_sign(ctx, signature.data(), &length, hash.data(), hash.size());
      signature.resize(length);
      EVP_PKEY_CTX_free(ctx);
      hashes.push_back(hash);
      signatures.push_back(signature);
    }
    BIGNUM *n = nullptr, *e = nullptr;
    EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n);
    EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e);
    // BN_bn2bin writes big-endian bytes without leading zeros, exactly BN_num_bytes of them, so
    // the vectors must have that size first: 256 bytes for a 2048-bit modulus.
    modulus.resize(static_cast<size_t>(BN_num_bytes(n)));
    exponent.resize(static_cast<size_t>(BN_num_bytes(e)));
    BN_bn2bin(n, modulus.data());
    BN_bn2bin(e, exponent.data());
    BN_free(n);
    BN_free(e);
  }
  ~RsaCase() { EVP_PKEY_free(key); }
};

// Handed out by reference: a copy would hold the same key pointer and free it a second time.
RsaCase& rsaCase() {
  static RsaCase c;
  return c;
}

void BM_RSADigestVerify2048(benchmark::State& state) {
  RsaCase& c = rsaCase();
  size_t i = 0;
  for (auto _ : state) {
    size_t k = i++ % RsaCase::kSignatures;
    RSADigest digest;
    digest.computeSigModExp({c.signatures[k], c.modulus, c.exponent, false});
    if (!digest.matches(c.hashes[k], kHashSHA256)) state.SkipWithError("no match");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_OpensslVerify2048(benchmark::State& state) {
  RsaCase& c = rsaCase();
  size_t i = 0;
  for (auto _ : state) {
    size_t k = i++ % RsaCase::kSignatures;
    // Making and freeing the context is part of the measured time, just as RSADigest is built anew
    // in each iteration.
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(c.key, nullptr);
    EVP_PKEY_verify_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256());
    // Only 1 means a valid signature; 0 is a mismatch and a negative value an error, so a test for
    // non-zero would not do.
    if (EVP_PKEY_verify(ctx, c.signatures[k].data(), c.signatures[k].size(), c.hashes[k].data(), c.hashes[k].size()) != 1)
      state.SkipWithError("no match");
    EVP_PKEY_CTX_free(ctx);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

}  // namespace

BENCHMARK(BM_HashDigestSHA256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpensslSHA256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashDigestSHA1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpensslSHA1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RSADigestVerify2048)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpensslVerify2048)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
