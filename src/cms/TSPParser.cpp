/*
 * Reads time-stamp responses and PKCS #7 tokens into text and byte fields, prints them and checks
 * their signature against trust anchors. parse tries three layouts in turn, each walking the ASN.1
 * tree by position through shared fill helpers, and then prints the fields section by section.
 * verify parses the token kept by parse again and also relies on fields parse filled, so parse has
 * to run first. Exceptions from a tree of the wrong shape are caught inside each layout attempt
 * and inside verify, and count as failure. getVerifiedSigningTime hands out the time only after
 * verify has succeeded.
 */
#include "cms/TSPParser.h"

#include <sstream>

#include "asn1/ASN1Decoder.h"
#include "asn1/Time.h"
#include "asn1/WrapWords.h"
#include "cms/HashDigest.h"
#include "cms/PK7Creator.h"
#include "cms/RSADigest.h"
#include "core/Exceptions.h"
#include "core/Trace.h"
#include "messages/TspMsgMap.h"
#include "x509/CertParser.h"
#include "x509/DerAccess.h"

namespace {

const std::string kOidTstInfo = "1 2 840 113549 1 9 16 1 4";
const char* const kCrlf = "\r\n";

const ASN1Object& at(const ASN1Object& node, int index) { return childOf(node, index); }

ObjectIdentifier oidOf(const ASN1Object& node) {
  ObjectIdentifier oid;
  CertParser::parseObjectIdentifier(node, oid);
  return oid;
}

std::string catalogName(const ASN1Object& node) { return UniString(oidOf(node).getName()).toString(); }

// ASN.1 time values are plain ASCII, so the content octets serve as text unchanged.
std::string timeChars(const ASN1Object& node) { return std::string(node.content.begin(), node.content.end()); }

ByteVec derOf(const ASN1Object& node) {
  ByteVec out;
  node.getData(out);
  return out;
}

// The signer-info SET: the last element of a SignedData, after the optional
// certificates and CRLs.
const ASN1Object& signerInfoSet(const ASN1Object& signedData) {
  int n = childCount(signedData);
  // Version, digest algorithms, content info and signer infos are mandatory, hence at least four
  // elements. With certificates present there are five and the SET moves from index 3 to 4, which
  // is why it is taken from the end.
  if (n < 4) throw IndexException(3, n, "ASN1Object unsigned []");
  return at(signedData, n - 1);
}

void fillIssuer(TSPParser& p, const ASN1Object& name) {
  TRACE_SCOPE("TSPParser::fillIssuer");
  TRACE("TimeStamp SignerInfo:");
  for (int k = 0; k < childCount(name); ++k) {
    // A name is a sequence of SETs; the first attribute of each is read, as type OID and value.
    const ASN1Object& atv = at(at(name, k), 0);
    ObjectIdentifier oid = oidOf(at(atv, 0));
    std::string value = at(atv, 1).getValueText(true);
    p.issuerTypes.push_back(UniString(oid.getName()).toString());
    // The value goes in with its type word in front, which parser2string splits off again. Types
    // and values are pushed in pairs, so equal indexes belong together.
    p.issuerValues.push_back(value);
    TRACE("\t%i ID=%s(%s) VALUE=%s", k, p.issuerTypes.back().c_str(), oid.getOidText().c_str(), value.c_str());
  }
}

void fillAttributes(TSPParser& p, const ASN1Object& attributes) {
  TRACE_SCOPE("TSPParser::fillAttributes");
  TRACE("TimeStamp SignerInfo Authenticated Attributes:");
  for (int a = 0; a < childCount(attributes); ++a) {
    const ASN1Object& attribute = at(attributes, a);
    ObjectIdentifier oid = oidOf(at(attribute, 0));
    TRACE("\t%i ID=%s(%s) ", a, UniString(oid.getName()).toString().c_str(), oid.getOidText().c_str());
    if (oid.getOidText() == OI_MESSAGE_DIGEST) {
      // An attribute is a SEQUENCE of an OID and a SET of values, so the digest is the first child
      // of the second child. It is kept as text for printing and as raw bytes.
      const ASN1Object& value = at(at(attribute, 1), 0);
      p.signerMessageDigest = decodedText(value);
      p.signerMessageDigestBytes = value.content.toVector();
      TRACE("MessageDigest=%s", p.signerMessageDigest.c_str());
    }
  }
}

void fillStatus(TSPParser& p, const ASN1Object& status) {
  TRACE_SCOPE("TSPParser::fillStatus");
  TRACE("TimeStamp Response Status:");
  p.statusList.clear();
  for (int i = 0; i < childCount(status); ++i) {
    p.statusList.push_back(decodedText(at(status, i)));
    TRACE("\t%i. VALUE=%s", i, p.statusList.back().c_str());
  }
}

// The fields of a TSTInfo; the time is its genTime.
void fillTstInfo(TSPParser& p, const ASN1Object& t) {
  TRACE_SCOPE("TSPParser::fillTstInfo");
  TRACE("TimeStamp Response TSInfo:");
  p.version = decodedText(at(t, 0));
  p.tsaPolicyId = catalogName(at(t, 1));
  const ASN1Object& imprint = at(t, 2);
  // The imprint is an algorithm identifier followed by the digest, so the OID lies one level
  // deeper than the digest.
  ObjectIdentifier alg = oidOf(at(at(imprint, 0), 0));
  p.imprintAlgorithm = UniString(alg.getName()).toString();
  p.imprintAlgorithmOid = alg.getOidText();
  p.imprintDigest = decodedText(at(imprint, 1));
  p.imprintDigestBytes = at(imprint, 1).content.toVector();
  p.serialNumber = decodedText(at(t, 3));
  p.signingTime = timeChars(at(t, 4));
  p.nonce.clear();
  // Accuracy, ordering, nonce and further optional fields may follow the time. The nonce is the
  // only INTEGER among them, so it is found by type; without one it stays empty.
  for (int i = 5; i < childCount(t); ++i)
    if (at(t, i).isInteger()) p.nonce = decodedText(at(t, i));
  TRACE("Version=%s", p.version.c_str());
  TRACE("TSAPolicyID=%s", p.tsaPolicyId.c_str());
  TRACE("digestAlgorithm=%s(%s)", p.imprintAlgorithm.c_str(), p.imprintAlgorithmOid.c_str());
  TRACE("messageDigest=%s", p.imprintDigest.c_str());
  TRACE("serialNumber=%s", p.serialNumber.c_str());
  TRACE("SigningTime=%s", p.signingTime.c_str());
}

// The signer info of a SignedData: issuer, serial, digest, attributes,
// signature algorithm and value.
void fillSignerInfo(TSPParser& p, const ASN1Object& si) {
  TRACE_SCOPE("TSPParser::fillSignerInfo");
  // The second element pairs the issuer's name with the certificate's serial number.
  fillIssuer(p, at(at(si, 1), 0));
  p.signerSerialNumber = decodedText(at(at(si, 1), 1));
  TRACE("Serialnumber=%s", p.signerSerialNumber.c_str());
  p.hashAlgorithm = catalogName(at(at(si, 2), 0));
  TRACE("HashAlgorithm=%s", p.hashAlgorithm.c_str());
  // Signed attributes are optional and carry the tag 0xA0. When present they occupy index 3 and
  // push the signature algorithm from 3 to 4 and the signature from 4 to 5; k is that shift.
  int k = 0;
  if (firstOctet(at(si, 3)) == 0xA0) {
    fillAttributes(p, at(si, 3));
    k = 1;
  }
  p.signAlgorithm = catalogName(at(at(si, 3 + k), 0));
  TRACE("SignAlgorithm=%s", p.signAlgorithm.c_str());
  // The tags are checked before the content is taken as a signature; the exception makes the
  // calling layout attempt return false.
  if (!hasIdentifier(si, 0x30) || !hasIdentifier(at(si, 4 + k), 0x04))
    throw BaseException("SignerInfo signature is no OCTET STRING");
  p.signature = decodedText(at(si, 4 + k));
  p.signatureBytes = at(si, 4 + k).content.toVector();
  TRACE("Signature=%s", p.signature.c_str());
}

bool tryParse(const ByteVec& token, ASN1Object& root) {
  if (!root.parse(token)) return false;
  return true;
}

}  // namespace

UniString tspLabelText(int32_t flag) {
  int32_t id = 0;
  // The flags are the ones parser2string passes to print with each section. A flag without a label
  // gives its number, so 3 yields "TSPParser3".
  switch (flag) {
    case 1: id = TSP_STATUS; break;
    case 2: id = TSP_VERSION; break;
    case 4: id = TSP_POLICYID; break;
    case 8: id = TSP_SERIALNUMBER; break;
    case 16: id = TSP_SIGNINGTIME; break;
    case 32: id = TSP_SIGNERINFO; break;
    case 64: id = TSP_SIGNER_SERIALNUMBER; break;
    case 128: id = TSP_SIGNER_MESSAGEDIGEST_ALGORITHM; break;
    case 256: id = TSP_SIGNER_MESSAGEDIGEST; break;
    case 512: id = TSP_SIGNATUREALGORITHM; break;
    case 1024: id = TSP_SIGNATURE; break;
    case 2048: id = TSP_MESSAGEDIGEST; break;
    default: return UniString(("TSPParser" + std::to_string(flag)).c_str());
  }
  return UniString(getTspMsgText(id));
}

TSPParser::TSPParser() : TreePrinter(nullptr, StatusNodeName("TSPParser")) {}

TSPParser::~TSPParser() = default;

bool TSPParser::parse(const ByteVec& token) {
  TRACE_SCOPE("TSPParser::parse");
  isPkcs7 = isIetf = isIetfFromPkcs7 = false;
  // A result from an earlier token must not carry over to this one.
  verified_ = false;
  // verify works on this copy, not on the tree built while filling the fields.
  parsedToken_ = token;
  // The first layout that fits ends the search, so at most one of the three flags is set.
  if (fillValuesIETF(token))
    isIetf = true;
  else if (fillValuesPKCS7(token))
    isPkcs7 = true;
  else if (fillValuesIETFFromPKCS7(token))
    isIetfFromPkcs7 = true;
  // Called for the sections it prints; the joined text is dropped. It runs even when no layout
  // fitted.
  UniString scratch;
  parser2string(scratch);
  return isIetf || isPkcs7 || isIetfFromPkcs7;
}

bool TSPParser::fillValuesIETF(const ByteVec& token) {
  TRACE_SCOPE("TSPParser::fillValuesIETF");
  try {
    ASN1Object root;
    if (!tryParse(token, root)) return false;
    // A response is a status followed by a ContentInfo; below that lie the [0] wrapper and then
    // the SignedData.
    const ASN1Object& s = at(at(at(root, 1), 1), 0);
    TRACE("TimeStamp Response:");
    fillStatus(*this, at(root, 0));
    const ASN1Object& si = at(signerInfoSet(s), 0);
    ASN1Object t;
    // The TSTInfo is DER inside an OCTET STRING, so its octets need a parse of their own.
    if (!t.parse(contentOctetsOf(at(at(at(s, 2), 1), 0)))) return false;
    TRACE("HashAlgorithm=%s", catalogName(at(at(at(s, 1), 0), 0)).c_str());
    TRACE("ID=%s", oidOf(at(at(s, 2), 0)).getOidText().c_str());
    fillSignerInfo(*this, si);
    fillTstInfo(*this, t);
    return true;
  } catch (const std::exception& e) {
    TRACE("%s", e.what());
    return false;
  }
}

bool TSPParser::fillValuesPKCS7(const ByteVec& token) {
  TRACE_SCOPE("TSPParser::fillValuesPKCS7");
  try {
    ASN1Object root;
    if (!tryParse(token, root)) return false;
    // The listing walks the whole tree, so it is built only while tracing is on.
    if (traceIsOn()) {
      std::ostringstream listing;
      root.printStructure(listing, {});
      TRACE("TimeStamp Response: %s", listing.str().c_str());
    }
    // Without a status in front, the SignedData sits one level higher than in a response.
    const ASN1Object& s = at(at(root, 1), 0);
    // Too few elements means another layout, answered here before signerInfoSet would throw.
    if (childCount(s) <= 3) return false;
    const ASN1Object& si = at(signerInfoSet(s), 0);
    std::string contentType = oidOf(at(at(s, 2), 0)).getOidText();
    TRACE("ID=%s", contentType.c_str());
    fillSignerInfo(*this, si);
    // This is the SignedData's version; for an RFC 3161 token fillTstInfo replaces it with the
    // TSTInfo's.
    version = decodedText(at(s, 0));
    if (contentType == kOidTstInfo) {
      // An RFC 3161 token: its TSTInfo holds the time and the imprint.
      ASN1Object t;
      if (!t.parse(contentOctetsOf(at(at(at(s, 2), 1), 0)))) return false;
      fillTstInfo(*this, t);
      return true;
    }
    // Otherwise the attributes by their types, not by position.
    const ASN1Object& attributes = at(si, 3);
    // Without a TSTInfo the signed attributes are the only source of the time, so a signer info
    // lacking them is refused.
    if (firstOctet(attributes) != 0xA0) return false;
    bool haveTime = false;
    for (int a = 0; a < childCount(attributes); ++a) {
      const ASN1Object& attribute = at(attributes, a);
      std::string oid = oidOf(at(attribute, 0)).getOidText();
      const ASN1Object& value = at(at(attribute, 1), 0);
      if (oid == OI_MESSAGE_DIGEST) {
        // The digest of the signed content stands in for the imprint, as this form has no imprint
        // field.
        imprintDigest = decodedText(value);
        imprintDigestBytes = value.content.toVector();
      } else if (oid == OI_SIGNING_TIME) {
        signingTime = timeChars(value);
        haveTime = true;
      }
    }
    // A signing time is required for success, a message digest is not.
    return haveTime;
  } catch (const std::exception& e) {
    TRACE("%s", e.what());
    return false;
  }
}

bool TSPParser::fillValuesIETFFromPKCS7(const ByteVec& token) {
  TRACE_SCOPE("TSPParser::fillValuesIETFFromPKCS7");
  try {
    ASN1Object root;
    if (!tryParse(token, root)) return false;
    const ASN1Object& s = at(at(at(root, 1), 1), 0);
    // In this layout the TSTInfo is part of the tree itself and is not parsed out of an OCTET
    // STRING. The positions below are fixed: certificates at 3, signer infos at 4, and no signed
    // attributes before the signature algorithm.
    const ASN1Object& t = at(at(at(s, 2), 1), 0);
    fillStatus(*this, at(root, 0));
    fillIssuer(*this, at(at(at(t, 6), 0), 0));
    signerSerialNumber = decodedText(at(t, 3));
    hashAlgorithm = catalogName(at(at(at(t, 2), 0), 0));
    fillTstInfo(*this, t);
    // No messageDigest attribute is read in this form, so the imprint fills the signer's digest
    // fields as well.
    signerMessageDigest = imprintDigest;
    signerMessageDigestBytes = imprintDigestBytes;
    TRACE("Cert");
    // verify takes the signer's certificate from here when it is set, instead of searching by
    // issuer and serial number.
    certificateBytes = derOf(at(at(s, 3), 0));
    const ASN1Object& si = at(at(s, 4), 0);
    signAlgorithm = catalogName(at(at(si, 3), 0));
    signature = decodedText(at(si, 4));
    signatureBytes = at(si, 4).content.toVector();
    return true;
  } catch (const std::exception& e) {
    TRACE("%s", e.what());
    return false;
  }
}

void TSPParser::parser2string(UniString& out) {
  TRACE_SCOPE("TSPParser::parser2string");
  // The text grows in two ways at once: o starts with what out held and collects everything, while
  // emit prints each section under its own flag.
  std::u16string o = out.wstr();
  auto label = [](int id) { return getTspMsgText(id); };
  auto widen = [](const std::string& s) { return UniString(s.c_str()).wstr(); };
  const std::u16string crlf = u"\r\n";
  auto emit = [&](const std::u16string& w, int32_t flag) { print(UniString(w), flag); };
  std::u16string w;
  if (!statusList.empty()) {
    w = label(TSP_STATUS) + crlf;
    for (const std::string& s : statusList)
      if (s.size() == 1 && s[0] >= '0' && s[0] <= '5') w += label(TSP_STATUS_0 + (s[0] - '0')) + crlf;
    o += w;
    emit(w, 1);
  }
  std::string gui = Time::asn1Time2guiTime(signingTime);
  TRACE("asn1Time=%s", signingTime.c_str());
  TRACE("guiTime=%s", gui.c_str());
  w = label(TSP_SIGNINGTIME) + crlf + widen(gui);
  if (!timeNote.empty()) w += crlf + timeNote;
  o += crlf + crlf + w;
  emit(w, 16);
  w = label(TSP_SIGNERINFO) + crlf;
  for (size_t i = 0; i < issuerValues.size() && i < issuerTypes.size(); ++i) {
    const std::string& v = issuerValues[i];
    size_t blank = v.find(' ');
    // The first blank ends the type word, so "T a b" gives type "T" and text "a b". Without a
    // blank the whole value is the type and the text is empty.
    std::string type = blank == std::string::npos ? v : v.substr(0, blank);
    std::string text = blank == std::string::npos ? std::string() : v.substr(blank + 1);
    bool wide = isWideStringType(type);
    TRACE("typestr=%s, isHexOfWC=%s, val=%s", type.c_str(), wide ? "true" : "false", text.c_str());
    std::u16string value;
    if (wide) {
      // Hex of UTF-16 code units: "hh hh " per byte, high byte first.
      std::vector<int> bytes;
      std::istringstream in(text);
      std::string pair;
      while (in >> pair) bytes.push_back(static_cast<int>(std::strtol(pair.c_str(), nullptr, 16)));
      // The decoder's hex ends in a zero unit, which ends the text.
      for (size_t b = 0; b + 1 < bytes.size(); b += 2) {
        // Two bytes make one unit: 00 41 00 42 00 00 reads as "AB" and stops at the zero unit. The
        // loop condition drops an odd last byte.
        char16_t unit = static_cast<char16_t>((bytes[b] << 8) | bytes[b + 1]);
        if (unit == u'\0') break;
        value += unit;
      }
    } else {
      value = widen(text);
    }
    w += widen(issuerTypes[i]) + u": " + value + crlf;
  }
  o += crlf + crlf + w;
  emit(w, 32);
  w = label(TSP_SIGNER_SERIALNUMBER) + widen(signerSerialNumber);
  o += crlf + w;
  emit(w, 64);
  w = label(TSP_SIGNATURE) + crlf + widen(wrapWords(0, signature, 16, "\r\n"));
  o += crlf + crlf + w;
  emit(w, 1024);
  o += crlf;
  w = label(TSP_SIGNATUREALGORITHM) + widen(signAlgorithm);
  o += w;
  emit(w, 512);
  o += crlf + crlf;
  w = label(TSP_SIGNER_MESSAGEDIGEST) + crlf + widen(wrapWords(0, signerMessageDigest, 16, "\r\n"));
  o += w;
  emit(w, 256);
  o += crlf;
  w = label(TSP_SIGNER_MESSAGEDIGEST_ALGORITHM) + widen(hashAlgorithm) + crlf;
  o += w;
  emit(w, 128);
  printSeparator();
  out = UniString(o);
  (void)kCrlf;
}

bool TSPParser::verify(const std::vector<X509Certificate>& trustAnchors, const ByteVec* expectedImprint) {
  TRACE_SCOPE("TSPParser::verify");
  // Cleared first, so each early return below leaves the token unverified.
  verified_ = false;
  try {
    ASN1Object root;
    if (!root.parse(parsedToken_)) return false;
    // A TimeStampResp holds the token as its second element.
    const ASN1Object* contentInfo = &root;
    // The first element tells the two forms apart: a ContentInfo starts with its type OID, a
    // response with the status SEQUENCE.
    if (childCount(root) > 0 && !at(root, 0).isObjectIdentifier()) contentInfo = &at(root, 1);
    if (oidOf(at(*contentInfo, 0)).getOidText() != OI_SIGNED_DATA) return false;
    const ASN1Object& s = at(at(*contentInfo, 1), 0);
    const ASN1Object& si = at(signerInfoSet(s), 0);
    std::vector<X509Certificate> carried;
    // signerInfoSet has already ensured four elements, so index 3 exists. Without certificates it
    // holds the CRLs or the signer infos, whose tags differ from 0xA0.
    if (firstOctet(at(s, 3)) == 0xA0) {
      const ASN1Object& certs = at(s, 3);
      for (int i = 0; i < childCount(certs); ++i) {
        X509Certificate c;
        // A certificate that cannot be read is passed over; the signer may still be among the
        // others.
        if (c.init(at(certs, i), false)) carried.push_back(c);
      }
    }
    X509Certificate signer;
    bool haveSigner = false;
    if (!certificateBytes.empty()) {
      haveSigner = signer.init(certificateBytes, false);
    } else {
      // The signer info names its certificate by issuer and serial number, and a negative index
      // means the token does not carry it.
      int index = findByIssuerAndSerial(carried, at(si, 1));
      if (index >= 0) {
        signer = carried[static_cast<size_t>(index)];
        haveSigner = true;
      }
    }
    if (!haveSigner) {
      TRACE("no certificate of the time-stamp authority");
      return false;
    }
    ByteVec content = contentOctetsOf(at(at(at(s, 2), 1), 0));
    std::string digestOid = oidOf(at(at(si, 2), 0)).getOidText();
    HashDigest contentDigest;
    // The signer info chooses the digest algorithm, and both the digest code and the signature
    // check have to know it.
    if (!contentDigest.init(digestOid, content) || hashAlgorithmOf(digestOid) < 0) return false;
    ByteVec signedDigest = contentDigest.bytes();
    int k = 0;
    // With signed attributes the signature covers them and not the content. Their messageDigest
    // must therefore equal the content's digest, or the signature would say nothing about the
    // content.
    if (firstOctet(at(si, 3)) == 0xA0) {
      const ASN1Object& attributes = at(si, 3);
      bool digestOk = false;
      for (int a = 0; a < childCount(attributes); ++a) {
        const ASN1Object& attribute = at(attributes, a);
        if (oidOf(at(attribute, 0)).getOidText() == OI_MESSAGE_DIGEST)
          digestOk = at(at(attribute, 1), 0).content == contentDigest.bytes();
      }
      if (!digestOk) {
        TRACE("messageDigest does not match the content");
        return false;
      }
      ByteVec der = derOf(attributes);
      // The signature is computed over the attributes as a SET, so the tag A0 they carry in the
      // message becomes 31 before hashing. The length octets stay the same.
      der[0] = 0x31;
      HashDigest attributeDigest;
      attributeDigest.init(digestOid, der);
      signedDigest = attributeDigest.bytes();
      k = 1;
    }
    SMIME smime;
    // The signature is the element after its algorithm: index 4 without signed attributes, 5 with
    // them.
    if (!smime.verify(signedDigest, at(si, 4 + k).content.toVector(), signer, digestOid)) {
      TRACE("signature of the token does not verify");
      return false;
    }
    // The authority's certificate: an anchor itself, or issued by one.
    ByteVec signerDer = derOf(std::as_const(signer.certificateTree).node());
    bool trusted = false;
    for (const X509Certificate& anchor : trustAnchors) {
      // An anchor equal to the signer's certificate byte for byte settles the matter without a
      // further signature check.
      if (derOf(anchor.certificateTree.node()) == signerDer) {
        trusted = true;
        break;
      }
      // The anchor's subject must equal the signer's issuer in DER, byte for byte; others are
      // skipped before any RSA work.
      if (derOf(anchor.getTBSChild(anchor.subjectIndex)) != derOf(signer.getTBSChild(signer.issuerIndex))) continue;
      const std::string& sigOid = signer.signatureAlgorithm.algorithm.getOidText();
      HashDigest tbs;
      HashAlgorithm hash = -1;
      // The certificate's signed part is hashed with the algorithm its own signature names; an
      // unknown one moves on to the next anchor.
      if (!getHashAlgorithm(sigOid, hash) || !tbs.initAlgorithm(hash, derOf(static_cast<const X509Certificate&>(signer).getTBSObject()))) continue;
      RSASignatureInput input;
      // The BIT STRING's content begins with its unused-bits octet.
      input.signature = signer.signatureValue;
      // For a 2048-bit key this turns 257 content bytes into the 256 of the signature.
      if (!input.signature.empty()) input.signature.erase(input.signature.begin());
      input.modulus = anchor.subjectPublicKeyInfo.publicKey.modulus;
      input.exponent = anchor.subjectPublicKeyInfo.publicKey.publicExponent;
      RSADigest rsa;
      // tolerantPadding keeps its default of false, so the strict block form applies and matches
      // also compares the algorithm named in the DigestInfo.
      rsa.computeSigModExp(input);
      if (rsa.matches(tbs.bytes(), hash)) {
        trusted = true;
        break;
      }
    }
    if (!trusted) {
      TRACE("certificate of the time-stamp authority does not lead to a trust anchor");
      return false;
    }
    // A null pointer skips this comparison. Otherwise the caller's digest must equal the imprint
    // bytes parse stored, which ties the token to the caller's data.
    if (expectedImprint != nullptr && *expectedImprint != imprintDigestBytes) {
      TRACE("imprint differs");
      return false;
    }
    verified_ = true;
    return true;
  } catch (const std::exception& e) {
    TRACE("%s", e.what());
    return false;
  }
}

bool TSPParser::getVerifiedSigningTime(std::string& out) const {
  // out is emptied first, so a caller never keeps an older time after false, which is also the
  // answer for an empty signing time.
  out.clear();
  if (!verified_) return false;
  out = signingTime;
  return !out.empty();
}
