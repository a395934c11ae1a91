/*
 * Stores RSA key parts with their text forms and pairs a key with its algorithm.
 */
#include "x509/SubjectPublicKeyInfo.h"

#include "asn1/ASN1Decoder.h"

void PublicKeyValue::setKey(const ByteVec& mod, const ByteVec& exp, int32_t keyKind) {
  kind = keyKind;
  modulus = mod;
  publicExponent = exp;
  // The texts are derived here only, so changing the bytes directly leaves them outdated.
  decodeHex(modulus, modulusText);
  decodeHex(publicExponent, publicExponentText);
}

void PublicKeyValue::setKeyWithSize(const ByteVec& mod, const ByteVec& exp, const std::string& size) {
  setKey(mod, exp, kKeyX500Rsa);
  keySizeText = size;
}

void SubjectPublicKeyInfo::set(const AlgorithmIdentifier& id, const PublicKeyValue& key) {
  present = true;
  algorithm = id;
  publicKey = key;
}
