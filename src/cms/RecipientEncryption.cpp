/*
 * Encrypts content with RC2-CBC under a fresh key, wraps that key by RSA for the recipients,
 * encodes algorithm identifiers and decrypts RC2 or triple-DES content. The vector forms are thin:
 * genRC2Encryption hands a copy to genRC2EncryptionInPlace, and symmetricDecrypt hands buffers to
 * symmetricDecryptBuffer. Cipher work runs through sCryptoKey, where setKeyIV must succeed before
 * an update. A nonzero pendingSize afterwards means an incomplete block was left over and counts
 * as failure.
 */
#include "cms/RecipientEncryption.h"

#include "asn1/ASN1DEREncoder.h"
#include "cms/RSADigest.h"
#include "cms/Random.h"
#include "cms/SecureBytes.h"
#include "cms/sCryptoKey.h"
#include "core/Trace.h"

bool SMIMEInterface::genRC2Encryption(const ByteVec& content, ByteVec& encryptedContent, ByteVec& key, ByteVec& iv,
                                      const std::vector<RecipientPublicKey>& recipients,
                                      std::vector<ByteVec>& encryptedKeys) {
  TRACE_SCOPE("SMIMEInterface::genRC2Encryption");
  ByteVec work;
  // PKCS #5 adds at most 8 bytes, so the padding fits the copy without a reallocation that would
  // leave plaintext in freed memory.
  work.reserve(content.size() + 8);
  work.assign(content.begin(), content.end());
  if (!genRC2EncryptionInPlace(work, key, iv, recipients, encryptedKeys)) return false;
  // After the swap work holds the caller's former encryptedContent, and that is what gets wiped.
  encryptedContent.swap(work);
  wipeBytes(work);
  return true;
}

bool SMIMEInterface::genRC2EncryptionInPlace(ByteVec& data, ByteVec& key, ByteVec& iv,
                                             const std::vector<RecipientPublicKey>& recipients,
                                             std::vector<ByteVec>& encryptedKeys) {
  TRACE_SCOPE("SMIMEInterface::genRC2EncryptionInPlace");
  // Each failing return goes through here, so data never comes back as plaintext; key and iv may
  // already hold new random values by then.
  auto fail = [&data] {
    wipeBytes(data);
    return false;
  };
  if (!randomBytes(5, key) || !randomBytes(8, iv)) return fail();
  // Wrapped keys gather here and reach encryptedKeys only after the content is encrypted, so a
  // failure at the third recipient does not leave two stray entries.
  std::vector<ByteVec> keys;
  for (const RecipientPublicKey& recipient : recipients) {
    // The block is as long as the modulus without its sign byte.
    ByteBuffer modulus(recipient.modulus), exponent(recipient.exponent);
    sCryptoKey rsa;
    if (!rsa.setKeyIV(sCryptoKey::kRsaPublic, modulus, exponent)) return fail();
    int32_t blockSize = 0;
    rsa.getBlockSize(blockSize);
    ByteVec block;
    if (!padBytes(key, blockSize, block)) return fail();
    bool ok = rsa.update(true, block);
    // The padded block still contains the content key in the clear, so it is wiped before the
    // result is even looked at.
    wipeBytes(block);
    if (!ok || rsa.pendingSize() != 0) return fail();
    ByteVec encrypted;
    rsa.getOutput(encrypted);
    keys.push_back(encrypted);
  }
  // Padding always adds something: 13 bytes grow to 16, and 16 grow to 24.
  pkcs5Pad(data, data);
  sCryptoKey rc2;
  if (!rc2.setKeyIV(sCryptoKey::kRc2Cbc40, key, iv) || !rc2.updateInPlace(true, data)) return fail();
  encryptedKeys.insert(encryptedKeys.end(), keys.begin(), keys.end());
  return true;
}

void makeRc2CbcAlgorithmIdentifier(int version, const ByteVec& iv, ObjectIdentifier& algorithm,
                                   std::vector<std::string>& parameters) {
  static const char* digits = "0123456789ABCDEF";
  algorithm.set(kOidRc2Cbc, u"rc2CBCEncryption");
  std::string hex;
  // Each byte becomes three characters, 0x3F giving "3F ", so an 8-byte IV makes 24 characters
  // with a trailing blank.
  for (uchar b : iv) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
    hex += ' ';
  }
  parameters = {"INTEGER " + std::to_string(version), "OCTET_STRING " + hex};
}

// Elements are built in a local buffer and wrapped last, so out gains nothing when the OID or a
// parameter cannot be encoded.
bool SignedAttributeEncoder::encodeAlgorithmIdentifier(const ObjectIdentifier& algorithm,
                                                       const std::vector<std::string>& parameters, ByteVec& out) {
  TRACE_SCOPE("SignedAttributeEncoder::encodeAlgorithmIdentifier");
  ASN1DEREncoder* der = ASN1DEREncoder::getInstance();
  ByteVec content;
  der->encodeObjectIdentifier(algorithm.getOidText(), content);
  if (content.empty()) return false;
  for (const std::string& text : parameters) {
    size_t before = content.size();
    der->encodeTyped(text, content);
    if (content.size() == before) return false;  // a text the encoder has no element for
  }
  der->encodeSequence(content, out);
  return true;
}

bool symmetricDecrypt(const std::string& algorithm, const ByteVec& input, ByteVec& output, const ByteVec& key,
                      ByteVec& iv) {
  ByteBuffer in(input), k(key), v(iv);
  bool ok = symmetricDecryptBuffer(algorithm, in, output, k, v);
  // The buffer copy of the key is cleared on success and failure alike; iv itself is never
  // written, as only its copy was passed on.
  k.fill(0);
  return ok;
}

bool symmetricDecryptBuffer(const std::string& algorithm, const ByteBuffer& input, ByteVec& output,
                            const ByteBuffer& key, ByteBuffer& iv) {
  TRACE_SCOPE("symmetricDecryptBuffer");
  // Once the decryption has run, iv is set back to this copy whatever the outcome.
  const ByteBuffer savedIv(iv);
  int32_t bits = key.size() * 8;
  int32_t cipher = -1;
  const char* refused = nullptr;
  if (algorithm == kOidRc2Cbc) {
    switch (key.size()) {
      case 16: cipher = sCryptoKey::kRc2Cbc128; refused = "Setzen des Schl\xc3\xbcssels RC2 128Bit nicht m\xc3\xb6glich"; break;
      case 8: cipher = sCryptoKey::kRc2Cbc64; refused = "Setzen des Schl\xc3\xbcssels RC2 64Bit nicht m\xc3\xb6glich"; break;
      case 5: cipher = sCryptoKey::kRc2Cbc40; refused = "Setzen des Schl\xc3\xbcssels RC2 40Bit nicht m\xc3\xb6glich"; break;
      default:
        TRACE_ERROR("Schl\xc3\xbcssell\xc3\xa4nge %i Bit kann f\xc3\xbcr RC2 nicht verwendet werden", bits);
        return false;
    }
  } else if (algorithm == kOidDesEde3Cbc) {
    if (key.size() != 24) {
      TRACE_ERROR("Schl\xc3\xbcssell\xc3\xa4nge %i Bit kann f\xc3\xbcr DesEDE3 nicht verwendet werden", bits);
      return false;
    }
    cipher = sCryptoKey::kDesEde3Cbc;
    refused = "Setzen des Schl\xc3\xbcssels DESEDE3-CBC 192Bit nicht m\xc3\xb6glich";
  } else {
    TRACE_ERROR("Algorithmus %s nicht bearbeitbar.", algorithm.c_str());
    return false;
  }
  sCryptoKey decryptor;
  if (!decryptor.setKeyIV(cipher, key, iv)) {
    TRACE_ERROR("%s", refused);
    return false;
  }
  TRACE("Algorithmus %s KeySize:%i", algorithm.c_str(), key.size());
  TRACE("Entschl\xc3\xbcsselung...");
  ByteVec plain;
  // Ciphertext of no whole number of blocks would lose its rest.
  bool ok = decryptor.update(false, input) && decryptor.pendingSize() == 0;
  if (ok) {
    decryptor.getOutput(plain);
    // The decryptor holds its own copy of the plaintext, which is cleared as soon as plain has it.
    decryptor.output.fill(0);
    TRACE("Unpadding...");
    ok = pkcs5Unpad(plain, plain);
  }
  iv = savedIv;
  if (!ok) {
    wipeBytes(plain);
    TRACE_ERROR("Fehler beim entschl\xc3\xbcsseln.");
    return false;
  }
  // output changes only here, after the padding was accepted; plain then carries the old output
  // into the wipe.
  output.swap(plain);
  wipeBytes(plain);
  return true;
}
