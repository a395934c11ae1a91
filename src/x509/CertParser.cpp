/*
 * Fills an X509Certificate from a decoded ASN.1 tree and throws when the structure does not fit.
 * parseCertificateTree checks the outer SEQUENCE, has parseTBSCertificate read the signed part and
 * then takes the signature algorithm and bits. The version is read first, because it decides at
 * which child the later fields start. The positions found are stored in the certificate, where the
 * trust tests use them to reach the encoded elements again.
 */
#include "x509/CertParser.h"

#include "asn1/ASN1Decoder.h"
#include "core/Exceptions.h"
#include "core/Trace.h"
#include "x509/DerAccess.h"
#include "x509/X509Certificate.h"

void throwCertParseError() { throw BaseException("CertParseError"); }

CertParser& CertParser::instance() {
  static CertParser parser;
  return parser;
}

// ---- primitives -------------------------------------------------------------------

void CertParser::parseObjectIdentifier(const ASN1Object& element, ObjectIdentifier& oid) {
  TRACE_SCOPE("CertParser::parseObjectIdentifier");
  if (!oid.parse(element)) throwCertParseError();
}

void CertParser::parseAlgorithmIdentifier(const ASN1Object& element, AlgorithmIdentifier& id) {
  TRACE_SCOPE("CertParser::parseAlgorithmIdentifier");
  if (!id.parse(element)) throwCertParseError();
}

// False means there are no constructed parameters, either no second child or one without children,
// and id is unchanged. With SEQUENCE { OID, SEQUENCE { a, b } } id gets the OID and two texts, in
// that order.
bool CertParser::parseConstructedAlgorithmIdentifier(const ASN1Object& element, AlgorithmIdentifier& id) {
  TRACE_SCOPE("CertParser::parseConstructedAlgorithmIdentifier");
  if (!element.isSequence() || childCount(element) == 0) throwCertParseError();
  if (childCount(element) == 1) return false;
  const ASN1Object& params = childOf(element, 1);
  if (childCount(params) == 0) return false;
  ObjectIdentifier oid;
  parseObjectIdentifier(childOf(element, 0), oid);
  std::vector<std::string> texts;
  for (int i = 0; i < childCount(params); ++i) {
    std::string text;
    getChildText(childOf(params, i), true, text);
    texts.push_back(text);
  }
  id.set(oid, texts);
  return true;
}

int CertParser::parseName(const ASN1Object& element, Name& name) { return name.parse(element); }

void CertParser::parseAttributTypeAndValue(const ASN1Object& element, AttributTypeAndValue& attribute) {
  attribute.parse(element);
}

void CertParser::parseValidity(const ASN1Object& element, Validity& validity) {
  TRACE_SCOPE("CertParser::parseValidity");
  if (!validity.parse(element)) throwCertParseError();
}

void CertParser::getChildText(const ASN1Object& element, bool withTypeName, std::string& text) {
  text = element.getValueText(withTypeName);
}

// ---- certificates -------------------------------------------------------------------

bool CertParser::parseCertificate(const ASN1Object& element, X509Certificate& cert, bool addToCache) {
  return parseCertificateTree(element, cert, addToCache, nullptr);
}

bool CertParser::parseCertificateTree(const ASN1Object& element, X509Certificate& cert, bool addToCache,
                                      std::unique_ptr<ASN1Object>* owned) {
  TRACE_SCOPE("CertParser::parseCertificate");
  if (!hasIdentifier(element, 0x30)) throwCertParseError();
  int n = childCount(element);
  if (n == 3) {
    // Both shapes are checked before anything is written, so a malformed signature BIT STRING
    // leaves cert unchanged.
    const ASN1Object& bits = childOf(element, 2);
    if (!isOctetAlignedBitString(bits) || !hasIdentifier(childOf(element, 0), 0x30)) throwCertParseError();
    parseTBSCertificate(childOf(element, 0), cert, cert);
    parseAlgorithmIdentifier(childOf(element, 1), cert.signatureAlgorithm);
    ASN1DecoderInterface::derDecode(bits, cert.signatureBits);
    // The raw content still begins with the unused-bits octet, which the check above requires to
    // be 0; the signature proper starts at offset 1.
    cert.signatureValue = bits.content;
    cert.valid = true;
    // The tree is taken over only when the caller's pointer holds this very node; otherwise it is
    // deep-copied. The node itself does not move, so element stays valid after the hand-over.
    if (owned != nullptr && *owned && owned->get() == &element) cert.certificateTree.adopt(std::move(*owned));
    else cert.certificateTree = element;
  } else if (n == 2) {
    // The two-child form is an OID followed by the certificate. The recursive call also sets
    // certificateTree, so the stored tree starts at the inner certificate, copied out of the
    // larger one.
    if (!childOf(element, 0).isObjectIdentifier()) throwCertParseError();
    parseCertificateTree(childOf(element, 1), cert, addToCache, nullptr);
  } else {
    throwCertParseError();
  }
  if (addToCache) {
    X509StoreIfc* store = x509Store();
    return store != nullptr && store->addCertToCache(cert);
  }
  return false;
}

void CertParser::parseTBSCertificate(const ASN1Object& tbs, TBSCertificate& part, X509Certificate& cert) {
  TRACE_SCOPE("CertParser::parseTBSCertificate");
  parseVersion(childOf(tbs, 0), part.versionNumbers);
  bool v1 = part.isVersion1();
  bool v3 = part.isVersion3();
  // Index of the serial number: v3 has the version element at child 0, v1 starts with the serial
  // number. The issuer is thus child 3 in v3 and child 2 in v1.
  int s = v3 ? 1 : 0;
  int n = childCount(tbs);
  TRACE("Version1=%i Version3=%i OffIndex=%i VersionNumbers=%i", v1, v3, s,
        static_cast<int>(part.versionNumbers.size()));
  // Seven children are the version and the six mandatory fields; two unique IDs and the extensions
  // add up to three more.
  if (v3 && (n < 7 || n > 10)) {
    TRACE("X509v3 Zertifikate muessen 8 TBS Felder haben");
    throwCertParseError();
  }
  if (v1 && n != 6) {
    TRACE("X509v1 Zertifikate muessen 6 TBS Felder haben");
    throwCertParseError();
  }
  // Neither flag: the serial number position meets the version element.
  if (s + 5 >= n) throwCertParseError();
  TRACE("parse serno...");
  parseSerialNumber(childOf(tbs, s), part.serialNumber);
  TRACE("=%s", part.serialNumber.c_str());
  cert.serialNumberIndex = s;
  parseSerialNumberHex(childOf(tbs, s), part.serialNumberHex);
  TRACE("parse digestalg...");
  parseAlgorithmIdentifier(childOf(tbs, s + 1), part.signature);
  TRACE("parse issuer...");
  parseName(childOf(tbs, s + 2), part.issuer);
  cert.issuerIndex = s + 2;
  TRACE("parse validity...");
  parseValidity(childOf(tbs, s + 3), part.validity);
  TRACE("parse subject...");
  parseName(childOf(tbs, s + 4), part.subject);
  cert.subjectIndex = s + 4;
  TRACE("parse keyinfo...");
  parseSubjectPublicKeyInfo(childOf(tbs, s + 5), part.subjectPublicKeyInfo);
  cert.subjectPublicKeyInfoIndex = s + 5;
  if (v3) {
    // issuerUniqueID [1] and subjectUniqueID [2] (implicit BIT STRINGs),
    // each at most once and in that order, then the extensions.
    int next = s + 6;
    // next only advances past an element that is present. With n = 8 and no unique IDs it stays at
    // 7, the extensions take child 7 and next ends at 8.
    for (unsigned octet : {0x81u, 0x82u}) {
      if (next < n && firstOctet(childOf(tbs, next)) == octet) {
        const ASN1Object& id = childOf(tbs, next);
        // The first content octet of a BIT STRING counts its unused bits, so it must exist and lie
        // in 0 to 7.
        if (id.content.empty() || id.content[0] > 7) throwCertParseError();
        ++next;
      }
    }
    if (next < n) parseExtensions(childOf(tbs, next++), part, part.serialNumber);
    // Left-over children are refused: with n = 9 and no unique IDs, next ends at 8.
    if (next != n) {
      TRACE("X509v3 Zertifikate muessen 8 TBS Felder haben");
      throwCertParseError();
    }
  }
  TRACE("parse cert ready");
}

void CertParser::parseVersion(const ASN1Object& first, std::vector<int32_t>& versions) {
  versions.clear();
  // Without a [0] element the first child has to be the serial number INTEGER, and the version
  // counts as 0, which is how X.509 encodes v1.
  if (!first.isConstructed() || first.identifier.getTagNumberHex() != "00") {
    if (!first.isInteger()) throwCertParseError();
    versions.push_back(0);
    return;
  }
  for (int i = 0; i < childCount(first); ++i) {
    const ASN1Object& child = childOf(first, i);
    if (!child.isInteger()) continue;
    std::string text;
    decodeInteger(child.content, text);
    int32_t value = 0;
    for (char c : text) {
      if (c < '0' || c > '9') break;
      // Versions beyond any known value saturate; they are not recognised.
      value = value > 100000000 ? value : value * 10 + (c - '0');
    }
    versions.push_back(value);
  }
}

void CertParser::parseSerialNumber(const ASN1Object& element, std::string& text) {
  if (!element.isInteger()) throwCertParseError();
  decodeInteger(element.content, text);
}

void CertParser::parseSerialNumberHex(const ASN1Object& element, std::string& text) {
  if (!element.isInteger()) throwCertParseError();
  decodeHex(element.content, text);
  if (!text.empty() && text.back() == ' ') text.pop_back();
}

// Selects the key kind by the algorithm OID and decodes the nested key only for the three RSA
// identifiers. info is set last, so it is unchanged when a check here throws.
void CertParser::parseSubjectPublicKeyInfo(const ASN1Object& element, SubjectPublicKeyInfo& info) {
  if (!hasIdentifier(element, 0x30) || childCount(element) != 2) throwCertParseError();
  AlgorithmIdentifier id;
  parseAlgorithmIdentifier(childOf(element, 0), id);
  const std::string& oid = id.algorithm.oidText;
  int32_t kind = kKeyNone;
  if (oid == "1 2 840 113549 1 1 1") kind = kKeyPkcs1Rsa;
  else if (oid == "1 3 14 3 2 11") kind = kKeyOiwRsa;
  else if (oid == "2 5 8 1 1") kind = kKeyX500Rsa;
  const ASN1Object& bits = childOf(element, 1);
  if (!hasIdentifier(bits, 0x03)) throwCertParseError();
  if (bits.content.empty()) throw BaseException("range error");
  if (bits.content.front() != 0) throwCertParseError();
  PublicKeyValue value;
  if (kind != kKeyNone) {
    ASN1Object key;
    // The octet skipped is the unused-bits count; what follows is itself DER, a SEQUENCE of
    // modulus and exponent.
    if (!key.parse(ByteVec(bits.content.begin() + 1, bits.content.end()))) throwCertParseError();
    parsePublicKeyValue(key, id, kind, value);
  }
  // Keys of other algorithms (elliptic curves, DSA) are kept with their
  // identifier only; the RSA operations have nothing to work with.
  info.set(id, value);
}

void CertParser::parsePublicKeyValue(const ASN1Object& key, const AlgorithmIdentifier& id, int32_t kind,
                                     PublicKeyValue& value) {
  if (!key.isSequence() || childCount(key) != 2 || !childOf(key, 0).isInteger() || !childOf(key, 1).isInteger())
    throwCertParseError();
  const ByteVec& mod = childOf(key, 0).content;
  const ByteVec& exp = childOf(key, 1).content;
  if (kind == kKeyX500Rsa) {
    // The size argument is the first parameter's text without its first 8 characters. Shorter text
    // fails here, before substr could throw std::out_of_range; exactly 8 characters give an empty
    // size.
    if (id.parameters.empty() || id.parameters.front().size() < 8) throw BaseException("range error");
    value.setKeyWithSize(mod, exp, id.parameters.front().substr(8));
  } else {
    value.setKey(mod, exp, kind);
  }
}

void CertParser::parseExtensions(const ASN1Object& element, X509Extensions& block, const std::string& serialNumber) {
  TRACE_SCOPE("CertParser::parseExtensions");
  TRACE("%s START (sn:%s)", std::string(39, '*').c_str(), serialNumber.c_str());
  if (traceScope_.enabled()) TRACE("Extensions:\r\n%s", structureListing(element).c_str());
  // X.509 wraps the extensions in an explicit [3]. Tag number 3 is also that of BIT STRING, which
  // is why this type name is expected on a constructed element holding one SEQUENCE.
  if (!element.isConstructed() || element.getTypeName() != ASN1_BIT_STRING || childCount(element) != 1 ||
      !childOf(element, 0).isSequence())
    throwCertParseError();
  if (!block.parseExtensions(childOf(element, 0))) throwCertParseError();
  TRACE("*************************************** END");
}
