/*
 * Decodes an OCSP answer in fill() and decides in judge() whether it counts for one certificate.
 * fill() unwraps the outer response down to the basic response and hands its parts to the fill
 * helpers; with enclosed certificates it also looks for the one that verifies the signature.
 * judge() works on what fill() left behind, so it must run afterwards, and it stops at the first
 * failed test: CertID, signature, signer's authority, then times. Both share status, tbs,
 * certificates and signatureVerified, and judge() may change the last three. getResponseText()
 * turns the result into text for the user.
 */
#include "net/OCSPResponse.h"

#include <sstream>

#include "asn1/Time.h"
#include "asn1/WrapWords.h"
#include "cms/HashDigest.h"
#include "core/Trace.h"
#include "core/UniString.h"
#include "messages/EnumStringMap.h"
#include "messages/OCSP2StrMap.h"
#include "net/OCSPRequest.h"
#include "x509/CertParser.h"
#include "x509/DerAccess.h"

namespace {

// Written as decodedText() renders an identifier, with spaces between the arcs, because fill()
// compares the two strings directly.
constexpr const char* kBasicResponse = "1 3 6 1 5 5 7 48 1 1";

std::string listing(const ASN1Object& tree) {
  std::ostringstream out;
  tree.printStructure(out, {});
  return out.str();
}

std::string hexText(const ByteVec& bytes) {
  std::string out;
  bytesToHexString(bytes, out);
  return out;
}

// Yields the whole element, tag and length included, so the hashes and comparisons below work on
// complete encodings and not on bare content octets.
ByteVec encodedOf(const ASN1Object& node) {
  ByteVec out;
  node.getData(out);
  return out;
}

int64_t secondsOf(const std::string& text) { return Time(text).utcSeconds(); }

}  // namespace

const char* ocspJudgementText(OcspJudgement judgement) noexcept {
  switch (judgement) {
    case OcspJudgement::Verified: return "verified";
    case OcspJudgement::NotSuccessful: return "response not successful";
    case OcspJudgement::NoMatchingCertID: return "no answer for the certificate asked about";
    case OcspJudgement::BadSignature: return "signature not verified";
    case OcspJudgement::UnauthorisedSigner: return "signer not authorised by the issuer";
    case OcspJudgement::NotCurrent: return "answer not current";
  }
  return "";
}

// Four judgements have a catalog key. For Verified and NotSuccessful the key stays 0 and the
// English text is returned without asking the catalog.
std::string ocspJudgementCause(OcspJudgement judgement) {
  int32_t key = 0;
  switch (judgement) {
    case OcspJudgement::NoMatchingCertID: key = OCSP_JUDGEMENT_NO_MATCHING_CERTID; break;
    case OcspJudgement::BadSignature: key = OCSP_JUDGEMENT_BAD_SIGNATURE; break;
    case OcspJudgement::UnauthorisedSigner: key = OCSP_JUDGEMENT_UNAUTHORISED_SIGNER; break;
    case OcspJudgement::NotCurrent: key = OCSP_JUDGEMENT_NOT_CURRENT; break;
    default: break;
  }
  const char* english = ocspJudgementText(judgement);
  return key != 0 ? catalogTextOr(getOcspMsgText(key), english) : std::string(english);
}

ByteVec certificateBytes(const X509Certificate& certificate) { return encodedOf(certificate.certificateTree.node()); }

// Hashes the child's TBS part under the child's own signature algorithm and checks the child's
// signature value against the parent. Names, dates and key usage are not looked at;
// signerAuthorised() tests usage and dates itself. A digest that cannot be set up and any
// exception both count as not signed.
bool isSignedBy(X509Certificate& child, const X509Certificate& parent) {
  TRACE_SCOPE("isSignedBy");
  try {
    ByteVec tbs = encodedOf(*child.getTBSObject());
    HashDigest digest;
    if (!digest.init(child.signatureAlgorithm.algorithm.oidText, tbs)) return false;
    return X509Certificate::verifyHash(digest.bytes(), child.signatureValue, certificateBytes(parent));
  } catch (...) {
    return false;
  }
}

void Response::reset() {
  certID.clear();
  // 2 means unknown, so an entry whose status was never decoded does not read as good, which is 0.
  certStatus = 2;
  thisUpdate.clear();
  nextUpdate.clear();
  revocationTime.clear();
  revocationReason = -1;
}

std::string Response::getCertIDSerialnumber() const {
  TRACE_SCOPE("Response::getCertIDSerialnumber");
  ASN1Object id;
  if (!id.parse(certID)) {
    TRACE("bad certIDObject");
    return std::string();
  }
  if (traceIsOn()) TRACE("certIDObject=%s", listing(id).c_str());
  // A CertID consists of hash algorithm, issuer name hash, issuer key hash and serial number, so
  // the serial is child 3 and four children must exist.
  if (childCount(id) < 4) return std::string();
  return decodedText(childOf(id, 3));
}

void TBSResponse::reset() {
  responderName.clear();
  responderKeyHash.clear();
  producedAt.clear();
  response.reset();
  responses.clear();
  encoded.clear();
}

// True means the message could be decoded, not that it is a usable answer: a response with an
// error status also returns true, so callers still need status or judge().
bool OCSPResponse::fill(const ByteVec& bytes) {
  TRACE_SCOPE("OCSPResponse::fill");
  tbs.reset();
  signatureAlgorithm.clear();
  signature.clear();
  certificates.clear();
  rawBytes = bytes;
  // A verdict on earlier bytes must not carry over: verifySignature() only ever sets this flag to
  // true, and isTrusted() reads judgement.
  signatureVerified = false;
  judgement = OcspJudgement::NotSuccessful;

  // Exactly 4 * 1024 * 1024 = 4194304 bytes are still accepted; one more is refused before any
  // parsing.
  if (bytes.size() > kMaxResponseSize) {
    TRACE("response too large (%i bytes) -> false", static_cast<int>(bytes.size()));
    status = 6;
    return false;
  }
  ASN1Object tree;
  if (!tree.parse(bytes)) {
    TRACE("response not asn1 -> false");
    return false;
  }
  if (traceIsOn()) TRACE("Response Struktur (Bytes=%i):\r\n%s", static_cast<int>(bytes.size()), listing(tree).c_str());
  try {
    if (!fillResponseStatus(childOf(tree, 0))) {
      TRACE("Response Status Unbekannt");
      return false;
    }
    // An error answer carries no response bytes, so decoding ends here with tbs empty, and judge()
    // will report NotSuccessful.
    if (status != 0) {
      TRACE("Response Status nicht SUCCESSFUL (%i)", status);
      return true;
    }
    TRACE("Response Status SUCESSFUL");
    // Child 1 is the explicit [0] wrapper; the sequence of response type and octet string lies one
    // level below it.
    const ASN1Object& responseBytes = childOf(childOf(tree, 1), 0);
    std::string type = decodedText(childOf(responseBytes, 0));
    if (type != kBasicResponse) {
      TRACE("ResponseType=%s / Nicht Akzeptiert", type.c_str());
      status = 6;
      return false;
    }
    TRACE("ResponseType=%s / Akzeptiert", type.c_str());
    // The basic response is encoded a second time inside this octet string, so its content needs a
    // parse of its own.
    const ASN1Object& octets = childOf(responseBytes, 1);
    ASN1Object basic;
    if (!octets.isOctetString() || !basic.parse(contentOctetsOf(octets))) {
      status = 6;
      return false;
    }
    if (traceIsOn()) TRACE("Inner Response Struktur \r\n%s", listing(basic).c_str());
    fillTBSResponse(childOf(basic, 0));
    fillSignature(childOf(basic, 1), childOf(basic, 2));
    // certs is optional: without it the CA or a responder already held
    // signed the answer, and judge() tries those.
    if (childCount(basic) > 3) fillCerts(childOf(childOf(basic, 3), 0));
  } catch (...) {
    // Fields filled before the exception keep their values, but status 6 makes judge() refuse the
    // answer.
    status = 6;
    return false;
  }
  if (!certificates.empty()) verifySignature();
  return true;
}

// Maps the protocol's value to the numbering used in this class, which closes the gap at 4:
// content 05 gives status 4 and 06 gives status 5. An element that is not an ENUMERATED (0x0A), or
// content outside the table such as 04, leaves status 6 and returns false.
bool OCSPResponse::fillResponseStatus(const ASN1Object& element) {
  TRACE_SCOPE("OCSPResponse::fillResponseStatus");
  std::string text = hexText(ByteVec(element.content.begin(), element.content.end()));
  TRACE("ResponseStatus=*%s*", text.c_str());
  static const struct {
    const char* prefix;
    int value;
  } kTable[] = {{"00", 0}, {"01", 1}, {"02", 2}, {"03", 3}, {"05", 4}, {"06", 5}};
  status = 6;
  if (element.identifier.empty() || element.identifier.front() != 0x0A) return false;
  for (const auto& row : kTable)
    if (text.rfind(row.prefix, 0) == 0) status = row.value;
  return status != 6;
}

void OCSPResponse::fillTBSResponse(const ASN1Object& element) {
  TRACE_SCOPE("OCSPResponse::fillTBSResponse");
  if (traceIsOn()) TRACE("%s", listing(element).c_str());
  // The signature covers this whole element, so verifySignature() and judge() hash exactly these
  // bytes.
  tbs.encoded = encodedOf(element);
  int at = 0;
  // The version is optional and tagged [0], while the responder ID is [1] or [2]. The mask 0xE0
  // keeps the class and constructed bits: a first octet of 0xA0 shifts the remaining fields to
  // children 1, 2 and 3, whereas 0xA1 leaves them at 0, 1 and 2.
  if (childCount(element) > 0 && (firstOctet(childOf(element, 0)) & 0xE0) == 0xA0 &&
      tagNumberOf(childOf(element, 0)) == 0)
    at = 1;
  fillResponderID(childOf(element, at));
  tbs.producedAt = decodedText(childOf(element, at + 1));
  TRACE("ProducedAt=%s", tbs.producedAt.c_str());
  const ASN1Object& list = childOf(element, at + 2);
  for (int i = 0; i < childCount(list); ++i) {
    Response single;
    fillResponse(childOf(list, i), single);
    tbs.responses.push_back(single);
  }
  // An answer without entries counts as malformed: fill() catches this and sets status 6. The
  // throw also keeps front() from running on an empty vector.
  if (tbs.responses.empty()) throw IndexException(0, 0, "ASN1Object unsigned []");
  // A provisional choice, which judge() replaces with the entry that matches the certificate.
  tbs.response = tbs.responses.front();
}

// The responder is named either by [1], a name, or by [2], a key hash; the other field stays empty
// from the reset in fill(). judge() does not depend on either, since the signer is found by trying
// the signature.
void OCSPResponse::fillResponderID(const ASN1Object& element) {
  TRACE_SCOPE("OCSPResponse::fillResponderID");
  switch (tagNumberOf(element)) {
    case 1:
      TRACE("parse Name...");
      CertParser::parseName(childOf(element, 0), tbs.responderName);
      TRACE("parse Name Successful");
      break;
    case 2: {
      const ASN1Object& hash = childOf(element, 0);
      tbs.responderKeyHash.assign(hash.content.begin(), hash.content.end());
      TRACE("KeyHash=%s", hexText(tbs.responderKeyHash).c_str());
      break;
    }
    default:
      break;
  }
}

// An unexpected status tag falls through the switch and leaves certStatus at 2 from reset(), so it
// reads as unknown.
void OCSPResponse::fillResponse(const ASN1Object& element, Response& out) {
  TRACE_SCOPE("OCSPResponse::fillResponse");
  if (traceIsOn()) TRACE("Strukur=\r\n%s", listing(element).c_str());
  out.reset();
  out.certID = encodedOf(childOf(element, 0));
  const ASN1Object& status = childOf(element, 1);
  switch (tagNumberOf(status)) {
    case 0:
      TRACE("CertStatus= GOOD");
      out.certStatus = 0;
      break;
    case 1:
      TRACE("CertStatus= REVOKED");
      out.certStatus = 1;
      out.revocationTime = decodedText(childOf(status, 0));
      TRACE("revocationTime=%s", out.revocationTime.c_str());
      // The revocation time is a direct child of the status, but the optional reason sits one
      // level deeper inside its own tag. Only a single-octet value is taken: octet 01 gives 1,
      // anything longer or empty leaves -1.
      if (const ASN1Object* reason = childOrNull(status, 1)) {
        const ASN1Object* value = childOrNull(*reason, 0);
        if (value != nullptr && value->content.size() == 1) out.revocationReason = value->content[0];
      }
      break;
    case 2:
      TRACE("CertStatus= UNKNOWN");
      out.certStatus = 2;
      break;
    default:
      break;
  }
  out.thisUpdate = decodedText(childOf(element, 2));
  TRACE("thisUpdate=%s", out.thisUpdate.c_str());
  // Optional parts start at child 3 and are told apart by tag, not by position. Only [0], the
  // nextUpdate, is read; other tags, such as extensions under [1], are passed over.
  for (int i = 3; i < childCount(element); ++i) {
    const ASN1Object& next = childOf(element, i);
    if ((firstOctet(next) & 0xE0) == 0xA0 && tagNumberOf(next) == 0 && childCount(next) > 0)
      out.nextUpdate = decodedText(childOf(next, 0));
  }
}

void OCSPResponse::fillSignature(const ASN1Object& algorithm, const ASN1Object& bits) {
  TRACE_SCOPE("OCSPResponse::fillSignature");
  std::string oid = decodedText(childOf(algorithm, 0));
  signatureAlgorithm.setText(oid);
  TRACE("Signature Algorithm=%s", oid.c_str());
  // The first content octet of a BIT STRING counts unused bits and is not part of the signature.
  // With one octet or none the signature stays empty.
  if (bits.content.size() > 1) signature.assign(bits.content.begin() + 1, bits.content.end());
  if (traceIsOn()) TRACE("Signature (hex) =%s", hexText(signature).c_str());
}

// Stops at the first certificate that does not parse, but keeps those read before it. The cap of
// 64 also bounds the number of signature checks in verifySignature().
void OCSPResponse::fillCerts(const ASN1Object& sequence) {
  TRACE_SCOPE("OCSPResponse::fillCerts");
  TRACE("Anzahl Zertifikate in ASN1Struktur=%i", childCount(sequence));
  certificates.clear();
  for (int i = 0; i < childCount(sequence) && i < kMaxCertificates; ++i) {
    TRACE("Parse Zertifikate %i ...", i + 1);
    X509Certificate cert;
    if (!cert.init(childOf(sequence, i), false) || !cert.valid) {
      TRACE("Parse Zertifikate %i ... FAILED", i + 1);
      break;
    }
    certificates.push_back(std::move(cert));
    TRACE("Parse Zertifikate %i ... SUCCESSFUL", i + 1);
  }
}

// Tries the enclosed certificates in order and, on the first success, shrinks the list to that
// one, because judge() takes certificates.front() as the signer. If none verifies, list and flag
// stay as they are and judge() tries the issuer and the trusted responders. Success only shows
// that the key fits; signerAuthorised() settles whether the signer may answer.
void OCSPResponse::verifySignature() {
  TRACE_SCOPE("OCSPResponse::verifySignature");
  TRACE("Verify Response Signature (Alg: %s)....", signatureAlgorithm.oidText.c_str());
  HashDigest digest;
  if (!digest.init(signatureAlgorithm.oidText, tbs.encoded)) return;
  if (traceIsOn()) {
    TRACE("Hash:");
    TRACE_HEX(digest.bytes().data(), static_cast<int32_t>(digest.bytes().size()));
    TRACE("Sign:");
    TRACE_HEX(signature.data(), static_cast<int32_t>(signature.size()));
  }
  for (size_t i = 0; i < certificates.size(); ++i) {
    TRACE("Zertifikat (%d/%d) = %s", static_cast<int>(i + 1), static_cast<int>(certificates.size()),
          certificates[i].getSubjectLabel("2 5 4 3").c_str());
    bool verified = X509Certificate::verifyHash(digest.bytes(), signature, certificateBytes(certificates[i]));
    TRACE("Verify Result=%i", verified ? 1 : 0);
    if (verified) {
      signatureVerified = true;
      // The copy has to come first, since clear() destroys the element it is taken from.
      X509Certificate signer = certificates[i];
      certificates.clear();
      certificates.push_back(std::move(signer));
      return;
    }
  }
}

// A signer passes in one of three ways: it is the issuer, it is a configured responder, or the
// issuer delegated to it. The first two compare complete encodings and return early, so the tests
// of usage, signature and dates apply to delegated signers only.
bool OCSPResponse::signerAuthorised(X509Certificate& signer, X509Certificate& issuer,
                                    const std::vector<X509Certificate>& trustedResponders, int64_t now) const {
  TRACE_SCOPE("OCSPResponse::signerAuthorised");
  ByteVec signerBytes = certificateBytes(signer);
  if (signerBytes == certificateBytes(issuer)) return true;
  for (const X509Certificate& trusted : trustedResponders)
    if (certificateBytes(trusted) == signerBytes) return true;
  // A delegated responder: issued by the CA itself, for OCSP signing, valid now.
  if (!signer.extKeyUsage.present || !signer.extKeyUsage.ocspSigning) {
    TRACE("responder without id-kp-OCSPSigning");
    return false;
  }
  if (!isSignedBy(signer, issuer)) {
    TRACE("responder not issued by the CA");
    return false;
  }
  // Both limits get 300 seconds of tolerance. With now = 1000, a notBefore of 1300 passes and 1301
  // fails; a notAfter of 700 passes and 699 fails. An empty date is not tested.
  if (!signer.validity.notBefore.empty() && secondsOf(signer.validity.notBefore) > now + kClockSkewSeconds) return false;
  if (!signer.validity.notAfter.empty() && secondsOf(signer.validity.notAfter) + kClockSkewSeconds < now) return false;
  return true;
}

OcspJudgement OCSPResponse::judge(X509Certificate& certificate, X509Certificate& issuer,
                                  const std::vector<X509Certificate>& trustedResponders, int64_t now) {
  TRACE_SCOPE("OCSPResponse::judge");
  // Set before any test, so isTrusted() stays false unless this very call reaches its end.
  judgement = OcspJudgement::NotSuccessful;
  if (status != 0 || tbs.responses.empty()) return judgement;

  // Find the SingleResponse for this certificate, in the hash the responder used.
  const Response* match = nullptr;
  try {
    for (const Response& single : tbs.responses) {
      ASN1Object id;
      if (!id.parse(single.certID) || childCount(id) < 4) continue;
      // The hashes in a CertID depend on the algorithm the responder chose, so the expected values
      // are computed anew for each entry. Both issuer hashes must match along with the serial,
      // because a serial is unique only within one issuer.
      std::string hashOid = decodedText(childOf(childOf(id, 0), 0));
      CertID expected;
      expected.init(certificate, hashOid, issuer);
      if (encodedOf(childOf(id, 1)) == expected.issuerNameHash && encodedOf(childOf(id, 2)) == expected.issuerKeyHash &&
          encodedOf(childOf(id, 3)) == expected.serialNumber) {
        match = &single;
        break;
      }
    }
  } catch (...) {
    // An exception ends the whole search, including entries not yet looked at, and counts as no
    // match.
    match = nullptr;
  }
  if (match == nullptr) {
    TRACE("no SingleResponse for the certificate");
    return judgement = OcspJudgement::NoMatchingCertID;
  }
  Response chosen = *match;

  if (!signatureVerified || certificates.empty()) {
    // Without enclosed signer the CA or a configured responder may have signed.
    HashDigest digest;
    bool verified = false;
    if (digest.init(signatureAlgorithm.oidText, tbs.encoded)) {
      // The issuer is tried before the configured responders. The certificate that verifies
      // replaces the list, so the authorisation test below sees it as the signer.
      std::vector<const X509Certificate*> candidates{&issuer};
      for (const X509Certificate& t : trustedResponders) candidates.push_back(&t);
      for (const X509Certificate* c : candidates) {
        if (X509Certificate::verifyHash(digest.bytes(), signature, certificateBytes(*c))) {
          certificates.assign(1, *c);
          verified = true;
          break;
        }
      }
    }
    if (!verified) {
      TRACE("no certificate verifies the response signature");
      return judgement = OcspJudgement::BadSignature;
    }
    signatureVerified = true;
  }
  if (!signerAuthorised(certificates.front(), issuer, trustedResponders, now)) {
    return judgement = OcspJudgement::UnauthorisedSigner;
  }

  // thisUpdate is required, while producedAt and nextUpdate are tested only when present, so an
  // answer without nextUpdate does not expire here. With now = 1000, a thisUpdate of 1300 is still
  // accepted and 1301 is not; a nextUpdate of 700 is accepted and 699 is not.
  int64_t thisUpdate = secondsOf(chosen.thisUpdate);
  if (chosen.thisUpdate.empty() || thisUpdate > now + kClockSkewSeconds) return judgement = OcspJudgement::NotCurrent;
  if (!tbs.producedAt.empty() && secondsOf(tbs.producedAt) > now + kClockSkewSeconds)
    return judgement = OcspJudgement::NotCurrent;
  if (!chosen.nextUpdate.empty() && secondsOf(chosen.nextUpdate) + kClockSkewSeconds < now) {
    TRACE("nextUpdate %s passed", chosen.nextUpdate.c_str());
    return judgement = OcspJudgement::NotCurrent;
  }
  tbs.response = chosen;
  return judgement = OcspJudgement::Verified;
}

// Selection 1 gives the error text for status 1 to 5, or else the serial number with the
// certificate status. Selection 2 gives thisUpdate, the signature in hex and the algorithm name.
// Any other selection, or 2 without a signature, gives an empty string.
std::u16string OCSPResponse::getResponseText(int selection) const {
  TRACE_SCOPE("OCSPResponse::getResponseText");
  // The order must follow statuses 1 to 5 as set by fillResponseStatus(), because status - 1 is
  // the index: status 4 picks index 3.
  static const int kStatusTexts[] = {OCSP_RESPONSE_MALFORMEDREQUEST, OCSP_RESPONSE_INTERNALERROR,
                                     OCSP_RESPONSE_TRYLATER, OCSP_RESPONSE_SIGREQUIRED,
                                     OCSP_RESPONSE_UNAUTHORIZED};
  if (selection == 1) {
    if (status >= 1 && status <= 5) return getOcspMsgText(kStatusTexts[status - 1]);
    UniString serial(tbs.response.getCertIDSerialnumber());
    std::u16string text = wformat(getOcspMsgText(OCSP_CERTSTATUS_HEAD).c_str(), serial.wc_str());
    switch (tbs.response.certStatus) {
      case 0: text += getOcspMsgText(OCSP_CERTSTATUS_GOOD); break;
      case 1: {
        UniString when(Time::asn1Time2guiTime(tbs.response.revocationTime));
        text += wformat(getOcspMsgText(OCSP_CERTSTATUS_REVOCED).c_str(), when.wc_str());
        break;
      }
      default: text += getOcspMsgText(OCSP_CERTSTATUS_UNKNOWN); break;
    }
    return text;
  }
  if (selection == 2 && !signature.empty()) {
    UniString when(Time::asn1Time2guiTime(tbs.response.thisUpdate));
    std::string hex;
    for (size_t i = 0; i < signature.size(); ++i) {
      static const char kDigits[] = "0123456789ABCDEF";
      // The high half comes first, so 0xA7 becomes "A7 ". A line break follows each sixteenth
      // octet, first after i = 15.
      hex += kDigits[signature[i] >> 4];
      hex += kDigits[signature[i] & 15];
      hex += ' ';
      if ((i + 1) % 16 == 0) hex += "\r\n";
    }
    UniString sig(hex);
    std::u16string description = signatureAlgorithm.getName();
    return wformat(getOcspMsgText(OCSP_CERTSTATUS_TAIL).c_str(), when.wc_str(), sig.wc_str(), description.c_str());
  }
  return std::u16string();
}
