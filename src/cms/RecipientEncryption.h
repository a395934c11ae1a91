#pragma once
// Content encryption for recipients: RC2-CBC (40 effective bits) with the
// key encrypted by RSA for each recipient, its algorithm identifier, and the
// symmetric decryption of RC2-CBC and DES-EDE3-CBC content.
#include <cstdint>
#include <string>
#include <vector>

#include "asn1/ObjectIdentifier.h"
#include "core/ByteBuffer.h"

constexpr const char* kOidRc2Cbc = "1 2 840 113549 3 2";
constexpr const char* kOidDesEde3Cbc = "1 2 840 113549 3 7";

// A recipient's RSA public key (the certificate's modulus and exponent).
struct RecipientPublicKey {
  ByteVec modulus;
  ByteVec exponent;
};

class SMIMEInterface {
 public:
  // PKCS #5-pads and encrypts content under a fresh 5-byte key and 8-byte
  // IV; appends the key, PKCS #1 type 2 padded and RSA-encrypted, per
  // recipient. False (encryptedKeys as it was) when a recipient's key is
  // not usable.
  static bool genRC2Encryption(const ByteVec& content, ByteVec& encryptedContent, ByteVec& key, ByteVec& iv,
                               const std::vector<RecipientPublicKey>& recipients, std::vector<ByteVec>& encryptedKeys);
  // The same on data where it stands: data ends as the encrypted content
  // (its capacity should have room for the up to 8 padding bytes); on
  // failure data is wiped.
  static bool genRC2EncryptionInPlace(ByteVec& data, ByteVec& key, ByteVec& iv,
                                      const std::vector<RecipientPublicKey>& recipients,
                                      std::vector<ByteVec>& encryptedKeys);

  // The MIME container's header (see PK7Creator.cpp) for a boundary kind.
  explicit SMIMEInterface(int32_t boundaryKind = 10) : boundaryKind(boundaryKind) {}
  void encodeMimeHeader(const std::string& itemName, ByteVec& out) const;

  int32_t boundaryKind;
};

// rc2CBCEncryption with the parameter texts "INTEGER <version>" and
// "OCTET_STRING <iv as hex pairs, each followed by a blank>".
void makeRc2CbcAlgorithmIdentifier(int version, const ByteVec& iv, ObjectIdentifier& algorithm,
                                   std::vector<std::string>& parameters);

class SignedAttributeEncoder {
 public:
  // SEQUENCE { OID, one element per parameter text } appended to out.
  static bool encodeAlgorithmIdentifier(const ObjectIdentifier& algorithm, const std::vector<std::string>& parameters,
                                        ByteVec& out);
  // The signed attributes for hashing, each appended to out as DER.
  static void encodeContentType(ByteVec& out);
  static void encodeSigningTime(const std::string& text, ByteVec& out, bool generalized);
  static void encodeMessageDigest(const ByteVec& digest, ByteVec& out);
};

// Decrypts RC2-CBC (5, 8 or 16-byte key) or DES-EDE3-CBC content and
// removes its PKCS #5 padding; false with an error text, output unchanged.
bool symmetricDecrypt(const std::string& algorithm, const ByteVec& input, ByteVec& output, const ByteVec& key,
                      ByteVec& iv);
bool symmetricDecryptBuffer(const std::string& algorithm, const ByteBuffer& input, ByteVec& output,
                            const ByteBuffer& key, ByteBuffer& iv);
