#pragma once
// Message digests by algorithm OID text or by name, on the Crypto++ hashes.
#include <cstdint>
#include <string>

#include "core/ByteBuffer.h"

// Numbers of the hash algorithms.
using HashAlgorithm = int32_t;
enum : HashAlgorithm {
  kHashSHA1 = 0,
  kHashSHA224 = 1,
  kHashSHA256 = 2,
  kHashSHA384 = 3,
  kHashSHA512 = 4,
  kHashMD5 = 5,
  kHashMD2 = 6,
  kHashRIPEMD160 = 7,
};

// Digest and block length (bytes) of an algorithm number; 0 outside 0 to 7.
size_t hashDigestLength(HashAlgorithm algorithm) noexcept;
size_t hashBlockLength(HashAlgorithm algorithm) noexcept;

class HashDigest {
 public:
  HashDigest() : digest_(20, 0) {}

  // Hashes data with the algorithm the OID text names (digest OIDs and RSA
  // signature OIDs); false, digest unchanged, for any other text.
  bool init(const std::string& oid, const ByteVec& data);

  void initSHA1(const ByteVec& data);
  void initRIPEMD160(const ByteVec& data);
  void initMD5(const ByteVec& data);
  void initMD2(const ByteVec& data);
  void initSHA224(const ByteVec& data);
  void initSHA256(const ByteVec& data);
  void initSHA384(const ByteVec& data);
  void initSHA512(const ByteVec& data);
  // By number; false for a number outside 0 to 7.
  bool initAlgorithm(HashAlgorithm algorithm, const ByteVec& data);
  // By number over bytes in place; false for a number outside 0 to 7.
  bool initRange(HashAlgorithm algorithm, const uchar* data, size_t size);

  const ByteVec& bytes() const noexcept { return digest_; }
  ByteVec& bytes() noexcept { return digest_; }

 private:
  ByteVec digest_;
};

// The algorithm number of an OID text; true always, 0 (SHA-1) when the text
// is unknown.
bool getHashAlgorithm(const std::string& oid, HashAlgorithm& out);
// The algorithm an OID text names, or -1 when it names none (the strict
// form the signature check compares with).
HashAlgorithm hashAlgorithmOf(const std::string& oid);

// Collects input and hashes it with the chosen algorithm on finish.
class HashCalculator {
 public:
  HashCalculator() = default;
  HashCalculator(const HashCalculator&) = delete;
  HashCalculator& operator=(const HashCalculator&) = delete;
  ~HashCalculator();

  void update(const uchar* bytes, size_t length);
  void update(const ByteVec& bytes) { update(bytes.data(), bytes.size()); }
  // Hashes the input into the digest buffer and wipes the input; an
  // algorithm outside 0 to 7 leaves the digest buffer empty.
  void finish();

  HashAlgorithm algorithm = kHashSHA1;
  ByteVec input;
  ByteVec digest;
};
