/*
 * Judges a certificate and its chain of issuers at a given time and writes the verdict into the
 * record of each entry. certStatusProof takes the store's mutex, reuses a kept judgement when its
 * inputs are unchanged, and otherwise starts the recursion in certStatusProofI. The recursion
 * climbs to the end of the path first, where a root may still change the validity model, and fills
 * the records on the way back down, each from its issuer's finished record. judgeFindings then
 * adds the path and revocation findings. The model, the judged time and the visited list are
 * members shared by all levels of one run.
 */
#include "certstore/CertStatusProof.h"

#include <unordered_map>

#include "asn1/Time.h"
#include "certstore/X509Manager.h"
#include "cms/HashDigest.h"
#include "cms/RSADigest.h"
#include "core/Stopwatch.h"
#include "core/Trace.h"
#include "core/UniString.h"
#include "messages/CertMsgMap.h"
#include "messages/Vxb2StrMap.h"
#include "x509/NameConstraintCheck.h"

namespace {

const char* yesNo(bool value) { return value ? "true" : "false"; }

// A negative count gives an empty text instead of a huge size_t.
std::string blanks(int n) { return std::string(static_cast<size_t>(n < 0 ? 0 : n), ' '); }

std::string issuingTime(const X509Certificate& cert) {
  std::string text;
  cert.getCertSignTime(text, true);
  return text;
}

std::string subjectLabel(const X509Certificate& cert) { return cert.getSubjectLabel("2 5 4 3"); }

// A certificate's label, made where a finding first names it.
class SubjectLabel {
 public:
  // Only a reference is kept, so the certificate must outlive the label.
  explicit SubjectLabel(const X509Certificate& cert) : cert_(cert) {}
  const std::string& operator()() {
    if (!made_) text_ = subjectLabel(cert_);
    made_ = true;
    return text_;
  }

 private:
  const X509Certificate& cert_;
  std::string text_;
  bool made_ = false;
};

std::string nowText() {
  Time now;
  std::string text;
  now.getTimeText(text);
  return text;
}

// The later (later = true) or earlier of two time texts; on equal times the first.
const std::string& pickTime(const std::string& own, const std::string& other, bool later) {
  // The result refers to one of the two arguments and not to a copy, so it must be used or copied
  // while they live.
  Time a(own);
  Time b(other);
  if (later) return a.isBefore(b) ? other : own;
  return b.isBefore(a) ? other : own;
}

}  // namespace

// Writes the text back into the item. With kind 1 or 2 an empty text is filled with the current
// time once and then stays; with any other kind each call replaces the text by the time of that
// call.
std::string TimeItem::getTimeString() {
  if ((kind != 1 && kind != 2) || text.empty()) text = nowText();
  return text;
}

// Gives -1 before the period, 0 within it and 1 after it; both bounds belong to the period.
// Callers add 2 to store it, so 1, 2 and 3 in a record mean too early, valid and too late. A time
// text that cannot be read has all its fields at 0 and so lies long before any real notBefore,
// which gives -1.
int certStatusProofcompareTimes(const std::string& time, const std::string& notBefore, const std::string& notAfter) {
  Time t(time);
  Time nb(notBefore);
  Time na(notAfter);
  if (t.isBefore(nb)) return -1;
  if (na.isBefore(t)) return 1;
  return 0;
}

// Most codes pick a catalog id and an English fallback in the switch and then share the tail,
// which appends the subject after a colon and the detail in brackets. A revoked certificate thus
// reads "The certificate is revoked: name (on date, reason)". The codes whose text has its own
// layout return from inside the switch.
std::string certVerifyReasonText(const CertVerifyReason& reason) {
  std::string text;
  int32_t id = CE_REASON_UNKNOWN;
  switch (reason.code) {
    case kReasonNotTrusted: id = CE_REASON_NOT_TRUSTED, text = "The root certificate is not a trusted anchor"; break;
    case kReasonIssuerNotCA:
      id = CE_REASON_ISSUER_NOT_CA, text = "The issuer certificate is not a CA certificate (basicConstraints)";
      break;
    case kReasonPathLenExceeded:
      id = CE_REASON_PATH_LEN_EXCEEDED, text = "The path length constraint of the issuer certificate is exceeded";
      break;
    case kReasonIssuerNoKeyCertSign:
      id = CE_REASON_ISSUER_NO_KEY_CERT_SIGN;
      text = "The key usage of the issuer certificate does not allow certificate signing";
      break;
    case kReasonUnknownCriticalExtension:
      id = CE_REASON_UNKNOWN_CRITICAL_EXTENSION, text = "The certificate carries an unknown critical extension";
      break;
    case kReasonWeakSignatureAlgorithm:
      id = CE_REASON_WEAK_SIGNATURE_ALGORITHM, text = "The certificate is signed with MD2 or MD5";
      break;
    case kReasonUnsupportedSignatureAlgorithm:
      id = CE_REASON_UNSUPPORTED_SIGNATURE_ALGORITHM;
      text = "The certificate is signed with an algorithm that is not supported";
      break;
    case kReasonSignatureAlgorithmMismatch:
      id = CE_REASON_SIGNATURE_ALGORITHM_MISMATCH;
      text = "The signature algorithm of the certificate differs from the one it signs";
      break;
    case kReasonNameConstraintViolated:
      id = CE_REASON_NAME_CONSTRAINT_VIOLATED, text = "The certificate names lie outside the issuer's name constraints";
      break;
    case kReasonPolicyNotProcessed:
      id = CE_REASON_POLICY_NOT_PROCESSED;
      text = "The certificate carries a critical policy mapping or policy constraint that is not processed";
      break;
    case kReasonMalformedExtension:
      id = CE_REASON_MALFORMED_EXTENSION, text = "The certificate carries a malformed extension";
      break;
    case kReasonNameConstraintsInLeaf:
      id = CE_REASON_NAME_CONSTRAINTS_IN_LEAF;
      text = "The end-entity certificate carries critical name constraints, which apply to issuers only";
      break;
    case kReasonWeakDigest:
      id = CE_REASON_WEAK_DIGEST, text = "The signature uses the weak digest algorithm MD2, MD4 or MD5";
      break;
    case kReasonFutureSigningTime:
      id = CE_REASON_FUTURE_SIGNING_TIME, text = "The signing time lies after the verification time";
      break;
    case kReasonLocalTimeDiffers:
      id = CE_REASON_LOCAL_TIME_DIFFERS;
      text = "The unsigned local time of the container differs from the signed signing time";
      break;
    case kReasonPurposeNotSigning:
      id = CE_REASON_PURPOSE_NOT_SIGNING;
      text = "The extended key usage of the certificate does not allow document or e-mail signing";
      break;
    case kReasonKeyUsageNotSigning: {
      // The verdict line's text, then the certificate.
      std::string shown = catalogTextOr(getVxbMsgText(VXB_VERDICT_KEY_USAGE),
                                        "the key usage of the signer certificate does not allow signing");
      return reason.subject.empty() ? shown : shown + ": " + reason.subject;
    }
    // The detail, a number of bits, goes inside the text here. Returning at once keeps the tail
    // from adding it a second time in brackets.
    case kReasonKeyTooShort: {
      // "key too short (N bits)", then the certificate.
      std::string shown = catalogTextOr(getCertMsgText(CE_REASON_KEY_TOO_SHORT), "key too short (%ls bits)", reason.detail);
      return reason.subject.empty() ? shown : shown + ": " + reason.subject;
    }
    case kReasonExponentTooLarge: {
      std::string shown =
          catalogTextOr(getCertMsgText(CE_REASON_EXPONENT_TOO_LARGE), "public exponent too large (%ls bits)", reason.detail);
      return reason.subject.empty() ? shown : shown + ": " + reason.subject;
    }
    case kReasonRevoked:
    case kReasonRevokedAfterClaim: id = CE_REASON_REVOKED, text = "The certificate is revoked"; break;
    case kReasonWeakCrlSignature:
      id = CE_REASON_WEAK_CRL_SIGNATURE, text = "The revocation list of the certificate is signed with MD2 or MD5";
      break;
    default: text = "Unknown finding"; break;
  }
  // The loaded catalog's text; the English one before any catalog is loaded.
  std::u16string localized = getCertMsgText(id);
  // An empty catalog text leaves the English one in place.
  if (!localized.empty()) text = utf16ToUtf8(localized);
  if (!reason.subject.empty()) text += ": " + reason.subject;
  if (!reason.detail.empty()) text += " (" + reason.detail + ")";
  return text;
}

// Decides by the code alone. collectPathFindings also raises the key length and exponent codes,
// for issuers, so the code does not tell whether a finding is about a signer's key or an issuer's.
bool isSignatureFinding(int32_t code) {
  return code == kReasonWeakDigest || code == kReasonFutureSigningTime || code == kReasonKeyTooShort ||
         code == kReasonExponentTooLarge;
}

// Gives 0 for an exponent that is accepted and its bit length otherwise, so that a caller can use
// the result both as the test and as the number to show. An exponent of 65537, for instance, is 17
// bits long.
int refusedRsaExponentBits(const X509Certificate& cert) {
  const SubjectPublicKeyInfo& key = cert.subjectPublicKeyInfo;
  if (!rsaExponentTooLarge(key.publicKey.modulus, key.publicKey.publicExponent)) return 0;
  return static_cast<int>(significantBits(key.publicKey.publicExponent));
}

// Callers must expect 0: collectPathFindings reports a short key only for a positive length.
int rsaKeyBits(const X509Certificate& cert) {
  return static_cast<int>(significantBits(cert.subjectPublicKeyInfo.publicKey.modulus));
}

// An empty result means that signing is not ruled out: the extension is absent, or it lists e-mail
// protection or one of the signing purposes. Otherwise the result names what the certificate is
// for, such as "serverAuth, clientAuth".
std::string purposesNotForSigning(const X509Certificate& cert) {
  const ExtKeyUsage& usage = cert.extKeyUsage;
  if (!usage.present || usage.emailProtection) return std::string();
  // anyExtendedKeyUsage and the document-signing purposes.
  static const char* const kSigning[] = {"2 5 29 37 0", "1 3 6 1 5 5 7 3 36", "1 3 6 1 4 1 311 10 3 12",
                                         "1 2 840 113583 1 1 5"};
  // One signing purpose is enough, whatever other purposes stand beside it, so this search has to
  // end before any name is collected.
  for (const ObjectIdentifier& other : usage.otherPurposes)
    for (const char* oid : kSigning)
      if (other.oidText == oid) return std::string();
  std::string named;
  auto add = [&named](const std::string& name) { named += (named.empty() ? "" : ", ") + name; };
  if (usage.serverAuth) add("serverAuth");
  if (usage.clientAuth) add("clientAuth");
  if (usage.codeSigning) add("codeSigning");
  if (usage.timeStamping) add("timeStamping");
  if (usage.ocspSigning) add("OCSPSigning");
  if (usage.directoryService) add("directoryService");
  // What is left here matched no signing purpose and is shown by its OID text.
  for (const ObjectIdentifier& other : usage.otherPurposes) add(other.oidText);
  // A present extension without any known purpose must not give an empty text, since that would
  // read as allowed; the dash keeps the two cases apart.
  return named.empty() ? std::string("-") : named;
}

// ---- findings --------------------------------------------------------------------------------

std::vector<std::string> unknownCriticalExtensions(const X509Certificate& cert) {
  std::vector<std::string> found;
  // Unknown extensions that are not critical may be ignored under RFC 5280, so they are not
  // reported.
  for (const UnknownExtension& unknown : cert.unknownExtensions)
    if (unknown.critical) found.push_back(unknown.extnID.oidText);
  return found;
}

namespace {

// The pathLenConstraint as a number; -1 when absent or unreadable.
long pathLenOf(const X509Certificate& cert) {
  const std::string& text = cert.basicConstraints.pathLenConstraint;
  if (text.empty()) return -1;
  // The number is the last word of the text: both "7" and a text ending in " 7" give 7.
  size_t start = text.find_last_of(' ');
  std::string digits = start == std::string::npos ? text : text.substr(start + 1);
  // Nine digits at most stay below 10^9, which fits even a 32-bit long, so std::stol cannot throw.
  if (digits.empty() || digits.size() > 9) return -1;
  for (char c : digits)
    if (c < '0' || c > '9') return -1;
  return std::stol(digits);
}

}  // namespace

// Empty means that nothing is to be reported: the OID is missing, or HashDigest accepts it.
// Otherwise the name comes from the table below, then from the OID name table, and last from the
// OID itself, so a refused algorithm always has a non-empty name.
std::string unsupportedSignatureName(const AlgorithmIdentifier& algorithm) {
  const std::string& oid = algorithm.algorithm.oidText;
  HashDigest digest;
  // init serves only as the test of support here; the digest object is not used any further.
  if (oid.empty() || digest.init(oid, ByteVec())) return std::string();
  static const struct {
    const char* oid;
    const char* name;
  } kNames[] = {{"2 16 840 1 101 3 4 3 13", "RSA-SHA3-224"}, {"2 16 840 1 101 3 4 3 14", "RSA-SHA3-256"},
                {"2 16 840 1 101 3 4 3 15", "RSA-SHA3-384"}, {"2 16 840 1 101 3 4 3 16", "RSA-SHA3-512"},
                {"1 2 840 113549 1 1 10", "RSA-PSS"},        {"1 2 840 10045 4 1", "ECDSA-SHA1"},
                {"1 2 840 10045 4 3 1", "ECDSA-SHA224"},     {"1 2 840 10045 4 3 2", "ECDSA-SHA256"},
                {"1 2 840 10045 4 3 3", "ECDSA-SHA384"},     {"1 2 840 10045 4 3 4", "ECDSA-SHA512"},
                {"1 3 101 112", "Ed25519"},                  {"1 3 101 113", "Ed448"}};
  for (const auto& known : kNames)
    if (oid == known.oid) return known.name;
  std::string name = utf16ToUtf8(algorithm.algorithm.getName());
  return name.empty() ? oid : name;
}

// Lines up the entry and its path as one chain, with the judged certificate at 0 and the end of
// the path last, and checks each element by itself and each issuer against what lies below it. The
// position in a finding is the index in this chain. The path must not hold null elements.
void collectPathFindings(const CertEntry& entry, const CertEntryPath& path, bool pathComplete,
                         std::vector<CertVerifyReason>& reasons, bool& trusted) {
  // Starts the list afresh. collectRevocationFindings only appends to the same list, so it has to
  // run after this function.
  reasons.clear();
  X509Manager* store = X509Manager::getInstance();
  std::vector<const CertEntry*> chain{&entry};
  for (const RefPtr<CertEntry>& element : path) chain.push_back(element.get());
  const CertEntry* root = chain.back();
  // The last element counts as an anchor only when the path is complete; an incomplete path is
  // never trusted, even if it ends at a listed certificate.
  trusted = pathComplete && store->isTrustAnchor(root);
  for (size_t i = 0; i < chain.size(); ++i) {
    const X509Certificate& cert = chain[i]->cert();
    SubjectLabel subject(cert);
    int32_t position = static_cast<int32_t>(i);
    // With an empty path the judged certificate is itself the last element and may be the anchor
    // at index 0.
    bool anchor = i + 1 == chain.size() && trusted;
    if (!unknownCriticalExtensions(cert).empty())
      reasons.push_back({kReasonUnknownCriticalExtension, position, subject()});
    // The algorithm is named twice in a certificate, once inside the signed part and once outside
    // it, and both must agree.
    if (!cert.signatureAlgorithmsAgree()) reasons.push_back({kReasonSignatureAlgorithmMismatch, position, subject()});
    // A trust anchor's own signature is not what the path relies on.
    if (!anchor && cert.hasWeakSignatureAlgorithm())
      reasons.push_back({kReasonWeakSignatureAlgorithm, position, subject()});
    // A signature in an unsupported algorithm never verifies: the
    // path says so, not only that it ends.
    if (!anchor)
      if (std::string name = unsupportedSignatureName(cert.signatureAlgorithm); !name.empty())
        reasons.push_back({kReasonUnsupportedSignatureAlgorithm, position, subject(), name});
    // Policy processing is not done: critical policy extensions are not understood.
    if ((cert.policyMappings.present && cert.policyMappings.critical) ||
        (cert.policyConstraints.present && cert.policyConstraints.critical))
      reasons.push_back({kReasonPolicyNotProcessed, position, subject()});
    // RFC 5280 lets a policy OID appear only once in the extension, so a repeated one makes the
    // extension malformed.
    if (cert.certificatePolicies.present && cert.certificatePolicies.hasRepeatedPolicy())
      reasons.push_back({kReasonMalformedExtension, position, subject()});
    // Name constraints are applied to the certificates below an issuer:
    // in an end-entity certificate nothing applies them.
    if (i == 0 && !anchor && !(cert.basicConstraints.present && cert.basicConstraints.cA) &&
        cert.nameConstraints.present && cert.nameConstraints.critical)
      reasons.push_back({kReasonNameConstraintsInLeaf, position, subject()});
    // The rest concerns certificates in their role as issuers, which the judged certificate at
    // index 0 does not have.
    if (i == 0) continue;
    // Every certificate signature of the path is made with a key long enough.
    int bits = rsaKeyBits(cert);
    // This runs before the anchor is skipped, so the key of a trusted root is measured too.
    if (bits > 0 && bits < kMinimumRsaKeyBits) reasons.push_back({kReasonKeyTooShort, position, subject(), std::to_string(bits)});
    if (int exponentBits = refusedRsaExponentBits(cert))
      reasons.push_back({kReasonExponentTooLarge, position, subject(), std::to_string(exponentBits)});
    // The trust anchor's own extensions do not constrain the path.
    if (anchor) continue;
    // Name constraints bind every certificate below, except self-issued
    // intermediates (RFC 5280 6.1.3 b, c).
    for (size_t k = 0; k < i; ++k) {
      const X509Certificate& below = chain[k]->cert();
      // A certificate that is its own parent by this test is self-issued. The judged certificate
      // at k = 0 is checked even then, because the exception covers intermediates only.
      if (k > 0 && store->isParentCertificate(below, below)) continue;
      if (!nameConstraintsPermit(cert, below))
        reasons.push_back({kReasonNameConstraintViolated, static_cast<int32_t>(k), subjectLabel(below)});
    }
    // Extensions exist only from version 3 on, so older issuers are not asked for basicConstraints
    // or keyUsage. A missing keyUsage is no finding, while a missing basicConstraints is one.
    if (cert.isVersion3()) {
      if (!cert.basicConstraints.present || !cert.basicConstraints.cA)
        reasons.push_back({kReasonIssuerNotCA, static_cast<int32_t>(i), subject()});
      if (cert.keyUsage.present && !cert.keyUsage.keyCertSign)
        reasons.push_back({kReasonIssuerNoKeyCertSign, static_cast<int32_t>(i), subject()});
    }
    long limit = pathLenOf(cert);
    // 0 is a real limit and allows no intermediate below, so only negative values mean that there
    // is none to apply.
    if (limit >= 0) {
      // Intermediates between this issuer and the judged certificate; a
      // self-issued one does not count.
      long below = 0;
      for (size_t k = 1; k < i; ++k)
        if (!store->isParentCertificate(chain[k]->cert(), chain[k]->cert())) ++below;
      // Take the chain leaf, CA1, CA2, root with no self-issued member. For CA2 at i = 2 the loop
      // counts CA1, so below is 1: a limit of 1 holds and a limit of 0 is exceeded.
      if (below > limit) reasons.push_back({kReasonPathLenExceeded, static_cast<int32_t>(i), subject()});
    }
  }
  // For an incomplete path this finding is left out, since its last element is not known to be the
  // root.
  if (pathComplete && !trusted)
    reasons.push_back({kReasonNotTrusted, static_cast<int32_t>(chain.size() - 1), subjectLabel(root->cert())});
}

// Asks the CRL manager about the chain from the judged certificate upwards. The entry's own answer
// goes into its revocation field, the answers for the whole path are merged into pathRevocation,
// and revoked certificates and weakly signed CRLs are appended to reasons. The records of the
// chain must be filled beforehand, because the time to check each certificate at is read from
// them.
void collectRevocationFindings(CertEntry& entry, const CertEntryPath& path, const std::string& timeText,
                               std::vector<CertVerifyReason>& reasons) {
  X509Manager* store = X509Manager::getInstance();
  X509CRLManager* crls = X509CRLManager::getInstance();
  std::vector<CertEntry*> chain{&entry};
  for (const RefPtr<CertEntry>& element : path) chain.push_back(element.get());
  RevocationStatus& whole = entry.getVerifyStatus().pathRevocation;
  whole = RevocationStatus();
  // Not revoked is the neutral start of the merge; it stays when no element gives another answer.
  whole.state = RevocationState::kNotRevoked;
  for (size_t i = 0; i < chain.size(); ++i) {
    CertEntry& at = *chain[i];
    const X509Certificate& cert = at.cert();
    // A trust anchor or a self-signed end is not judged by a CRL.
    bool end = i + 1 == chain.size();
    if (i > 0 && end && (store->isTrustAnchor(&at) || store->isSelfSigned(cert))) break;
    // No CRL is asked about a self-signed judged certificate. Its record is reset so that no
    // answer from an earlier judgement remains.
    if (i == 0 && entry.getVerifyStatus().isSelfSigned) {
      entry.getVerifyStatus().revocation = RevocationStatus();
      break;
    }
    // In the chain model an issuer is checked at the time the certificate below it was issued,
    // which certStatusProofWithParent left in the issuer's record. The time of the whole judgement
    // is used only where the record has none.
    const std::string& checked = at.getVerifyStatus().timeToCheckAgainst;
    RevocationStatus status = crls->revocationStatus(cert, checked.empty() ? timeText : checked);
    if (i == 0) entry.getVerifyStatus().revocation = status;
    SubjectLabel subject(cert);
    // The first answer that is not "not revoked" speaks for the path; a
    // certificate known revoked speaks over one whose status is unknown.
    bool first = whole.state == RevocationState::kNotRevoked;
    // An unknown status followed by a revoked one ends as revoked. A revoked one followed by an
    // unknown one stays revoked, and of two unknown ones the first stays.
    if (status.state != RevocationState::kNotRevoked &&
        (first || (status.state == RevocationState::kRevoked && whole.state != RevocationState::kRevoked))) {
      bool later = whole.revokedLater;
      // The assignment below overwrites the whole record. The copy lets a later revocation found
      // lower in the path be put back when the new answer brings none of its own.
      RevocationStatus laterOf = whole;
      whole = status;
      whole.certificateName = subject();
      whole.why = subject() + ": " + (status.why.empty() ? revocationStatusText(status) : status.why);
      // An unusable CRL is named by its source.
      if (status.state == RevocationState::kUnusable && !status.crlSource.empty())
        whole.why += " (CRL " + status.crlSource + ")";
      if (later && !whole.revokedLater) {
        whole.revokedLater = true;
        whole.laterRevocationDate = laterOf.laterRevocationDate;
        whole.laterReason = laterOf.laterReason;
        whole.laterCertificateName = laterOf.laterCertificateName;
      } else if (whole.revokedLater) {
        whole.laterCertificateName = subject();
      }
    } else if (status.revokedLater && !whole.revokedLater) {
      // A revocation after the time checked, the first of the path.
      whole.revokedLater = true;
      // The state itself stays as it was: a revocation after the time checked is noted beside the
      // verdict and adds no finding here.
      whole.laterRevocationDate = status.laterRevocationDate;
      whole.laterReason = status.laterReason;
      whole.laterCertificateName = subject();
    }
    // Not revoked only by a CRL that has expired since: the first of the path.
    if (status.state == RevocationState::kNotRevoked && !status.expiredCrlNextUpdate.empty() &&
        whole.expiredCrlNextUpdate.empty()) {
      whole.expiredCrlNextUpdate = status.expiredCrlNextUpdate;
      whole.expiredCrlCertificateName = subject();
    }
    // Findings are added for each revoked certificate of the path, also for those that do not
    // speak for the path in the merged status.
    if (status.state == RevocationState::kRevoked) {
      std::string detail =
          catalogTextOr(getCertMsgText(CE_REASON_REVOKED_ON), "on %ls", Time::asn1Time2guiTime(status.revocationDate));
      // The reason name is optional, so the detail is either the date alone or the date, a comma
      // and the reason.
      std::string why = crlReasonName(status.reason);
      if (!why.empty()) detail += ", " + why;
      reasons.push_back({kReasonRevoked, static_cast<int32_t>(i), subject(), detail});
    } else if (status.state == RevocationState::kUnusable && status.weakSignature) {
      reasons.push_back({kReasonWeakCrlSignature, static_cast<int32_t>(i), subject(), status.crlSource});
    }
  }
}

// ---- judgements kept for their inputs ------------------------------------------------------

namespace {

// A judgement of an entry at a given time, as it left the entry and its
// path: the verification and then its documentation judge every signer at
// the same time. It is taken again only for the same inputs: the entry,
// the time item (kind and text; never "now"), the entry's time source,
// the same certificates and paths along it, the model asked for, and a
// store (lists, CRLs) and a fingerprint table unchanged since.
struct KeptJudgement {
  int32_t timeKind = 0;
  std::string timeText;
  // The model before the run, where -1 leaves the choice to the evaluator. The field model further
  // down holds the one the run ended with.
  int32_t modelAsked = -1;
  bool timeSourceIsFile = false;
  std::string timeSourceName;
  uint64_t storeChanges = 0;
  uint64_t tableChanges = 0;
  // The entry first, then its path.
  std::vector<RefPtr<CertEntry>> chain;
  // certs, paths, records and values run parallel to chain: index i in each belongs to the same
  // entry.
  std::vector<SharedCertificate> certs;
  std::vector<CertEntryPath> paths;
  std::vector<CertVerifyStatus> records;
  std::vector<int32_t> values;
  bool result = false;
  int32_t model = -1;
  std::string judgedText;
  std::vector<const CertEntry*> visited;
};

// On reaching this number the whole map is emptied instead of single judgements being dropped. It
// is also emptied when the store's change count moves on, so the judgements in the map all carry
// the same count and a look at the first one tells whether they are stale.
constexpr size_t kKeptJudgements = 4096;

// Guarded by the store's mutex.
std::unordered_map<const CertEntry*, KeptJudgement>& keptJudgements() {
  // The raw pointer used as key stays unique because the judgement holds a reference to the same
  // entry as the first element of its chain: the entry cannot be freed and its address reused
  // while the key exists.
  static std::unordered_map<const CertEntry*, KeptJudgement> kept;
  return kept;
}

// The current time differs from call to call, so only a fixed, non-empty time text qualifies.
// While the evaluator is being traced nothing is reused either, since a kept answer would leave no
// trace of the steps.
bool keepsJudgements(const TimeItem& time) {
  return (time.kind == 1 || time.kind == 2) && !time.text.empty() &&
         !traceIsOnFor("CertStatusProof::certStatusProofI");
}

bool sameInputs(const KeptJudgement& kept, const CertEntry& entry, const TimeItem& time, int32_t model,
                uint64_t storeChanges, uint64_t tableChanges) {
  // Uses the pointer form so that the comparison never creates a record; an entry without one has
  // no kept judgement to match.
  const CertVerifyStatus* record = entry.getVerifyStatusPtr();
  if (record == nullptr || kept.timeKind != time.kind || kept.timeText != time.text || kept.modelAsked != model ||
      kept.storeChanges != storeChanges || kept.tableChanges != tableChanges ||
      kept.timeSourceIsFile != record->timeSourceIsFile || kept.timeSourceName != record->timeSourceName)
    return false;
  CertEntryPath path;
  for (size_t i = 0; i < kept.chain.size(); ++i) {
    // Compares which certificate object is held, not its contents. When markQualified gives an
    // entry its own copy, the judgement no longer matches.
    if (kept.chain[i]->sharedCert() != kept.certs[i]) return false;
    kept.chain[i]->getCertPath(path);
    if (path != kept.paths[i]) return false;
  }
  return true;
}

}  // namespace

// ---- the evaluator --------------------------------------------------------------------------

CertStatusProof::CertStatusProof(const TimeItem& time) : timeItem(time) {}

// Judges the entry with the time and model of this object. The returned bool says whether the
// record could be made, not whether the certificate is valid; that is read from the record and
// from verificationValue. A null entry gives false.
bool CertStatusProof::certStatusProof(RefPtr<CertEntry> entry) {
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  Args args;
  if (entry) {
    CertVerifyStatus& record = entry->getVerifyStatus();
    args.timeSourceIsFile = record.timeSourceIsFile;
    args.timeSourceName = record.timeSourceName;
  }
  const bool keep = entry && keepsJudgements(timeItem);
  // Both counts are read before the judgement. If the store or the table changes while it runs,
  // the kept copy carries the old count and is refused at the next call.
  const uint64_t storeChanges = keep ? certStoreChanges() : 0;
  const uint64_t tableChanges = keep ? RegTPFingerprints::instance().changes() : 0;
  // The run may replace model, so the value asked for is saved here for comparison with later
  // calls.
  const int32_t modelAsked = model;
  auto& kept = keptJudgements();
  if (keep) {
    auto found = kept.find(entry.get());
    if (found != kept.end() && sameInputs(found->second, *entry, timeItem, model, storeChanges, tableChanges)) {
      const KeptJudgement& judged = found->second;
      for (size_t i = 0; i < judged.chain.size(); ++i) {
        // The record is assigned into the existing object, so references from getVerifyStatus stay
        // good.
        judged.chain[i]->getVerifyStatus() = judged.records[i];
        judged.chain[i]->verificationValue = judged.values[i];
      }
      model = judged.model;
      timeText = judged.judgedText;
      // A run that set either flag is not kept, so false is the right value for any judgement
      // reused here.
      markUsercert = false;
      hasRecursionError = false;
      visited = judged.visited;
      // Leaves the store in the same compare mode as a full run does.
      X509Manager::getInstance()->setCompareMode(kCompareByBytes);
      return judged.result;
    }
  }
  // A second reference is needed because entry is moved into args and the chain is built from it
  // afterwards.
  RefPtr<CertEntry> judgedEntry = entry;
  args.entry = std::move(entry);
  args.isTop = true;
  args.depth = 0;
  bool result = certStatusProofI(std::move(args));
  // A judgement that marked its certificate or met a loop is made again.
  if (!keep || markUsercert || hasRecursionError) return result;
  // What was kept before the store last changed holds no more.
  if (kept.size() >= kKeptJudgements || (!kept.empty() && kept.begin()->second.storeChanges != storeChanges))
    kept.clear();
  KeptJudgement judged;
  judged.timeKind = timeItem.kind;
  judged.timeText = timeItem.text;
  judged.modelAsked = modelAsked;
  const CertVerifyStatus& record = judgedEntry->getVerifyStatus();
  judged.timeSourceIsFile = record.timeSourceIsFile;
  judged.timeSourceName = record.timeSourceName;
  judged.storeChanges = storeChanges;
  judged.tableChanges = tableChanges;
  judged.chain.push_back(judgedEntry);
  CertEntryPath path;
  // The path is read after the run, which may have filled in an empty one. sameInputs compares
  // with this later state, so the first repeated call already matches.
  judgedEntry->getCertPath(path);
  judged.chain.insert(judged.chain.end(), path.begin(), path.end());
  for (const RefPtr<CertEntry>& element : judged.chain) {
    // A path with a gap is not kept; the result itself still stands.
    if (!element) return result;
    judged.certs.push_back(element->sharedCert());
    judged.paths.emplace_back();
    element->getCertPath(judged.paths.back());
    judged.records.push_back(element->getVerifyStatus());
    judged.values.push_back(element->verificationValue);
  }
  judged.result = result;
  judged.model = model;
  judged.judgedText = timeText;
  judged.visited = visited;
  kept[judgedEntry.get()] = std::move(judged);
  return result;
}

// On false out is left as it was. The mutex is held until the copy is made, so that no other
// judgement can change the record in between.
bool CertStatusProof::certStatusProofStatus(RefPtr<CertEntry> entry, CertVerifyStatus& out) {
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  if (!certStatusProof(entry)) return false;
  out = entry->getVerifyStatus();
  return true;
}

// The path is read under the same lock as the record, so both belong to one judgement. On false
// neither output is touched.
bool CertStatusProof::certStatusProofPath(RefPtr<CertEntry> entry, CertVerifyStatus& out, CertEntryPath& path) {
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  if (!certStatusProofStatus(entry, out)) return false;
  entry->getCertPath(path);
  return true;
}

// Fetches an entry for a bare certificate from the store and copies its record out whether or not
// the judgement succeeded, so callers have to look at the record's own fields.
void CertStatusProof::certStatusProofCert(const X509Certificate& cert, CertVerifyStatus& out) {
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  RefPtr<CertEntry> entry;
  X509Manager::getInstance()->getOrCreateEntry(entry, cert, true, true);
  certStatusProof(entry);
  out = entry->getVerifyStatus();
}

// True means that the entry was already met in this run, that is, the issuers form a loop.
// Otherwise the entry is noted and the climb may go on.
bool CertStatusProof::markVisited(const CertEntry* entry) {
  for (const CertEntry* seen : visited)
    if (seen == entry) return true;
  visited.push_back(entry);
  return false;
}

// Judges one certificate: it settles the time and model, finds the issuer, judges that one first
// by calling itself, and then fills its own record by one of three methods, for a root, for an end
// without issuer, or for a certificate with a judged issuer. False means that no usable record
// came about, as for a null entry, an unreadable certificate or a loop. An expired certificate can
// still return true.
bool CertStatusProof::certStatusProofI(Args args) {
  TRACE_SCOPE("CertStatusProof::certStatusProofI");
  X509Manager* store = X509Manager::getInstance();
  const std::string pad = blanks(args.depth);
  const std::string separator(42, '-');
  TRACE("%s", separator.c_str());
  if (args.isTop) {
    TRACE("TimeItem Name=%s, File=%s", args.timeSourceName.c_str(), yesNo(args.timeSourceIsFile));
    TRACE("%s", separator.c_str());
    markUsercert = false;
  }
  TRACE("%s -----certStatusProof", pad.c_str());
  Stopwatch watch;
  bool result = false;
  if (!args.entry) {
    TRACE("%s cert not present RP invalid", pad.c_str());
    TRACE("%s time : %u", pad.c_str(), static_cast<unsigned>(watch.elapsedMs()));
    return false;
  }
  CertEntry& entry = *args.entry;
  CertVerifyStatus& record = entry.getVerifyStatus();
  const X509Certificate& cert = entry.cert();
  std::string issued = issuingTime(cert);
  // The record may hold an earlier verdict, so its fields are reset. A validity result of 0 lies
  // outside the 1 to 3 of a real comparison and stands for no verdict.
  if (!cert.valid) {
    TRACE("%s !cert.valid", pad.c_str());
    record.evaluated = record.signatureStatus = record.signatureStatusHD = false;
    record.validityStatus = record.validityStatusHD = record.QCStatus = record.hasFullCertPath = false;
    record.validityResult = record.validityResultHD = 0;
    record.remainingHours = -1.0;
    record.trusted = false;
    record.reasons.clear();
    record.revocation = RevocationStatus();
    entry.verificationValue = 1;
    if (args.isTop) store->setCompareMode(kCompareByBytes);
    return false;
  }
  // The mode belongs to the store and applies to the whole climb, so only the top level sets it,
  // and the top level has to set it back before returning.
  if (args.isTop) store->setCompareMode(cert.isTCCertificate() ? kCompareByValues : kCompareByBytes);
  record.evaluated = false;
  if (args.isTop) {
    timeText = timeItem.getTimeString();
    // For the judged certificate the chain-model time is the verification time itself; for an
    // issuer it is handed up by the level below.
    args.ketteTime = timeText;
  }
  if (timeText.empty()) timeText = nowText();
  TRACE("%s cert           : %s", pad.c_str(), subjectLabel(cert).c_str());
  TRACE("%s Using signTime : %s", pad.c_str(), timeText.c_str());
  TRACE("%s isSignTime     : %s", pad.c_str(), yesNo(timeItem.isSignTime()));
  CertEntryPath path;
  entry.getCertPath(path);
  if (args.isTop) {
    // -1 means that the caller left the choice open. A German qualified certificate starts with
    // model 1, the chain model, and any other with model 0, the shell model. A root reached later
    // may still change this.
    if (model == -1) {
      bool german = cert.isGerman();
      bool qualified = cert.isQualified();
      model = german && qualified ? 1 : 0;
      TRACE("%s userCert isGerman %s isQualified %s", pad.c_str(), german ? "yes" : "no", qualified ? "yes" : "no");
      TRACE("%s Model    :%s", pad.c_str(), model == 1 ? "kette" : "schale");
    }
    hasRecursionError = false;
    // The top entry opens the list, so a path that leads back to it is recognised as a loop.
    visited.assign(1, &entry);
  } else {
    hasRecursionError = markVisited(&entry);
    // The entry is closed as an end without issuer. The flag stays set on the way back down, where
    // each level turns its result to false, so the top call fails as well.
    if (hasRecursionError) {
      TRACE("!!! hasRecursionError !!!");
      certStatusProofWithoutParent(args);
      judgeFindings(args);
      TRACE("%s time : %u", pad.c_str(), static_cast<unsigned>(watch.elapsedMs()));
      return false;
    }
  }
  TRACE("%s parents:%d", pad.c_str(), static_cast<int>(path.size()));
  // A cached path rules out the self-signed case, and the test is made only without one.
  record.isSelfSigned = path.empty() && store->isSelfSigned(cert);
  const std::string T = args.isTop ? timeText : args.ketteTime;
  if (record.isSelfSigned) {
    // An accredited root is recognised by its fingerprint, never by its name.
    std::string fingerprint;
    cert.getTBSFingerprint(fingerprint);
    bool accredited = !fingerprint.empty() && X509Certificate::isRegTPFingerprint(fingerprint);
    if (accredited) {
      model = 1;
      TRACE("%s isRegTP  :true", pad.c_str());
    } else {
      TRACE("%s isRegTP  :false", pad.c_str());
    }
    TRACE("%s Model    :%s", pad.c_str(), model == 1 ? "kette" : "schale");
    // Has to run before certStatusProofRoot: the records of the root and of all certificates below
    // it are filled according to the model settled here.
    setModelFromRoot(args, fingerprint);
    Args rootArgs = args;
    rootArgs.ketteTime = T;
    result = certStatusProofRoot(rootArgs);
  } else {
    RefPtr<CertEntry> parent;
    if (!path.empty()) {
      // The cached path names the immediate issuer first, which spares the search in the store.
      parent = path.front();
    } else {
      TRACE("%s !!! searching parent !!!", pad.c_str());
      if (!store->hasParentCertificate(cert, parent)) parent.reset();
      // A self-issued answer for a certificate that is not self-issued is no parent.
      if (parent.get() == &entry) parent.reset();
    }
    TRACE("pcert=%#lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(parent.get())));
    Args own = args;
    own.ketteTime = T;
    if (parent) {
      Args up;
      up.entry = parent;
      // In the chain model an issuer must have been valid when it issued this certificate. With a
      // signature of 2024, a certificate issued in 2022 and its CA certificate issued in 2019, the
      // CA is checked at 2022 and the root at 2019.
      up.ketteTime = issued;
      up.timeSourceIsFile = args.timeSourceIsFile;
      up.timeSourceName = args.timeSourceName;
      up.isTop = false;
      up.depth = args.depth + 2;
      // The issuer's record must be complete before this one is filled, because
      // certStatusProofWithParent builds on its signature, validity and path fields.
      if (certStatusProofI(up)) {
        if (path.empty()) {
          CertEntryPath parentPath;
          parent->getCertPath(parentPath);
          // The new path is the issuer followed by the issuer's own path: CA1 with the path CA2,
          // root gives CA1, CA2, root. An issuer without a known path gives a path of one element.
          parentPath.insert(parentPath.begin(), parent);
          entry.setCertPath(parentPath);
        }
        result = certStatusProofWithParent(own, parent);
      } else {
        // An issuer that could not be judged counts as none, so this certificate becomes an end of
        // the path.
        result = certStatusProofWithoutParent(own);
        if (hasRecursionError) result = false;
      }
    } else {
      result = certStatusProofWithoutParent(own);
    }
  }
  // Comes after the record is filled, since the findings depend on its path, self-signed and time
  // fields.
  judgeFindings(args);
  TRACE("%s time : %u", pad.c_str(), static_cast<unsigned>(watch.elapsedMs()));
  if (args.isTop) {
    store->setCompareMode(kCompareByBytes);
    // Set by setModelFromRoot when the root is accredited. Only the judged certificate gets the
    // mark, not the issuers in between.
    if (markUsercert) {
      record.QCStatus = true;
      entry.markQualified();
      TRACE("%s mark %s as qualified", pad.c_str(), subjectLabel(cert).c_str());
    }
  }
  return result;
}

// Collects the findings for an entry whose record is filled. The path findings must come first,
// because they empty the list that the revocation findings are added to.
void CertStatusProof::judgeFindings(const Args& args) {
  CertEntry& entry = *args.entry;
  CertVerifyStatus& record = entry.getVerifyStatus();
  CertEntryPath path;
  entry.getCertPath(path);
  if (record.isSelfSigned) path.clear();
  collectPathFindings(entry, path, record.hasFullCertPath, record.reasons, record.trusted);
  collectRevocationFindings(entry, path, timeText, record.reasons);
  for (const CertVerifyReason& reason : record.reasons) {
    TRACE_SCOPE("CertStatusProof::judgeFindings");
    TRACE("%s finding        : %s", blanks(args.depth).c_str(), certVerifyReasonText(reason).c_str());
  }
  // Findings can only turn the value to 1; a failure noted earlier is not lifted when there are
  // none.
  if (!record.isPathValid()) entry.verificationValue = 1;
}

// Lets the root decide the model. A validityModel extension in the root goes before everything
// else, an accredited root comes next with the chain model, and with neither the model stays as it
// is.
void CertStatusProof::setModelFromRoot(const Args& args, const std::string& fingerprint) {
  TRACE_SCOPE("CertStatusProof::setModelFromRoot");
  const std::string pad = blanks(args.depth);
  const X509Certificate& cert = args.entry->cert();
  // The fingerprint covers only the signed part of the certificate, so the root's signature is
  // verified with its own key as well before it counts as accredited.
  if (!fingerprint.empty() && X509Certificate::isRegTPFingerprint(fingerprint) &&
      X509Manager::verifySignatureByParent(cert, cert)) {
    markUsercert = true;
    TRACE("%s isRegTPFgr :true", pad.c_str());
  }
  if (cert.validityModel.present) {
    model = cert.validityModel.chainModel ? 1 : 0;
    TRACE(model == 1 ? "%s setMode kette (validityModel)" : "%s setMode schale (validityModel)", pad.c_str());
  } else if (markUsercert) {
    model = 1;
    TRACE("%s setMode kette (markUsercert)", pad.c_str());
  }
  if (traceScope_.enabled()) {
    TRACE("%s isRegTPOrg :%s", pad.c_str(), yesNo(cert.isRegTPOrganisation()));
    TRACE("%s isQC       :%s", pad.c_str(), yesNo(cert.isQualified()));
  }
}

// Fills the time fields of the record and sets v to -1, 0 or 1 as certStatusProofcompareTimes
// does. ketteVerifys must be set beforehand, since the chain model reads its answer for issuers
// from there.
void CertStatusProof::applyModel(const Args& args, CertVerifyStatus& record, int32_t& v, bool withParent) {
  const X509Certificate& cert = args.entry->cert();
  const std::string& nb = cert.validity.notBefore;
  const std::string& na = cert.validity.notAfter;
  // In the shell model every certificate is checked at the verification time. In the chain model
  // this holds for the judged certificate alone.
  if (model != 1 || args.isTop) {
    v = certStatusProofcompareTimes(timeText, nb, na);
    record.timeToCheckAgainst = timeText;
    record.schale = model != 1;
    record.signTime = timeItem.isSignTime();
    record.timeSourceIsFile = args.timeSourceIsFile;
    record.timeSourceName = args.timeSourceName;
  } else {
    v = record.ketteVerifys;
    // With an issuer present the time and its source name are left alone here: the certificate
    // below writes both into this record when its own turn comes.
    if (!withParent) record.timeToCheckAgainst = args.ketteTime;
    record.schale = false;
    record.signTime = true;
    record.timeSourceIsFile = false;
    if (!withParent) record.timeSourceName = subjectLabel(cert);
  }
}

namespace {

// The record of a path end that has no parent to lean on: the chain-model
// time against its own validity, its own bounds for the shell model. A root
// ends a full path and is self-signed; any other end is neither.
void recordPathEnd(CertVerifyStatus& record, const X509Certificate& cert, const std::string& ketteTime, bool root) {
  const std::string& nb = cert.validity.notBefore;
  const std::string& na = cert.validity.notAfter;
  record.ketteVerifys = certStatusProofcompareTimes(ketteTime, nb, na);
  // The level tells where the chain model failed: 0 at the certificate itself, 2 at the root, and
  // 1, set by certStatusProofWithParent, at an issuer in between.
  if (record.ketteVerifys != 0) record.ketteFailLevel = root ? 2 : 0;
  record.schaleNotBefore = nb;
  record.schaleNotAfter = na;
  record.hasFullCertPath = root;
  record.isSelfSigned = root;
  record.remainingHours = cert.validity.getRemainingHours();
  record.QCStatus = cert.isQualified();
}

}  // namespace

// Fills the record of a self-signed end. The signature is checked with the certificate's own key,
// and as nothing lies above, the values for the path equal the certificate's own. Returns true
// even when these checks fail, so that the certificates below can still be judged.
bool CertStatusProof::certStatusProofRoot(const Args& args) {
  CertEntry& entry = *args.entry;
  CertVerifyStatus& record = entry.getVerifyStatus();
  const X509Certificate& cert = entry.cert();
  recordPathEnd(record, cert, args.ketteTime, true);
  record.signatureStatus = record.signatureStatusHD = X509Manager::verifySignatureByParent(cert, cert);
  int32_t v = 0;
  applyModel(args, record, v, false);
  record.evaluated = true;
  // Turns -1, 0 and 1 into 1, 2 and 3, which leaves 0 free for no verdict.
  record.validityResult = record.validityResultHD = v + 2;
  record.validityStatus = record.validityStatusHD = record.validityResult == 2;
  entry.verificationValue = record.signatureStatusHD && record.validityStatusHD ? 0 : 1;
  traceRecord(args, "certStatusProofRoot", record);
  return true;
}

// Fills the record of an end whose issuer is not known or could not be judged. Its signature
// cannot be checked, so both signature fields are false and verificationValue is 1, whatever the
// dates say. It still returns true, so a certificate below can use the record.
bool CertStatusProof::certStatusProofWithoutParent(const Args& args) {
  CertEntry& entry = *args.entry;
  CertVerifyStatus& record = entry.getVerifyStatus();
  recordPathEnd(record, entry.cert(), args.ketteTime, false);
  record.signatureStatus = record.signatureStatusHD = false;
  int32_t v = 0;
  // Called here for the time fields it writes; v is not used, because the result below compares
  // the verification time with the dates in either model.
  applyModel(args, record, v, false);
  record.validityResult = certStatusProofcompareTimes(timeText, record.schaleNotBefore, record.schaleNotAfter) + 2;
  record.evaluated = true;
  record.validityStatus = record.validityResult == 2;
  record.validityStatusHD = false;
  record.validityResultHD = 0;
  entry.verificationValue = 1;
  traceRecord(args, "certStatusProofWithoutParent", record);
  return true;
}

// Fills the record from the certificate and the finished record of its issuer. Fields of the
// issuer's record are carried down, so each level needs to look only one step up for the state of
// the whole path above it.
bool CertStatusProof::certStatusProofWithParent(const Args& args, const RefPtr<CertEntry>& parent) {
  TRACE_SCOPE("CertStatusProof::certStatusProofWithParent");
  const std::string pad = blanks(args.depth);
  // An entry cannot serve as its own issuer here, as its record would then be read while it is
  // being written.
  if (args.entry.get() == parent.get()) {
    TRACE("%s certStatusProofWithParent", pad.c_str());
    TRACE("%s mcert.getPtr () == pcert.getPtr ()", pad.c_str());
    return false;
  }
  CertEntry& entry = *args.entry;
  CertVerifyStatus& record = entry.getVerifyStatus();
  CertVerifyStatus& p = parent->getVerifyStatus();
  const X509Certificate& cert = entry.cert();
  const std::string& nb = cert.validity.notBefore;
  const std::string& na = cert.validity.notAfter;
  // A failure further up outweighs the certificate's own dates and is passed down. A failing root
  // with level 2 stays 2 at each level below; an issuer that failed itself has level 0, which
  // becomes 1 here.
  if (p.ketteVerifys != 0) {
    record.ketteVerifys = p.ketteVerifys;
    record.ketteFailLevel = p.ketteFailLevel != 0 ? p.ketteFailLevel : 1;
  } else {
    record.ketteVerifys = certStatusProofcompareTimes(args.ketteTime, nb, na);
    if (record.ketteVerifys != 0) record.ketteFailLevel = 0;
  }
  // The shell bounds are the period in which all certificates up to here are valid. A certificate
  // for 2022 to 2026 under a CA for 2020 to 2025 gives 2022 to 2025.
  record.schaleNotBefore = pickTime(nb, p.schaleNotBefore, true);
  record.schaleNotAfter = pickTime(na, p.schaleNotAfter, false);
  record.hasFullCertPath = p.hasFullCertPath;
  record.isSelfSigned = false;
  record.remainingHours = cert.validity.getRemainingHours();
  record.QCStatus = cert.isQualified();
  record.signatureStatus = X509Manager::verifySignatureByParent(cert, parent->cert());
  // signatureStatus speaks for this one signature, signatureStatusHD for it and all signatures
  // above.
  record.signatureStatusHD = record.signatureStatus && p.signatureStatusHD;
  int32_t v = 0;
  applyModel(args, record, v, true);
  // In the chain model the issuer is judged at the time this certificate was issued, so that time
  // and this certificate's name are written into the issuer's record. The revocation check reads
  // the time from there.
  if (model == 1) {
    p.timeSourceName = subjectLabel(cert);
    p.timeToCheckAgainst = issuingTime(cert);
  }
  record.validityResult = v + 2;
  record.validityStatus = record.validityResult == 2;
  record.validityStatusHD = record.hasFullCertPath && record.validityStatus && p.validityStatusHD;
  // This value describes the certificates above and not the one judged here. With a valid root and
  // an expired CA, the CA takes 2 from the root and the certificate below it takes the CA's own 3.
  if (p.validityResult == 2 && p.validityResultHD == 0) record.validityResultHD = 2;
  else if (p.validityResultHD == 2) record.validityResultHD = p.validityResult;
  else record.validityResultHD = p.validityResultHD;
  record.evaluated = true;
  // 0 needs both the signatures and the validity to hold over the whole path, which includes
  // reaching a root.
  entry.verificationValue = record.signatureStatusHD && record.validityStatusHD ? 0 : 1;
  traceRecord(args, "certStatusProofWithParent", record);
  return true;
}

void CertStatusProof::traceRecord(const Args& args, const char* name, const CertVerifyStatus& r) {
  TRACE_SCOPE("CertStatusProof::traceRecord");
  // Leaves before any text is built when tracing is off, as this runs for each certificate of a
  // path.
  if (!traceScope_.enabled()) return;
  const char* pad = "";
  std::string padText = blanks(args.depth);
  pad = padText.c_str();
  const X509Certificate& cert = args.entry->cert();
  TRACE("ValidityMode            : %s", model == 1 ? "KETTE" : "SCHALE");
  TRACE("%s %s", pad, name);
  TRACE("%s ketteTime            : %s", pad, args.ketteTime.c_str());
  TRACE("%s isSelfSigned         : %s", pad, yesNo(r.isSelfSigned));
  TRACE("%s signatureStatus      : %s", pad, yesNo(r.signatureStatus));
  TRACE("%s signatureStatusHD    : %s", pad, yesNo(r.signatureStatusHD));
  TRACE("%s QCStatus             : %s", pad, yesNo(r.QCStatus));
  TRACE("%s hasFullCertPath      : %s", pad, yesNo(r.hasFullCertPath));
  TRACE("%s validityResult       : %i", pad, r.validityResult);
  TRACE("%s validityResultHD     : %i", pad, r.validityResultHD);
  TRACE("%s validityStatus       : %s", pad, yesNo(r.validityStatus));
  TRACE("%s validityStatusHD     : %s", pad, yesNo(r.validityStatusHD));
  TRACE("%s timeToCheckAgainst   : %s", pad, r.timeToCheckAgainst.c_str());
  TRACE("%s ketteVerifys         : %i", pad, r.ketteVerifys);
  TRACE("%s schaleNotBefore      : %s", pad, r.schaleNotBefore.c_str());
  TRACE("%s schaleNotAfter       : %s", pad, r.schaleNotAfter.c_str());
  TRACE("%s TimeItem.isFile        : %s", pad, yesNo(r.timeSourceIsFile));
  TRACE("%s TimeItem.name          : %s", pad, r.timeSourceName.c_str());
  TRACE("%s signTime               : %s", pad, yesNo(r.signTime));
  TRACE("%s schale                 : %s", pad, yesNo(r.schale));
  TRACE("%s cert notBefore       : %s", pad, cert.validity.notBefore.c_str());
  TRACE("%s cert notAfter        : %s", pad, cert.validity.notAfter.c_str());
}
