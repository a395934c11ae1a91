#pragma once
// RSA on raw big-endian byte strings, on Crypto++ Integer arithmetic; the
// block formats (PKCS #1 v1.5 types 1 and 2) and their checks are ours.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cms/HashDigest.h"
#include "core/ByteBuffer.h"

class ASN1Object;

struct RSASignatureInput {
  ByteVec signature;
  ByteVec modulus;   // big-endian, possibly with a leading zero
  ByteVec exponent;  // big-endian
  // Set by the caller for the one certificate whose signatures need the
  // tolerant separator search.
  bool tolerantPadding = false;
};

class RSADigest {
 public:
  RSADigest() : digest(20, 0) {}

  // Applies the public key to the signature and takes out the signed
  // digest. A block that is not a strict PKCS #1 v1.5 signature block with
  // one DigestInfo gives an empty digest (the tolerant form keeps the old
  // separator search and takes a tail that is no DigestInfo as the digest).
  void computeSigModExp(RSASignatureInput input);

  // True when the recovered digest equals `expected` and, in the strict
  // form, the DigestInfo names the algorithm that computed it.
  bool matches(const ByteVec& expected, HashAlgorithm algorithm) const;

  ByteVec digest;
  ByteVec fullData;
  std::string digestAlgorithm;  // OID text of the DigestInfo, empty without one
  bool tolerant = false;
};

// Largest key the signature check takes, in bytes.
constexpr int32_t kMaxRsaKeyBytes = 2048;

// Above this modulus size the public exponent may have at most
// kMaxRsaExponentBits bits (the bound libcrypto keeps too).
constexpr size_t kMaxSmallRsaModulusBits = 3072;
constexpr size_t kMaxRsaExponentBits = 64;
// The number's bit length (big-endian, leading zeros not counted).
size_t significantBits(const ByteVec& number) noexcept;
// True for a key the signature check refuses before any exponentiation: a
// modulus above kMaxSmallRsaModulusBits with an exponent above
// kMaxRsaExponentBits.
bool rsaExponentTooLarge(const ByteVec& modulus, const ByteVec& exponent) noexcept;

// Length in bytes rounded down to a multiple of 64; 0 below 64.
int32_t rsaKeySize(size_t length) noexcept;
// Brings data to exactly keySize bytes: keeps the last ones or puts zeros in front.
void padToEnd(ByteVec& data, int32_t keySize);
// SEQUENCE { SEQUENCE { OID, ... }, OCTET STRING }.
bool isDigestInfo(ASN1Object& node);

// The DER DigestInfo of a digest; empty for an algorithm outside 0 to 7.
ByteVec encodeDigestInfo(HashAlgorithm algorithm, const ByteVec& digest);
// 00 01 FF.. 00 digestInfo of size bytes; false when fewer than eight FF fit.
bool padSignatureBlock(const ByteVec& digestInfo, int32_t size, ByteVec& out);
// 00 02 nonzero random bytes 00 key of size bytes (a key of size bytes is
// copied as it is); false, out empty, when no such block fits.
bool padBytes(const ByteVec& key, int32_t size, ByteVec& out);

// x^exponent mod modulus for every whole block of in; a remainder is left
// out (callers hand whole blocks).
void rsaPublicBlocks(int32_t blockSize, const ByteBuffer& modulus, const ByteBuffer& exponent, const ByteBuffer& in,
                     ByteBuffer& out);
// The private operation by the Chinese remainder theorem (qInv = q^-1 mod p).
bool rsaSign(ByteBuffer& out, const ByteBuffer& in, const ByteBuffer& dP, const ByteBuffer& dQ, const ByteBuffer& p,
             const ByteBuffer& q, const ByteBuffer& qInv);
// Decrypts a PKCS #1 type 2 block with an RSAPrivateKey and gives the
// message; false, out unchanged, when the block is not of that form.
bool rsaDecrypt(ASN1Object& privateKey, const ByteVec& in, ByteVec& out);
// Mode 0: nothing; 1: PKCS #5; 2, 3, 4: PKCS #1 block types 0, 1, 2.
// Checks the whole padding; false, buffer unchanged, when it is wrong.
bool removePadding(int32_t mode, int32_t blockSize, ByteBuffer& buffer);
