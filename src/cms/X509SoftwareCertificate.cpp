#include "cms/X509SoftwareCertificate.h"

#include <cryptopp/hmac.h>
#include <cryptopp/misc.h>
#include <cryptopp/sha.h>


#include "cms/CertificateIntakeIfc.h"
#include "cms/HashDigest.h"
#include "cms/PBE.h"
#include "core/Exceptions.h"
#include "core/Trace.h"

namespace {

constexpr const char* kOidCertBag = "1 2 840 113549 1 12 10 1 3";
constexpr const char* kOidKeyBag = "1 2 840 113549 1 12 10 1 1";
constexpr const char* kOidShroudedKeyBag = "1 2 840 113549 1 12 10 1 2";
constexpr const char* kOidX509Certificate = "1 2 840 113549 1 9 22 1";
constexpr const char* kOidLocalKeyId = "1 2 840 113549 1 9 21";
constexpr const char* kOidFriendlyName = "1 2 840 113549 1 9 20";
constexpr const char* kOidRsaEncryption = "1 2 840 113549 1 1 1";
constexpr const char* kOidData = "1 2 840 113549 1 7 1";
constexpr const char* kOidEncryptedData = "1 2 840 113549 1 7 6";

// Throws for a node of another type, so that malformed files end in the
// readers' own error texts.
std::string oidText(ASN1Object& node) {
  if (!node.isObjectIdentifier()) throw BaseException("Parse Exception");
  return node.getValueText();
}

// The content of an OCTET STRING (or [0] IMPLICIT one), also in the
// constructed form that streams its octets in pieces.
ByteVec octets(ASN1Object& node) {
  if (!node.isConstructed()) return node.content;
  ByteVec out;
  for (int i = 0; i < node.children.count(); ++i) {
    ByteVec part = octets(*node[i]);
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

int64_t smallInteger(const ASN1Object& node) {
  if (!node.isInteger() || node.content.empty() || node.content.size() > 5 || (node.content[0] & 0x80) != 0) return -1;
  int64_t value = 0;
  for (uchar b : node.content) value = value << 8 | b;
  return value <= INT32_MAX ? value : -1;
}

// PKCS #12 PBE parameters (salt, iterations) or the PBES2 parameters.
void fillParams(ASN1Object& algorithm, const ByteVec& data, PBEParameters& params) {
  params = PBEParameters();
  params.algorithm.set(oidText(*algorithm[0]), u"");
  params.data = data;
  if (algorithm.children.count() < 2) return;
  ASN1Object& parameters = *algorithm[1];
  if (params.algorithm.getOidText() == kOidPbes2) {
    parameters.getData(params.schemeParameters);
    return;
  }
  if (parameters.isSequence() && parameters.children.count() >= 2 && parameters[0]->isOctetString()) {
    params.salt = parameters[0]->content;
    int64_t iterations = smallInteger(*parameters[1]);
    params.iterations = iterations < 0 ? kMaxPbeIterations + 1 : static_cast<int32_t>(iterations);
  }
}

std::u16string bmpText(const ByteVec& bytes) {
  std::u16string text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) text.push_back(static_cast<char16_t>(bytes[i] << 8 | bytes[i + 1]));
  return text;
}

// The friendlyName of a bag's attributes, empty without one.
std::u16string friendlyNameOf(ASN1Object& bag) {
  if (bag.children.count() < 3) return {};
  ASN1Object& attributes = *bag[2];
  for (int i = 0; i < attributes.children.count(); ++i) {
    ASN1Object& attribute = *attributes[i];
    if (attribute.children.count() >= 2 && oidText(*attribute[0]) == kOidFriendlyName &&
        attribute[1]->children.count() > 0)
      return bmpText((*attribute[1])[0]->content);
  }
  return {};
}

// HMAC of the PKCS #12 MAC with the key of the key derivation's ID 3.
template <class H>
bool macMatches(const SecureBytes& key, const ByteVec& data, const ByteVec& expected) {
  CryptoPP::HMAC<H> mac(key.data(), key.size());
  mac.Update(data.data(), data.size());
  ByteVec computed(mac.DigestSize());
  mac.Final(computed.data());
  return expected.size() == computed.size() && CryptoPP::VerifyBufsEqual(computed.data(), expected.data(), computed.size());
}

bool checkMac(ASN1Object& macData, const ByteVec& authSafe, const SecureBytes& password) {
  ASN1Object& digestInfo = *macData[0];
  HashAlgorithm hash = hashAlgorithmOf(oidText(*(*digestInfo[0])[0]));
  ByteVec expected = digestInfo[1]->content;
  ByteVec salt = macData[1]->content;
  int64_t iterations = macData.children.count() > 2 ? smallInteger(*macData[2]) : 1;
  if (iterations < 1 || iterations > kMaxPbeIterations) return false;
  size_t length = hashDigestLength(hash);
  if (length == 0) return false;
  SecureBytes key = scPBKDF12(hash, password, salt, static_cast<int32_t>(iterations), 3, length);
  switch (hash) {
    case kHashSHA1: return macMatches<CryptoPP::SHA1>(key, authSafe, expected);
    case kHashSHA224: return macMatches<CryptoPP::SHA224>(key, authSafe, expected);
    case kHashSHA256: return macMatches<CryptoPP::SHA256>(key, authSafe, expected);
    case kHashSHA384: return macMatches<CryptoPP::SHA384>(key, authSafe, expected);
    case kHashSHA512: return macMatches<CryptoPP::SHA512>(key, authSafe, expected);
    default: return false;
  }
}

// A run of complete TLVs, nested ones included. Decrypted key data is
// looked at this way first: the DER parser's error text would carry the
// bytes into the trace.
bool derWellFormed(const uchar* p, size_t n, int depth) {
  if (depth > 64) return false;
  size_t at = 0;
  while (at < n) {
    if (n - at < 2) return false;
    uchar tag = p[at++];
    if ((tag & 0x1F) == 0x1F) return false;
    size_t length = p[at++];
    if ((length & 0x80) != 0) {
      size_t octets = length & 0x7F;
      if (octets == 0 || octets > 4 || n - at < octets) return false;
      length = 0;
      for (size_t i = 0; i < octets; ++i) length = length << 8 | p[at++];
    }
    if (length > n - at) return false;
    if ((tag & 0x20) != 0 && !derWellFormed(p + at, length, depth + 1)) return false;
    at += length;
  }
  return true;
}

bool derWellFormed(const ByteVec& bytes) { return !bytes.empty() && derWellFormed(bytes.data(), bytes.size(), 0); }

}  // namespace

bool hasLocalKeyId(ASN1Object& attributes) {
  for (int i = 0; i < attributes.children.count(); ++i)
    if ((*attributes[i])[0]->getValueText() == kOidLocalKeyId) return true;
  return false;
}

bool X509SoftwareCertificate::readPfx(const ByteVec& pfx, const SecureString& password) {
  TRACE_SCOPE("X509SoftwareCertificate::readPfx");
  ASN1Object root;
  std::string pending = traceGetError();
  if (!root.parse(pfx)) {
    TRACE_ERROR("PKCS#12-Datei ist nicht ASN1.");
    return false;
  }
  certParams = PBEParameters();
  keyParams = PBEParameters();
  plainCertData = plainKeyData = false;
  friendlyName.clear();
  bool haveCerts = false, haveKey = false;
  try {
    if (smallInteger(*root[0]) != 3) {
      TRACE_ERROR("PKCS#12-Version %s nicht unterst\xc3\xbctzt.", root[0]->getValueText().c_str());
      return false;
    }
    ASN1Object& authSafeInfo = *root[1];
    if (oidText(*authSafeInfo[0]) != kOidData) {
      TRACE_ERROR("PKCS#12-Datei ist nicht mit Passwort gesichert.");
      return false;
    }
    ByteVec authSafe = octets(*(*authSafeInfo[1])[0]);
    if (root.children.count() < 3) {
      TRACE_ERROR("PKCS#12-Datei ohne MAC.");
      return false;
    }
    // The password's characters as PKCS #12 names them; a file this system
    // wrote may hold its 8-bit bytes widened instead.
    eightBitPassword = false;
    bool macChecks = checkMac(*root[2], authSafe, bmpPassword(password));
    if (!macChecks) {
      SecureBytes eightBit = bmpPassword(passwordBytes(password));
      if (eightBit != bmpPassword(password) && checkMac(*root[2], authSafe, eightBit))
        macChecks = eightBitPassword = true;
    }
    if (!macChecks) {
      TRACE_ERROR("PKCS#12-MAC stimmt nicht: falsches Passwort oder besch\xc3\xa4""digte Datei.");
      return false;
    }
    ASN1Object contents;
    if (!contents.parse(authSafe)) {
      TRACE_ERROR("PKCS#12-Inhalt ist nicht ASN1.");
      return false;
    }
    for (int i = 0; i < contents.children.count(); ++i) {
      ASN1Object& info = *contents[i];
      std::string type = oidText(*info[0]);
      if (type == kOidEncryptedData && !haveCerts) {
        ASN1Object& encryptedContentInfo = *(*(*info[1])[0])[1];
        ASN1Object& encryptedContent = *encryptedContentInfo[2];
        fillParams(*encryptedContentInfo[1], octets(encryptedContent), certParams);
        haveCerts = true;
        continue;
      }
      if (type != kOidData) continue;
      // Plain SafeContents: a shrouded key bag, or certificates stored
      // without encryption.
      ByteVec safeBytes = octets(*(*info[1])[0]);
      ASN1Object safeContents;
      if (!safeContents.parse(safeBytes)) continue;
      for (int b = 0; b < safeContents.children.count(); ++b) {
        ASN1Object& bag = *safeContents[b];
        std::string bagId = oidText(*bag[0]);
        if ((bagId == kOidShroudedKeyBag || bagId == kOidKeyBag) && !haveKey) {
          ASN1Object& value = *(*bag[1])[0];
          if (bagId == kOidShroudedKeyBag) {
            fillParams(*value[0], octets(*value[1]), keyParams);
          } else {
            keyParams = PBEParameters();
            value.getData(keyParams.data);
            plainKeyData = true;
          }
          friendlyName = friendlyNameOf(bag);
          haveKey = true;
        } else if (bagId == kOidCertBag && !haveCerts) {
          certParams = PBEParameters();
          certParams.data = safeBytes;
          plainCertData = true;
          haveCerts = true;
        }
      }
    }
  } catch (const std::exception& e) {  // index errors, malformed values
    TRACE("%s", e.what());
    if (pending == traceGetError()) TRACE_ERROR("PKCS#12-Datei fehlerhaft.");
    return false;
  }
  if (!haveCerts || !haveKey) {
    TRACE_ERROR("PKCS#12-Datei ohne %s.", haveCerts ? "Schl\xc3\xbcssel" : "Zertifikate");
    return false;
  }
  return true;
}

SecureBytes X509SoftwareCertificate::filePassword(const SecureString& password) const {
  return eightBitPassword ? bmpPassword(passwordBytes(password)) : bmpPassword(password);
}

bool X509SoftwareCertificate::decryptCer(const SecureString& password, ByteVec& out) {
  TRACE_SCOPE("X509SoftwareCertificate::decryptCer");
  if (plainCertData) {
    out = certParams.data;
    return true;
  }
  if (!PBE::decryptPadded(out, certParams, filePassword(password))) {
    TRACE("EXCEPTION");
    return false;
  }
  return true;
}

bool X509SoftwareCertificate::decryptKey(const SecureString& password, ByteVec& out) {
  TRACE_SCOPE("X509SoftwareCertificate::decryptKey");
  if (plainKeyData) {
    out = keyParams.data;
    return true;
  }
  if (!PBE::decryptPadded(out, keyParams, filePassword(password))) {
    TRACE("EXCEPTION");
    return false;
  }
  return true;
}

bool X509SoftwareCertificate::getCertFromBag(const ByteVec& der, ByteVec& outCert) {
  TRACE_SCOPE("X509SoftwareCertificate::getCertFromBag");
  ASN1Object safeContents;
  std::string pending = traceGetError();
  if (!safeContents.parse(der, ASN1Object::Input::Secret)) {
    if (pending.empty()) traceClearError();
    TRACE("Entschl\xc3\xbcsselte Zertifikatsdaten sind nicht ASN1.");
    return false;
  }
  TRACE("Zertifikatsdaten erfolgreich entschl\xc3\xbcsselt");
  try {
    if ((*safeContents[0])[0]->getValueText() != kOidCertBag) {
      TRACE("Zertifikatsdaten sind nicht certBag nach pkcs#12.");
      return false;
    }
  } catch (const std::exception&) {
    TRACE("BagId konnte nicht gelesen werden.");
    return false;
  }
  otherCertificates.clear();
  bool found = false;
  int count = safeContents.children.count();
  for (int i = 0; i < count; ++i) {
    try {
      ASN1Object& bag = *safeContents[i];
      ASN1Object& certBag = *(*bag[1])[0];
      std::string certId = certBag[0]->getValueText();
      TRACE("found oi %s", certId.c_str());
      if (certId != kOidX509Certificate) {
        TRACE("Zertifikat %i von %i nicht nach x509.", i + 1, count);
        continue;
      }
      bool hasKeyId = bag.children.count() >= 3 && hasLocalKeyId(*bag[2]);
      TRACE("Size: %i\thasKeyID: %i", bag.children.count(), hasKeyId ? 1 : 0);
      ByteVec cert = octets(*(*certBag[1])[0]);
      if (hasKeyId) {
        outCert = cert;
        std::u16string name = friendlyNameOf(bag);
        if (!name.empty()) friendlyName = name;
        TRACE("found cert");
        found = true;
      } else {
        otherCertificates.push_back(cert);
        if (CertificateIntakeIfc* intake = certificateIntake()) intake->addCertBytes(cert);
        TRACE("addCert to manager");
      }
    } catch (const std::exception&) {
      TRACE("Fehler Beim Parsen der Zertifikate");
    }
  }
  if (!found) {
    try {
      ASN1Object& certBag = *(*(*safeContents[0])[1])[0];
      outCert = octets(*(*certBag[1])[0]);
    } catch (const std::exception&) {
      TRACE("Fehler Beim Parsen der Zertifikate");
      return false;
    }
  }
  TRACE("finish");
  return true;
}

bool X509SoftwareCertificate::getKeyFromBag(const ByteVec& der, ByteVec& outKey) {
  TRACE_SCOPE("X509SoftwareCertificate::getKeyFromBag");
  traceClearError();
  ASN1Object info;
  if (!derWellFormed(der) || !info.parse(der, ASN1Object::Input::Secret)) {
    traceClearError();
    TRACE_ERROR("Parsen des KeyBags schlug fehlt.");
    return false;
  }
  try {
    std::string algorithm = oidText(*(*info[1])[0]);
    if (algorithm != kOidRsaEncryption) {
      TRACE_ERROR("KeyBag nur f\xc3\xbcr RSA unterst\xc3\xbctzt. Gefunden wurde aber %s", algorithm.c_str());
      return false;
    }
    ASN1Object& keyOctets = *info[2];
    ASN1Object key;
    if (!keyOctets.isOctetString() || !derWellFormed(keyOctets.content) || !key.parse(keyOctets.content, ASN1Object::Input::Secret)) {
      traceClearError();
      TRACE_ERROR("Fehler Beim Parsen des Privaten Schl\xc3\xbcssels");
      return false;
    }
    // An RSAPrivateKey has its nine INTEGERs.
    if (!key.isSequence() || key.children.count() < 9) {
      TRACE_ERROR("Fehler Beim Parsen des Privaten Schl\xc3\xbcssels");
      return false;
    }
    ByteVec keyDer;
    key.getData(keyDer);
    outKey.insert(outKey.end(), keyDer.begin(), keyDer.end());
    wipeBytes(keyDer);
  } catch (const std::exception&) {
    if (traceNoError()) TRACE_ERROR("Fehler Beim Parsen des Privaten Schl\xc3\xbcssels");
    return false;
  }
  TRACE("Privater Schl\xc3\xbcssel konnte erfolgreich gelesen werden.");
  return true;
}

bool X509SoftwareCertificate::open(const ByteVec& pfx, const SecureString& password, ByteVec& certificate,
                                   ByteVec& privateKey) {
  TRACE_SCOPE("X509SoftwareCertificate::open");
  if (!readPfx(pfx, password)) return false;
  ByteVec certData, keyData;
  if (!decryptCer(password, certData)) {
    TRACE_ERROR("Zertifikatsdaten konnten nicht entschl\xc3\xbcsselt werden.");
    return false;
  }
  if (!getCertFromBag(certData, certificate)) {
    TRACE_ERROR("Zertifikat nicht gefunden.");
    return false;
  }
  bool ok = decryptKey(password, keyData);
  if (!ok) TRACE_ERROR("Schl\xc3\xbcssel konnte nicht entschl\xc3\xbcsselt werden.");
  privateKey.clear();
  if (ok) ok = getKeyFromBag(keyData, privateKey);
  wipeBytes(keyData);
  return ok;
}
