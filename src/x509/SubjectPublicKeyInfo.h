#pragma once
// The key information of a certificate.
#include <cstdint>
#include <string>

#include "core/ByteBuffer.h"
#include "x509/AlgorithmIdentifier.h"

// Key kinds by the algorithm OID of the key information.
enum : int32_t { kKeyX500Rsa = 0, kKeyPkcs1Rsa = 1, kKeyOiwRsa = 2, kKeyNone = 42 };

class PublicKeyValue {
 public:
  void setKey(const ByteVec& mod, const ByteVec& exp, int32_t keyKind);
  void setKeyWithSize(const ByteVec& mod, const ByteVec& exp, const std::string& size);

  int32_t kind = kKeyNone;
  std::string keySizeText;
  ByteVec modulus;
  ByteVec publicExponent;
  std::string modulusText;
  std::string publicExponentText;
};

class SubjectPublicKeyInfo {
 public:
  void set(const AlgorithmIdentifier& id, const PublicKeyValue& key);

  bool present = false;
  AlgorithmIdentifier algorithm;
  PublicKeyValue publicKey;
};
