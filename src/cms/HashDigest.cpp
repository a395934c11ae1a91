/*
 * Turns algorithm OID texts into hash algorithm numbers and runs the matching Crypto++ hash over a
 * range of bytes. One table serves both HashDigest::init and hashAlgorithmOf, so a text means the
 * same algorithm to a hash run and to a comparison. The number then selects a hash object, and
 * computeDigest does the work for HashDigest and HashCalculator alike. HashCalculator gathers its
 * input first and hashes it in one go in finish.
 */
#include "cms/HashDigest.h"

#include "core/ProgressInfo.h"

// Has to stand before md2.h and md5.h: without it they do not declare the namespace CryptoPP::Weak
// that makeHash uses.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/md2.h>
#include <cryptopp/md5.h>
#include <cryptopp/ripemd.h>
#include <cryptopp/sha.h>

#include <algorithm>
#include <memory>

#include "cms/SecureBytes.h"
#include "core/Trace.h"

namespace {

struct HashOid {
  // OID arcs separated by single spaces, compared as whole text, so a dotted form finds no entry.
  const char* oid;
  HashAlgorithm algorithm;
  const char* traceName;  // traced before the call, or null
};

// First match wins. The SHA-2 RSA signature OIDs close the table.
const HashOid kHashOids[] = {
    {"1 2 840 113549 1 1 5", kHashSHA1, "initSHA1"},
    {"1 3 36 3 3 1 2", kHashRIPEMD160, "initRIPEMD160"},
    {"1 3 36 3 2 1", kHashRIPEMD160, "initRIPEMD160"},
    {"1 2 840 113549 1 1 4", kHashMD5, "initMD5"},
    {"1 2 840 113549 2 5", kHashMD5, "initMD5"},
    {"1 2 840 113549 1 1 2", kHashMD2, "initMD2"},
    {"1 2 840 113549 2 2", kHashMD2, "initMD2"},
    {"1 3 14 3 2 26", kHashSHA1, "initSHA1"},
    {"1 3 14 3 2 29", kHashSHA1, nullptr},
    {"2 16 840 1 101 3 4 2 4", kHashSHA224, nullptr},
    {"2 16 840 1 101 3 4 2 1", kHashSHA256, nullptr},
    {"2 16 840 1 101 3 4 2 2", kHashSHA384, nullptr},
    {"2 16 840 1 101 3 4 2 3", kHashSHA512, nullptr},
    {"1 2 840 113549 1 1 14", kHashSHA224, nullptr},
    {"1 2 840 113549 1 1 11", kHashSHA256, nullptr},
    {"1 2 840 113549 1 1 12", kHashSHA384, nullptr},
    {"1 2 840 113549 1 1 13", kHashSHA512, nullptr},
};

// Null for a number outside 0 to 7; initRange and HashCalculator::finish test for that before they
// use the object.
std::unique_ptr<CryptoPP::HashTransformation> makeHash(HashAlgorithm algorithm) {
  switch (algorithm) {
    case kHashSHA1: return std::make_unique<CryptoPP::SHA1>();
    case kHashSHA224: return std::make_unique<CryptoPP::SHA224>();
    case kHashSHA256: return std::make_unique<CryptoPP::SHA256>();
    case kHashSHA384: return std::make_unique<CryptoPP::SHA384>();
    case kHashSHA512: return std::make_unique<CryptoPP::SHA512>();
    case kHashMD5: return std::make_unique<CryptoPP::Weak::MD5>();
    case kHashMD2: return std::make_unique<CryptoPP::Weak::MD2>();
    case kHashRIPEMD160: return std::make_unique<CryptoPP::RIPEMD160>();
    default: return nullptr;
  }
}

// The digest is built in a buffer of DigestSize bytes (20 for SHA-1, 64 for SHA-512) and copied
// afterwards, so out keeps its old content until the hash is complete.
void computeDigest(CryptoPP::HashTransformation& hash, const uchar* data, size_t size, ByteVec& out) {
  // In pieces, so that a long hash reports its progress.
  constexpr size_t kPiece = 4u << 20;
  ProgressScope::inPieces(size, kPiece, [&](size_t at, size_t n) { hash.Update(data + at, n); });
  ByteVec buffer(hash.DigestSize());
  hash.TruncatedFinal(buffer.data(), buffer.size());
  out.resize(buffer.size());
  std::copy(buffer.begin(), buffer.end(), out.begin());
}

// The one-algorithm functions of MD2, MD5 and SHA-2, with their trace lines.
void digestTraced(const char* scope, HashAlgorithm algorithm, const char* finishText, const ByteVec& data, ByteVec& out) {
  TRACE_SCOPE(scope);
  TRACE("make Hash...");
  // No null test here: the callers below pass constants that makeHash knows.
  auto hash = makeHash(algorithm);
  computeDigest(*hash, data.data(), data.size(), out);
  TRACE("make Hash... finish DigestBytes=%i", static_cast<int>(out.size()));
  TRACE("%s", finishText);
}

}  // namespace

size_t hashDigestLength(HashAlgorithm algorithm) noexcept {
  // Indexed by the algorithm number, so the order must follow the enum: 2 (SHA-256) gives 32, 5
  // (MD5) gives 16.
  static const size_t lengths[] = {20, 28, 32, 48, 64, 16, 16, 20};
  return algorithm >= 0 && algorithm <= 7 ? lengths[algorithm] : 0;
}

size_t hashBlockLength(HashAlgorithm algorithm) noexcept {
  // Same index order: SHA-384 and SHA-512 (3 and 4) work on 128-byte blocks, SHA-1, SHA-224 and
  // SHA-256 (0 to 2) on 64.
  static const size_t lengths[] = {64, 64, 64, 128, 128, 64, 64, 64};
  return algorithm >= 0 && algorithm <= 7 ? lengths[algorithm] : 0;
}

bool HashDigest::init(const std::string& oid, const ByteVec& data) {
  TRACE_SCOPE("HashDigest::init");
  TRACE("Algo=%s", oid.c_str());
  // "1 2 840 113549 1 1 11", an RSA signature OID, reaches kHashSHA256 and so initSHA256, which
  // leaves 32 bytes in digest_.
  for (const HashOid& entry : kHashOids) {
    if (oid != entry.oid) continue;
    if (entry.traceName != nullptr) TRACE("%s", entry.traceName);
    return initAlgorithm(entry.algorithm, data);
  }
  return false;
}

bool HashDigest::initAlgorithm(HashAlgorithm algorithm, const ByteVec& data) {
  switch (algorithm) {
    case kHashSHA1: initSHA1(data); return true;
    case kHashSHA224: initSHA224(data); return true;
    case kHashSHA256: initSHA256(data); return true;
    case kHashSHA384: initSHA384(data); return true;
    case kHashSHA512: initSHA512(data); return true;
    case kHashMD5: initMD5(data); return true;
    case kHashMD2: initMD2(data); return true;
    case kHashRIPEMD160: initRIPEMD160(data); return true;
    default: return false;
  }
}

bool HashDigest::initRange(HashAlgorithm algorithm, const uchar* data, size_t size) {
  // A number that makeHash does not know returns before computeDigest, so digest_ keeps its
  // previous bytes.
  auto hash = makeHash(algorithm);
  if (!hash) return false;
  computeDigest(*hash, data, size, digest_);
  return true;
}

void HashDigest::initSHA1(const ByteVec& data) {
  CryptoPP::SHA1 hash;
  computeDigest(hash, data.data(), data.size(), digest_);
}

void HashDigest::initRIPEMD160(const ByteVec& data) {
  CryptoPP::RIPEMD160 hash;
  computeDigest(hash, data.data(), data.size(), digest_);
}

void HashDigest::initMD5(const ByteVec& data) { digestTraced("HashDigest::initMD5", kHashMD5, "initMD5 finish.", data, digest_); }
void HashDigest::initMD2(const ByteVec& data) { digestTraced("HashDigest::initMD2", kHashMD2, "initMD2 finish.", data, digest_); }
void HashDigest::initSHA224(const ByteVec& data) { digestTraced("HashDigest::initSHA224", kHashSHA224, "initSHA224 finish.", data, digest_); }
void HashDigest::initSHA256(const ByteVec& data) { digestTraced("HashDigest::initSHA256", kHashSHA256, "initSHA256 finish.", data, digest_); }
void HashDigest::initSHA384(const ByteVec& data) { digestTraced("HashDigest::initSHA384", kHashSHA384, "initSHA384 finish.", data, digest_); }
void HashDigest::initSHA512(const ByteVec& data) { digestTraced("HashDigest::initSHA512", kHashSHA512, "initSHA512 finish.", data, digest_); }

HashAlgorithm hashAlgorithmOf(const std::string& oid) {
  for (const HashOid& entry : kHashOids)
    if (oid == entry.oid) return entry.algorithm;
  return -1;
}

bool getHashAlgorithm(const std::string& oid, HashAlgorithm& out) {
  HashAlgorithm algorithm = hashAlgorithmOf(oid);
  // The -1 for an unknown text is replaced here, so a caller that must notice such a text needs
  // hashAlgorithmOf instead.
  out = algorithm < 0 ? kHashSHA1 : algorithm;
  return true;
}

HashCalculator::~HashCalculator() {
  // Covers an object dropped before finish, whose input is still held.
  wipeBytes(input);
  wipeBytes(digest);
}

void HashCalculator::update(const uchar* bytes, size_t length) {
  // With length 0 the pointer is not touched, so it may be null.
  if (length > 0) input.insert(input.end(), bytes, bytes + length);
}

void HashCalculator::finish() {
  auto hash = makeHash(algorithm);
  if (hash) {
    computeDigest(*hash, input.data(), input.size(), digest);
  } else {
    wipeBytes(digest);
  }
  // Emptied on both paths, so a second finish without an update in between hashes empty input.
  wipeBytes(input);
}
