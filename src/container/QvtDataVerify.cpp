// Item signature verification: every signer entry by digest and RSA, up to
// three ways of building the signed message, then the signer's path judged
// by the certificate store.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>

#include "asn1/Time.h"
#include "certstore/CertStatusProof.h"
#include "certstore/X509CRLManager.h"
#include "certstore/X509Manager.h"
#include "cms/HashDigest.h"
#include "cms/TSPParser.h"
#include "container/PdfSignatureItem.h"
#include "container/QvtData.h"
#include "core/ShownText.h"
#include "core/Trace.h"
#include "messages/CertMsgMap.h"
#include "messages/EnumStringMap.h"
#include "messages/Vxb2StrMap.h"

namespace {

const char* tf(bool value) { return value ? "true" : "false"; }
const char* kStars = "**********************************";
const char* const kRsaPssOid = "1 2 840 113549 1 1 10";

UniString vxbText(int32_t key) { return UniString(getVxbMsgText(key)); }

std::string verdictText(int32_t key, const char* english) { return catalogTextOr(getVxbMsgText(key), english); }

}  // namespace

namespace {

// Claimed signing times up to this far after the verification time are
// clock skew.
constexpr double kSigningTimeSkewSeconds = 300;

std::string digestName(const std::string& oid) {
  if (oid == "1 2 840 113549 2 2" || oid == "1 2 840 113549 1 1 2") return "MD2";
  if (oid == "1 2 840 113549 2 4" || oid == "1 2 840 113549 1 1 3") return "MD4";
  if (oid == "1 2 840 113549 2 5" || oid == "1 2 840 113549 1 1 4") return "MD5";
  return oid;
}

// The signature's own rules beside its path: no MD2, MD4 or MD5 digest, no
// signed time after the verification time. The container's unsigned local
// time differing from the signed one is said, without changing the verdict.
void addSignatureFindings(const QvtCertItem& entry, SignerPathVerdict& verdict) {
  TRACE_SCOPE("addSignatureFindings");
  std::string subject = entry.certificate.valid ? entry.certificate.getSubjectLabel("2 5 4 3") : std::string();
  for (const std::string& oid : {entry.verifiedDigestAlgorithm, entry.digestAlgorithm.algorithm.getOidText(),
                                 entry.digestEncryptionAlgorithm.algorithm.getOidText()}) {
    if (!isWeakDigestAlgorithm(oid)) continue;
    verdict.reasons.push_back({kReasonWeakDigest, 0, subject, digestName(oid)});
    break;
  }
  int bits = entry.certificate.valid ? rsaKeyBits(entry.certificate) : 0;
  if (bits > 0 && bits < kMinimumRsaKeyBits)
    verdict.reasons.push_back({kReasonKeyTooShort, 0, subject, std::to_string(bits)});
  if (int exponentBits = entry.certificate.valid ? refusedRsaExponentBits(entry.certificate) : 0)
    verdict.reasons.push_back({kReasonExponentTooLarge, 0, subject, std::to_string(exponentBits)});
  if (!entry.signTime.empty()) {
    Time claimed(entry.signTime);
    Time now;
    if (claimed.isValid() && claimed.secDifference(now) > kSigningTimeSkewSeconds)
      verdict.reasons.push_back({kReasonFutureSigningTime, 0, subject, Time::asn1Time2guiTime(entry.signTime)});
  }
  if (!entry.localTime.empty() && !entry.signTime.empty()) {
    Time local(entry.localTime), claimed(entry.signTime);
    if (!local.isValid() || !claimed.isValid() || local.utcSeconds() != claimed.utcSeconds())
      verdict.reasons.push_back({kReasonLocalTimeDiffers, 0, subject, Time::asn1Time2guiTime(entry.localTime)});
  }
  for (const CertVerifyReason& reason : verdict.reasons)
    if (reason.code >= kReasonWeakDigest) TRACE("signature finding: %s", certVerifyReasonText(reason).c_str());
}

// "NAME (NOTBEFORE - NOTAFTER)", the times in ISO 8601 UTC.
std::string validityPeriodText(const X509Certificate& certificate) {
  return escapeControls(certificate.getSubjectLabel("2 5 4 3")) + " (" +
         Time::isoUtcText(certificate.validity.notBefore) + " - " + Time::isoUtcText(certificate.validity.notAfter) + ")";
}

// A judgement time as the signing times are shown: the normalised text of
// the current time (its zone offset behind the Z) as a GeneralizedTime.
std::string shownTime(const std::string& text) {
  Time time(text);
  if (!time.isValid() || text.size() != 17 || text[14] != 'Z' || time.offsetMinutes != 0) return text;
  return text.substr(0, 15);
}

// The NIST digests after SHA-224 (SHA-512/224, SHA-512/256, SHA-3, SHAKE),
// which the library does not implement; empty for any other OID.
std::string unsupportedDigestName(const std::string& oid) {
  static const char kNistDigests[] = "2 16 840 1 101 3 4 2 ";
  if (oid.compare(0, std::strlen(kNistDigests), kNistDigests) != 0) return std::string();
  static const char* const kNames[] = {"SHA-512/224", "SHA-512/256", "SHA3-224", "SHA3-256",
                                       "SHA3-384",    "SHA3-512",    "SHAKE128", "SHAKE256"};
  const std::string arc = oid.substr(std::strlen(kNistDigests));
  for (int n = 5; n <= 12; ++n)
    if (arc == std::to_string(n)) return kNames[n - 5];
  return std::string();
}

}  // namespace

std::string unsupportedSignatureAlgorithm(const PK7SignerEntry& entry) {
  auto named = [](const std::string& oid) -> std::string {
    auto starts = [&oid](const char* prefix) { return oid.compare(0, std::strlen(prefix), prefix) == 0; };
    if (oid == kRsaPssOid) return "RSA-PSS";
    if (starts("1 2 840 10045 ")) return "ECDSA";
    if (oid == "1 3 101 112" || oid == "1 3 101 113") return "EdDSA";
    if (starts("1 2 840 10040 4 ") || starts("1 3 14 3 2 12") || starts("1 3 14 3 2 13") || starts("1 3 14 3 2 27"))
      return "DSA";
    // NIST signature algorithms: DSA, ECDSA and RSA with SHA-2 or SHA-3.
    if (starts("2 16 840 1 101 3 4 3 ")) {
      int n = std::atoi(oid.c_str() + std::strlen("2 16 840 1 101 3 4 3 "));
      if (n >= 1 && n <= 8) return "DSA";
      if (n >= 9 && n <= 12) return "ECDSA";
      return "RSA-SHA3";
    }
    return std::string();
  };
  std::string found = named(entry.digestEncryptionAlgorithm.algorithm.getOidText());
  if (found.empty() && entry.certificate.valid)
    found = named(entry.certificate.subjectPublicKeyInfo.algorithm.algorithm.getOidText());
  if (found.empty()) found = unsupportedDigestName(entry.digestAlgorithm.algorithm.getOidText());
  return found;
}

std::string notSupportedText(const std::string& algorithm) {
  return catalogTextOr(getVxbMsgText(VXB_VERDICT_NOT_SUPPORTED), "not supported (%ls)", algorithm);
}

void judgeSignerPath(QvtCertItem& entry) {
  judgeSignerCertificatePath(entry);
  addSignatureFindings(entry, entry.path);
  // A path certificate whose signature algorithm is unsupported leaves
  // the path unjudged: the signer is not supported, as its own signature
  // in such an algorithm would be.
  for (const CertVerifyReason& reason : entry.path.reasons)
    if (reason.code == kReasonUnsupportedSignatureAlgorithm && entry.unsupportedAlgorithm.empty())
      entry.unsupportedAlgorithm = reason.detail;
}

void judgeSignerCertificatePath(QvtCertItem& entry) {
  TRACE_SCOPE("judgeSignerPath");
  SignerPathVerdict& verdict = entry.path;
  verdict.clear();
  const X509Certificate& cert = entry.certificate;
  if (!cert.valid) {
    TRACE("no signer certificate");
    verdict.judged = true;
    return;
  }
  const KeyUsage& usage = cert.keyUsage;
  verdict.keyUsageOk = !usage.present || usage.digitalSignature || usage.nonRepudiation;
  verdict.nonRepudiation = usage.present && usage.nonRepudiation;
  TimeItem time = entry.signTime.empty() ? TimeItem() : TimeItem(true, entry.signTime);
  verdict.judgedAt = shownTime(time.getTimeString());
  X509Manager* store = X509Manager::getInstance();
  // One judgement: the entry, its path and its record stay together.
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  // The installed issuers count as anchors also when no parent search has
  // loaded them yet (a signer that is its own root).
  store->loadPendingCerts();
  RefPtr<CertEntry> certEntry;
  if (!store->getOrCreateEntry(certEntry, cert, true, true) || !certEntry) {
    TRACE("no store entry");
    verdict.judged = true;
    return;
  }
  CertStatusProof proof(time);
  CertVerifyStatus status;
  CertEntryPath path;
  bool ran = proof.certStatusProofPath(certEntry, status, path);
  verdict.judged = true;
  verdict.model = proof.model;
  verdict.trusted = status.trusted;
  verdict.reasons = status.reasons;
  verdict.pathValid = ran && status.isPathValid();
  verdict.complete = ran && status.hasFullCertPath;
  // The path's own findings: an incomplete path fails the inherited flags
  // for its missing part alone, which is no finding of a signature that
  // does not verify or a certificate that is not valid.
  bool ownSignatures = path.empty() || status.signatureStatus;
  bool ownValidity = status.validityStatus;
  if (ran && !status.validityStatus) verdict.outsideValidity.push_back(validityPeriodText(cert));
  for (size_t i = 0; i < path.size(); ++i) {
    const CertVerifyStatus* above = path[i] ? path[i]->getVerifyStatusPtr() : nullptr;
    if (above == nullptr) continue;
    if (i + 1 < path.size() || verdict.complete) ownSignatures = ownSignatures && above->signatureStatus;
    ownValidity = ownValidity && above->validityStatus;
    if (ran && !above->validityStatus) verdict.outsideValidity.push_back(validityPeriodText(path[i]->cert()));
  }
  // Where the signer's certificate names its purposes, signing must be one.
  std::string purposes = purposesNotForSigning(cert);
  if (!purposes.empty()) {
    verdict.reasons.push_back({kReasonPurposeNotSigning, 0, cert.getSubjectLabel("2 5 4 3"), purposes});
    verdict.pathValid = false;
  }
  verdict.signaturesOk = ran && (status.signatureStatusHD || (!verdict.complete && ownSignatures));
  verdict.validityOk = ran && (status.validityStatusHD || (!verdict.complete && ownValidity));
  // The store's CRL answers (their scope judged): revoked, every path
  // certificate not revoked, or unknown with its cause.
  const RevocationStatus& signer = status.revocation;
  const RevocationStatus& whole = status.pathRevocation;
  if (signer.state == RevocationState::kRevoked) {
    verdict.revocation = 2;
    verdict.revocationText = revocationStatusText(signer);
  } else if (ran && whole.state == RevocationState::kNotRevoked && signer.state == RevocationState::kNotRevoked) {
    verdict.revocation = 1;
    verdict.revocationText = revocationStatusText(signer);
    // The silence of a CRL that has expired since speaks only for the time it
    // covers: a time the signer merely claims proves nothing then.
    bool own = !signer.expiredCrlNextUpdate.empty();
    const std::string& expired = own ? signer.expiredCrlNextUpdate : whole.expiredCrlNextUpdate;
    if (!expired.empty() && !entry.timeFromTimestamp) {
      verdict.revocation = 0;
      verdict.revocationText = catalogTextOr(getVxbMsgText(VXB_VERDICT_CRL_EXPIRED_FOR_CLAIM),
                                             "the CRL that shows it not revoked has expired (nextUpdate %ls); it "
                                             "covers only the signing time the signer claims",
                                             Time::asn1Time2guiTime(expired));
      if (!own) verdict.revocationText = whole.expiredCrlCertificateName + ": " + verdict.revocationText;
    }
  } else if (ran && whole.state == RevocationState::kNotRevoked) {
    // A self-signed signer has no issuer whose CRL could list it: known only
    // when it is itself a trust anchor.
    verdict.revocation = status.trusted ? 1 : 0;
    verdict.revocationText = status.trusted ? crlText(CE_CRL_ANCHOR, "a trust anchor, no CRL applies")
                                             : crlText(CE_CRL_SELF_SIGNED, "self-signed, no CRL applies");
  } else if (ran && whole.state == RevocationState::kRevoked) {
    // An issuer of the path is revoked: told as revoked, naming it.
    verdict.revocation = 2;
    verdict.revocationText = revocationStatusText(whole) + ": " + whole.certificateName;
  } else {
    verdict.revocation = 0;
    verdict.revocationText = ran ? whole.why : crlText(CE_CRL_NO_PATH, "no path");
  }
  // A revocation dated after the check time: "revoked later" holds only
  // when a verified time stamp proves the signature older; after a time
  // the signer merely claims it is told as such, never as good.
  const RevocationStatus& later = signer.revokedLater ? signer : whole;
  if (ran && verdict.revocation != 2 && later.revokedLater) {
    std::string name = signer.revokedLater ? std::string() : later.laterCertificateName;
    std::string when = catalogTextOr(getCertMsgText(CE_CRL_REVOKED_ON), "revoked on %ls",
                                     Time::asn1Time2guiTime(later.laterRevocationDate));
    std::string reason = crlReasonName(later.laterReason);
    if (!reason.empty()) when += " (" + reason + ")";
    if (!name.empty()) when = name + ": " + when;
    if (entry.timeFromTimestamp) {
      if (verdict.revocation == 1)
        verdict.revocationText += "; " + when + ", " +
                                  verdictText(VXB_VERDICT_REVOKED_AFTER_STAMP, "after the time-stamped signing time");
    } else {
      verdict.revocation = 3;
      // A token the signature carries that proves nothing is named as such.
      bool carriesToken = !entry.timestampToken.empty() || !entry.timestampData.empty();
      verdict.revocationText =
          when + ", " +
          (carriesToken ? verdictText(VXB_VERDICT_REVOKED_AFTER_CLAIM_STAMPED,
                                      "after the signing time the signer claims; the time stamp the signature "
                                      "carries is not taken as proof of an older signature")
                        : verdictText(VXB_VERDICT_REVOKED_AFTER_CLAIM,
                                      "after the signing time the signer claims; no time stamp proves the "
                                      "signature older"));
    }
  }
  if (verdict.revocation == 2) verdict.pathValid = false;
  TRACE("path valid=%s trusted=%s findings=%d keyUsage=%s revocation=%d model=%d", tf(verdict.pathValid),
        tf(verdict.trusted), static_cast<int>(verdict.reasons.size()), tf(verdict.keyUsageOk), verdict.revocation,
        verdict.model);
}

bool checkSignatureWith(QvtData& item, QvtCertItem& entry, PK7Creator& creator, ByteVec& message, ByteVec& digest,
                        SMIME& verifier, bool clearAttributes, const std::string& algorithm) {
  TRACE_SCOPE("checkSignatureWith");
  digest.clear();
  if (clearAttributes) entry.parsedAuthAttr.clear();
  TRACE("Benutze Algorithmus %s", algorithm.c_str());
  if (!creator.generateHash(item, entry, digest, message, algorithm, false, false)) return false;
  if (traceIsOn()) {
    TRACE("signed msgDig:");
    TRACE_HEX(digest.data(), static_cast<int>(digest.size()));
  }
  bool result = false;
  bool compared = true;
  if (!entry.aaMessageDigest.empty()) {
    ByteVec messageDigest;
    creator.getMessageDigest(messageDigest);
    bool same = messageDigest == entry.aaMessageDigest;
    if (traceIsOn()) {
      TRACE("aaMsgDig:");
      TRACE_HEX(entry.aaMessageDigest.data(), static_cast<int>(entry.aaMessageDigest.size()));
      TRACE("msgDig:");
      TRACE_HEX(messageDigest.data(), static_cast<int>(messageDigest.size()));
      TRACE("Compare AAMsgDig with MsgDig = %s", tf(same));
    }
    compared = same;
  } else if (!entry.mustClearAA) {
    // Signed attributes without a messageDigest bind nothing.
    compared = false;
  }
  if (compared) {
    TRACE("verify sigDig:");
    result = verifier.verify(digest, entry.signature, entry.certificate, algorithm);
    if (result) {
      entry.verifiedDigestAlgorithm = algorithm;
      TRACE("print to tree");
      ByteVec again;
      creator.generateHash(item, entry, again, message, algorithm, true, false);
    }
  }
  if (traceIsOn()) {
    TRACE("Hash:");
    TRACE_HEX(digest.data(), static_cast<int>(digest.size()));
    TRACE("SignMessage (max. 20 Bytes):");
    TRACE_HEX(message.data(), static_cast<int>(std::min<size_t>(message.size(), 20)));
    TRACE("%s", kStars);
  }
  return result;
}

bool checkSignature(QvtData& item, QvtCertItem& entry, PK7Creator& creator, ByteVec& message, ByteVec& digest,
                    SMIME& verifier, bool clearAttributes) {
  TRACE_SCOPE("checkSignature");
  const std::string& own = entry.digestAlgorithm.algorithm.getOidText();
  if (!own.empty()) {
    TRACE("%s", kStars);
    TRACE("Benutze Algorithmus aus SignerInfos (%s)", own.c_str());
    if (checkSignatureWith(item, entry, creator, message, digest, verifier, clearAttributes, own)) return true;
  }
  const std::string& fromCert = entry.certificate.signatureAlgorithm.algorithm.getOidText();
  TRACE("%s", kStars);
  TRACE("Benutze Algorithmus aus Zertifikat (%s)", fromCert.c_str());
  if (checkSignatureWith(item, entry, creator, message, digest, verifier, clearAttributes, fromCert)) return true;
  TRACE("%s", kStars);
  TRACE("Benutze Algorithmus SHA1");
  return checkSignatureWith(item, entry, creator, message, digest, verifier, clearAttributes, "1 3 14 3 2 26");
}

bool QvtData::tryThreeWays(QvtCertItem& entry) {
  TRACE_SCOPE("QvtData::tryThreeWays");
  pk7Creator.clear();
  pk7Creator.setAttributeContentTypeEnabled(true);
  insertCrlf = false;
  ByteVec message, digest;
  SMIME verifier;
  bool result = checkSignature(*this, entry, pk7Creator, message, digest, verifier, entry.mustClearAA);
  TRACE("First verify (ContentType=%s) result=%s.", tf(pk7Creator.isAttributeContentTypeEnabled()), tf(result));
  if (!result) {
    pk7Creator.setAttributeContentTypeEnabled(!pk7Creator.isAttributeContentTypeEnabled());
    TRACE("Try verify with ContentType=%s.", tf(pk7Creator.isAttributeContentTypeEnabled()));
    result = checkSignature(*this, entry, pk7Creator, message, digest, verifier, entry.mustClearAA);
  }
  if (!result) {
    pk7Creator.setAttributeContentTypeEnabled(!pk7Creator.isAttributeContentTypeEnabled());
    TRACE("Try verify with insert CRLF");
    insertCrlf = true;
    pk7Creator.enableLocalCrlfInsert();
    result = checkSignature(*this, entry, pk7Creator, message, digest, verifier, entry.mustClearAA);
  }
  if (!result) insertCrlf = false;
  return result;
}

std::string QvtData::documentFaultOf(QvtCertItem& entry) {
  TRACE_SCOPE("QvtData::documentFaultOf");
  const std::string fails = verdictText(VXB_VERDICT_SIGNATURE_FAILS, "the signature does not verify");
  std::string unsupported = unsupportedSignatureAlgorithm(entry);
  if (!unsupported.empty())
    return notSupportedText(unsupported);
  // A candidate key the check refused before any exponentiation says so.
  if (entry.keyFit == 0)
    for (const SharedCertificate& candidate : entry.certificateCandidates)
      if (int bits = refusedRsaExponentBits(*candidate))
        return fails + ": " +
               certVerifyReasonText({kReasonExponentTooLarge, 0, candidate->getSubjectLabel("2 5 4 3"), std::to_string(bits)});
  if (!entry.signedAttributesFault.empty())
    return catalogTextOr(getVxbMsgText(VXB_VERDICT_SIGNED_ATTRIBUTES), "signed attributes: %ls",
                         catalogTextOr(getVxbMsgText(entry.signedAttributesFaultText),
                                       entry.signedAttributesFault.c_str(), entry.signedAttributesFaultAttribute));
  // Without signed attributes the signature signs the data's digest itself:
  // a key that opens it and does not verify it finds other data.
  if (entry.aaMessageDigest.empty()) {
    entry.dataMismatch = entry.keyFit == 1;
    return fails;
  }
  // The content digest with the signer's own algorithm against the one it signed.
  PK7Creator creator;
  creator.setAttributeContentTypeEnabled(true);
  ByteVec digest, message, content;
  std::string oid = entry.digestAlgorithm.algorithm.getOidText();
  try {
    if (oid.empty() || !creator.generateHash(*this, entry, digest, message, oid, false, false))
      return fails;
  } catch (const std::exception& e) {
    return fails + " (" + e.what() + ")";
  }
  creator.getMessageDigest(content);
  entry.dataMismatch = content != entry.aaMessageDigest;
  return entry.dataMismatch ? verdictText(VXB_VERDICT_DIGEST_MISMATCH, "the document digest does not match") : fails;
}

void QvtData::printCertStatusLine(const QvtCertItem& entry) {
  for (const CertVerifyReason& reason : entry.path.reasons) {
    int32_t key = reason.code == kReasonWeakDigest          ? VXB_VERIFY_WEAKDIGEST
                  : reason.code == kReasonFutureSigningTime ? VXB_VERIFY_FUTURESIGNTIME
                  : reason.code == kReasonLocalTimeDiffers  ? VXB_VERIFY_LOCALTIME_DIFFERS
                                                            : 0;
    if (key != 0) printText(vxbText(key), UniString(reason.detail.c_str()), 0);
  }
  bool fine = entry.path.pathValid && entry.path.keyUsageOk && entry.path.signatureRulesHold();
  printText(vxbText(fine ? VXB_VLOG_CERTSTATUS_OK : VXB_VLOG_CERTSTATUS_FAILED),
            UniString(entry.certificate.getSubjectLabel("2 5 4 3").c_str()),
            fine ? kQvtLineCertStatusOk : kQvtLineCertStatusFailed);
}

bool QvtData::verifyPdfEntries(PdfRevisionSignItem& sign, bool& allVerified) {
  TRACE_SCOPE("QvtData::verifyPdfEntries");
  auto* self = dynamic_cast<QvtExtendedData*>(this);
  if (self == nullptr) return allVerified = false;
  verifyPdfItem(*self, sign.verdict);
  // A signature that does not cover its revision leaves the document unverified.
  allVerified = sign.verdict.digestOk && sign.verdict.coversRevision;
  // The proof lines of the report, over the same bytes the verdict hashed.
  for (int i = 0; i < getCertItemCount(); ++i) {
    QvtCertItem* entry = getCertItem(i);
    if (entry == nullptr || entry->signature.empty()) continue;
    bool attributes = !entry->parsedAuthAttr.empty();
    int32_t kind = entry->timeKind;
    if (attributes) entry->timeKind = 1;
    pk7Creator.clear();
    pk7Creator.setAttributeContentTypeEnabled(true);
    ByteVec message, digest;
    std::string oid = entry->digestAlgorithm.algorithm.getOidText();
    if (oid.empty()) oid = "1 3 14 3 2 26";
    try {
      pk7Creator.generateHash(*this, *entry, digest, message, oid, true, !attributes);
    } catch (const std::exception& e) {
      TRACE("exception: %s", e.what());
    }
    entry->timeKind = kind;
    if (entry->verified) printCertStatusLine(*entry);
  }
  return sign.verdict.valid();
}

void QvtData::dropTimeStampOverOtherData(QvtCertItem& entry) {
  TRACE_SCOPE("QvtData::dropTimeStampOverOtherData");
  if (!entry.timeFromTimestamp) return;
  // The token's imprint is the digest of the bytes that stand for the item.
  ByteVec bytes;
  HashDigest digest;
  bool covers = createVXB(bytes) && digest.init(entry.timestampImprintOid, bytes) &&
                digest.bytes() == entry.timestampImprint;
  if (covers) return;
  TRACE("the time stamp's imprint is not the digest of the data: its time is not taken");
  entry.timeFromTimestamp = false;
  entry.signTime.clear();
  entry.parsedCertTime.clear();
}

bool QvtData::timeStampOverOtherData(const QvtCertItem& entry) {
  if (entry.timestampData.empty()) return false;
  // The token's values only: parsing it whole would print it.
  TSPParser token;
  const ByteVec& bytes = entry.timestampData;
  if (!(token.fillValuesIETF(bytes) || token.fillValuesPKCS7(bytes) || token.fillValuesIETFFromPKCS7(bytes)))
    return false;
  ByteVec item;
  HashDigest digest;
  return !(createVXB(item) && digest.init(token.imprintAlgorithmOid, item) && digest.bytes() == token.imprintDigestBytes);
}

bool QvtData::verifyEntry(int i, QvtCertItem& entry) {
  TRACE_SCOPE("QvtData::verifyEntry");
  if (traceIsOn()) {
    TRACE("DatenByte Anzahl=%i", static_cast<int>(dataBytes.size()));
    TRACE("mustClearAA     =%s", tf(entry.mustClearAA));
    if (!wasEncrypted) TRACE_HEX(dataBytes.data(), static_cast<int>(std::min<size_t>(dataBytes.size(), 20)));
    TRACE("Virtuelle Datei wurde erzeugt.");
  }
  // Each signer (and each candidate certificate) starts from the same
  // settings: nothing an earlier try left behind (message, content-type
  // switch, CR LF) reaches it.
  entry.verified = false;
  entry.dataMismatch = false;
  entry.path.clear();
  dropTimeStampOverOtherData(entry);
  bool result = false;
  // An algorithm the library does not implement says nothing about the
  // signature: it is not verified and the file is not judged.
  entry.unsupportedAlgorithm = unsupportedSignatureAlgorithm(entry);
  try {
    if (!entry.unsupportedAlgorithm.empty()) {
      TRACE("not supported: %s", entry.unsupportedAlgorithm.c_str());
    } else if (!entry.signedAttributesFault.empty()) {
      // Signed attributes that cannot be taken bind nothing.
      TRACE("signed attributes: %s", entry.signedAttributesFault.c_str());
    } else {
      // The signer's certificate is the candidate whose key verifies; none:
      // the first (the file's own) stays.
      std::vector<SharedCertificate> candidates = entry.certificateCandidates;
      if (candidates.empty()) candidates.push_back(std::make_shared<X509Certificate>(entry.certificate));
      for (const SharedCertificate& candidate : candidates) {
        entry.certificate = *candidate;
        result = tryThreeWays(entry);
        if (result) break;
      }
      if (!result) entry.certificate = *candidates.front();
    }
    if (!result) {
      insertCrlf = false;
      // Once more with printing on, so the lines with their error line
      // reach the status tree.
      pk7Creator.clear();
      pk7Creator.setAttributeContentTypeEnabled(true);
      ByteVec fresh, digest;
      pk7Creator.generateHash(*this, entry, digest, fresh, entry.certificate.signatureAlgorithm.algorithm.getOidText(),
                              true, false);
    }
  } catch (const std::exception& e) {
    // A stored attribute the digest cannot be computed over: not verified.
    TRACE("exception: %s", e.what());
    result = false;
    insertCrlf = false;
  }
  entry.verified = result;
  if (result) entry.keyFit = 1;
  entry.documentFault = result ? std::string() : documentFaultOf(entry);
  if (result) {
    try {
      judgeSignerPath(entry);
    } catch (const std::exception& e) {
      TRACE("exception in path judgement: %s", e.what());
      entry.path.clear();
      entry.path.judged = true;
    }
    printCertStatusLine(entry);
  }
  TRACE(result ? "erfolgreich" : "Verifikation ist am Index[%d] gescheitert", i);
  return result;
}

bool QvtData::verify() {
  TRACE_SCOPE("QvtData::verify");
  TRACE("verify pi %s", traceScopeChain());
  StatusNode* creatorNode = StatusTree::getInstance()->findNode(StatusNodeName("PK7Creator"));
  if (creatorNode != nullptr) TRACE("PK7Creator %lx tree lines: %d", reinterpret_cast<unsigned long>(creatorNode),
                                    creatorNode->lineCount());
  subjectInfo.isPdfItem = isPDF();
  if (traceIsOn()) TRACE("DataBytes:");
  pk7Creator.clear();
  pk7Creator.setModeMask(getModeMask());
  pk7Creator.setOutput(getOutput());
  StatusOutput* output = StatusOutputSettings::getInstance() != nullptr
                             ? StatusOutputSettings::getInstance()->getOutput()
                             : nullptr;
  if (output != nullptr && output->wantsRestart()) {
    if (auto* file = dynamic_cast<StatusFileOutput*>(output)) file->restart();
  }
  completeOpenFilename();
  createSignedItemFilename();
  createVerifiedItemFilename();
  TRACE("IGegenstand: %s", signedItemFilename.c_str());
  TRACE("VGegenstand: %s", subjectInfo.verifyFilename.toString().c_str());
  TRACE("OGegenstand: %s", subjectInfo.openFilename.toString().c_str());
  Time now;
  now.getTimeText(verifyTimeText);
  bool allVerified = true;
  bool allValid = true;
  int z = getCertItemCount();
  if (traceIsOn()) {
    TRACE("%s", traceScopeChain());
    TRACE("Type (%s)", isPk7 ? "pkcs7" : "smime");
    TRACE("Verifikation (ZCount=%i)", z);
    TRACE("Open %s", subjectInfo.openFilename.toString().c_str());
    TRACE("Verify %s", subjectInfo.verifyFilename.toString().c_str());
    TRACE("Item %s", signedItemFilename.c_str());
  }
  printNumber(vxbText(VXB_OK_READFILE_SIGNER), z, kQvtLineSigner);
  printNumber(vxbText(VXB_OK_READFILE_CERTS), z, kQvtLineCerts);
  PdfRevisionSignItem* pdfSign = pdfRevisionOf(*this);
  int64_t byteCount = pdfSign != nullptr && pdfSign->externalData ? pdfSign->signedByteCount()
                                                                  : static_cast<int64_t>(heldSize());
  printNumber(vxbText(VXB_OK_READFILE_BYTES), static_cast<int32_t>(std::min<int64_t>(byteCount, INT32_MAX)),
              kQvtLineBytes);
  bool anyCrlf = false;
  bool modified = false;
  // A PDF signature is judged by the PDF verdict: byte ranges, coverage.
  if (pdfSign != nullptr) {
    allValid = verifyPdfEntries(*pdfSign, allVerified);
    z = 0;
  }
  for (int i = 0; i < z; ++i) {
    TRACE("Verifiziere %d von %d", i + 1, getCertItemCount());
    QvtCertItem* entry = getCertItem(i);
    if (entry == nullptr) {
      TRACE("Verifiziere Zertifikat %d nicht vorhanden", i);
      continue;
    }
    StatusNode* proofNode = pk7Creator.getNode();
    entry->proofLinesBefore = proofNode != nullptr ? proofNode->lineCount() : -1;
    bool verified = verifyEntry(i, *entry);
    entry->proofLinesAfter = proofNode != nullptr ? proofNode->lineCount() : -1;
    anyCrlf = anyCrlf || (verified && insertCrlf);
    allVerified = allVerified && verified;
    modified = modified || (!verified && entry->dataMismatch);
    allValid = allValid && entry->isValidSignature();
  }
  insertCrlf = anyCrlf;
  // A signature of a PDF file answers as the PDF input judges it: over the
  // bytes of its byte ranges, with the rule that they cover its revision.
  // The verdict verifyPdfEntries made: each signature is verified once.
  if (pdfSign != nullptr && pdfSign->isSignature && dynamic_cast<QvtExtendedData*>(this) != nullptr) {
    const PdfSignatureVerdict& verdict = pdfSign->verdict;
    TRACE("pdf signature: %s", verdict.text().c_str());
    allVerified = verdict.digestOk && verdict.coversRevision;
    allValid = verdict.valid();
  }
  // A PDF signature that does not hold over its bytes, or leaves bytes of its
  // revision out, finds the document changed; one whose algorithm the
  // library does not implement tells nothing of it.
  if (pdfSign != nullptr) {
    modified = !allVerified;
    for (int i = 0; i < getCertItemCount(); ++i)
      if (const QvtCertItem* entry = getCertItem(i); entry != nullptr && !entry->unsupportedAlgorithm.empty())
        modified = false;
  }
  // Right maths with a path that is not valid is no success.
  bool result = allVerified && allValid;
  if (!result) TRACE("Verifikation ist an einer der Signaturen gescheitert");
  subjectInfo.allSignaturesVerified = allVerified;
  subjectInfo.dataModified = modified;
  subjectInfo.allSignaturesValid = result;
  subjectInfo.verified = result;
  subjectInfo.verifyResult = result ? 1 : 0;
  subjectInfo.qualifiedSigned = hasQualifiedSigner();
  subjectInfo.verifyTime = UniString(verifyTimeText.c_str());
  if (getCertItemCount() == 0) {
    print(vxbText(VXB_VERIFY_NOTSIGNED), kQvtLineNotSigned);
  } else if (result) {
    print(vxbText(VXB_VERIFY_OK), kQvtLineVerifyOk);
  } else {
    print(vxbText(VXB_VERIFY_FAILED), kQvtLineVerifyFailed);
    // What the verdict names beside the generic text: an algorithm not
    // supported, signed attributes refused, a key too short, a purpose.
    for (int i = 0; i < getCertItemCount(); ++i) {
      const QvtCertItem* entry = getCertItem(i);
      if (entry == nullptr) continue;
      std::vector<std::string> why;
      if (!entry->unsupportedAlgorithm.empty())
        why.push_back(notSupportedText(entry->unsupportedAlgorithm));
      else if (!entry->verified && !entry->signedAttributesFault.empty() && !entry->documentFault.empty())
        why.push_back(entry->documentFault);
      for (const CertVerifyReason& reason : entry->path.reasons)
        if (reason.code == kReasonKeyTooShort || reason.code == kReasonExponentTooLarge ||
            reason.code == kReasonPurposeNotSigning)
          why.push_back(certVerifyReasonText(reason));
      for (const std::string& text : why)
        printText(UniString(u"%ls"), UniString(utf8ToUtf16(text)), kQvtLineVerifyFailed);
    }
  }
  printSeparator();
  dataLinesAfter = getNode() != nullptr ? getNode()->lineCount() : -1;
  if (traceIsOn()) {
    TRACE("isPdf  %s", tf(subjectInfo.isPdfItem));
    TRACE("shell  %d", shellNumber);
    TRACE("RETURN %s", tf(result));
  }
  return result;
}
