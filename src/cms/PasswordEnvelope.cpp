/*
 * Builds a complete enveloped-data tree that can be opened with nothing but a password. A random
 * content key encrypts the content, a second key derived from the password wraps that content key,
 * and the tree records the salt, iteration count and both IVs that a reader needs to undo this.
 * All cryptography runs before the first node is made, so the tree only ever takes in ciphertext.
 * Each step runs only if the one before it succeeded, and a failure in either half leaves the
 * target empty.
 */
#include "cms/PasswordEnvelope.h"

#include <cryptopp/des.h>
#include <cryptopp/modes.h>
#include <cryptopp/pwdbased.h>
#include <cryptopp/sha.h>

#include <algorithm>
#include <cstring>

#include "asn1/ASN1DEREncoder.h"
#include "asn1/ASN1ObjectFactory.h"
#include "cms/PK7Creator.h"
#include "cms/Random.h"
#include "cms/SecureBytes.h"
#include "cms/sCryptoKey.h"
#include "core/Exceptions.h"
#include "core/Trace.h"

namespace {

const char* kOidPbkdf2 = "1 2 840 113549 1 5 12";
const char* kOidPwriKek = "1 2 840 113549 1 9 16 3 9";
constexpr size_t kBlock = 8;
// Three DES keys of eight bytes each; the password-derived key and the content key both have this
// length.
constexpr size_t kKeyLength = 24;

using Des3Cbc = CryptoPP::CBC_Mode<CryptoPP::DES_EDE3>;

// The content key wrapped as the password-recipient form asks: length,
// three check bytes, the key and random padding to whole blocks (two at
// least), encrypted twice in CBC mode, the second pass chained on from the
// first pass's last block.
bool wrapKey(const SecureBytes& kek, const ByteVec& iv, const SecureBytes& key, ByteVec& wrapped) {
  // A 24-byte key gives 4 + 24 = 28, rounded up to 32, so four random bytes follow the key. The
  // minimum of two blocks matters only for keys of up to four bytes.
  size_t length = 4 + key.size();
  size_t total = std::max<size_t>(2 * kBlock, (length + kBlock - 1) / kBlock * kBlock);
  ByteVec padding;
  if (!randomBytes(static_cast<int32_t>(total - length), padding)) return false;
  SecureBytes block;
  block.push_back(static_cast<uchar>(key.size()));
  // The complements of the first three key bytes let a reader notice a wrong password after
  // unwrapping. The key must therefore have at least three bytes, and its length must fit the
  // single byte before them.
  for (int i = 0; i < 3; ++i) block.push_back(static_cast<uchar>(~key[static_cast<size_t>(i)]));
  block.insert(block.end(), key.begin(), key.end());
  block.insert(block.end(), padding.begin(), padding.end());
  SecureBytes first(total);
  Des3Cbc::Encryption pass;
  pass.SetKeyWithIV(kek.data(), kek.size(), iv.data());
  pass.ProcessData(first.data(), block.data(), total);
  wrapped.resize(total);
  Des3Cbc::Encryption second;
  // With this IV the reader must first recover the first pass's last block from the end of the
  // wrapped key, and can only then undo the second pass.
  second.SetKeyWithIV(kek.data(), kek.size(), first.data() + total - kBlock);
  second.ProcessData(wrapped.data(), first.data(), total);
  return true;
}

// PKCS #5 padded and encrypted where it stands, in the cipher's pieces.
bool encryptContent(const SecureBytes& key, const ByteVec& iv, ByteVec& content) {
  ByteBuffer keyBuffer, ivBuffer(iv);
  keyBuffer.insert(0, key.data(), static_cast<int32_t>(key.size()));
  sCryptoKey cipher;
  bool keyed = cipher.setKeyIV(sCryptoKey::kDesEde3Cbc, keyBuffer, ivBuffer);
  // Cleared before the result is tested, so the key copy is gone on both paths.
  keyBuffer.fill(0);
  if (!keyed) return false;
  // Always 1 to 8: 13 bytes get three bytes of value 3, and 16 bytes get a whole block of 8s, so
  // the last byte always tells how much to remove.
  size_t pad = kBlock - content.size() % kBlock;
  if (content.capacity() < content.size() + pad) content.reserve(content.size() + pad);
  content.insert(content.end(), pad, static_cast<uchar>(pad));
  return cipher.updateInPlace(true, content);
}

// An AlgorithmIdentifier of DES-EDE3-CBC with its IV.
bool des3Algorithm(ASN1ObjectFactory& factory, ASN1Object* parent, const ByteVec& iv) {
  ASN1Object* alg = factory.createSequence(nullptr, parent);
  return alg != nullptr && factory.createObjectIdentifier(nullptr, alg, OI_DES_EDE3_CBC) != nullptr &&
         factory.createOctetString(nullptr, alg, iv) != nullptr;
}

// Replaces only the tag and leaves the content as it is, which is what IMPLICIT tagging means.
void setIdentifier(ASN1Object* node, uchar identifier) { node->identifier.assign(&identifier, &identifier + 1); }

}  // namespace

bool createPasswordEnvelopedData(ByteVec content, const SecureString& password, ASN1Object& target,
                                 int32_t iterations) {
  TRACE_SCOPE("createPasswordEnvelopedData");
  target.reset();
  if (password.empty() || iterations < 1) {
    wipeBytes(content);
    return TRACE_ERROR("no password") == 0;
  }
  SecureBytes secret = passwordUtf8(password);
  ByteVec salt, kekIv, contentIv, keyBytes;
  SecureBytes kek(kKeyLength);
  if (!randomBytes(8, salt) || !randomBytes(kBlock, kekIv) || !randomBytes(kBlock, contentIv) ||
      !randomBytes(kKeyLength, keyBytes)) {
    wipeBytes(content);
    return TRACE_ERROR("no random bytes") == 0;
  }
  SecureBytes key(keyBytes.begin(), keyBytes.end());
  wipeBytes(keyBytes);
  CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA1> kdf;
  // PBKDF2 ignores the zero purpose byte, and the time limit of 0.0 leaves the iteration count
  // alone to set the work.
  kdf.DeriveKey(kek.data(), kek.size(), 0, secret.data(), secret.size(), salt.data(), salt.size(),
                static_cast<unsigned>(iterations), 0.0);
  ByteVec wrapped;
  // Wrapping comes first, so when it fails the content is still plain text; hence the wipe below.
  bool ok = wrapKey(kek, kekIv, key, wrapped) && encryptContent(key, contentIv, content);
  if (!ok) {
    wipeBytes(content);
    return TRACE_ERROR("Verschl\xc3\xbcsselung mit dem Passwort fehlgeschlagen.") == 0;
  }
  ASN1ObjectFactory factory;
  try {
    uchar tag0 = 0, cls = ASN1_CLASS_CONTEXT;
    // CMS asks for version 3 once a password recipient is present; the recipient's own version is
    // 0.
    uint32_t version = 3, zero = 0, count = static_cast<uint32_t>(iterations);
    ASN1Object* ci = factory.createSequence(&target, nullptr);
    ok = ci != nullptr && factory.createObjectIdentifier(nullptr, ci, OI_ENVELOPED_DATA) != nullptr;
    ASN1Object* wrapper = ok ? factory.createConstuctedExplicipTagged(nullptr, ci, &tag0, &cls) : nullptr;
    ASN1Object* ed = wrapper != nullptr ? factory.createSequence(nullptr, wrapper) : nullptr;
    ok = ed != nullptr && factory.createInteger(nullptr, ed, &version) != nullptr;
    ASN1Object* infos = ok ? factory.createSet(nullptr, ed) : nullptr;
    // [3] IMPLICIT PasswordRecipientInfo
    ASN1Object* pwri = infos != nullptr ? factory.createSequence(nullptr, infos) : nullptr;
    ok = pwri != nullptr && factory.createInteger(nullptr, pwri, &zero) != nullptr;
    // [0] IMPLICIT KeyDerivationAlgorithmIdentifier
    ASN1Object* kda = ok ? factory.createSequence(nullptr, pwri) : nullptr;
    ok = kda != nullptr && factory.createObjectIdentifier(nullptr, kda, kOidPbkdf2) != nullptr;
    ASN1Object* kdfParams = ok ? factory.createSequence(nullptr, kda) : nullptr;
    // No PRF is written, which by the PBKDF2 defaults means HMAC-SHA-1. Another hash in the
    // derivation above would have to be named here too.
    ok = kdfParams != nullptr && factory.createOctetString(nullptr, kdfParams, salt) != nullptr &&
         factory.createInteger(nullptr, kdfParams, &count) != nullptr;
    ASN1Object* kea = ok ? factory.createSequence(nullptr, pwri) : nullptr;
    ok = kea != nullptr && factory.createObjectIdentifier(nullptr, kea, kOidPwriKek) != nullptr &&
         des3Algorithm(factory, kea, kekIv) && factory.createOctetString(nullptr, pwri, wrapped) != nullptr;
    ASN1Object* eci = ok ? factory.createSequence(nullptr, ed) : nullptr;
    ok = eci != nullptr && factory.createObjectIdentifier(nullptr, eci, OI_DATA) != nullptr &&
         des3Algorithm(factory, eci, contentIv);
    // [0] IMPLICIT OCTET STRING
    ASN1Object* body = ok ? factory.createOctetString(nullptr, eci, std::move(content)) : nullptr;
    ok = body != nullptr;
    if (ok) {
      // 0xA3 is context class 0x80 plus constructed 0x20 plus tag number 3; 0x80 is the primitive
      // [0], as the ciphertext is a plain string of bytes.
      setIdentifier(pwri, 0xA3);
      setIdentifier(kda, 0xA0);
      setIdentifier(body, 0x80);
    }
  } catch (const BaseException& e) {
    TRACE("%s", e.what());
    ok = false;
  }
  if (!ok) {
    target.reset();
    return TRACE_ERROR("Create EnvelopedData FAILED") == 0;
  }
  return true;
}
