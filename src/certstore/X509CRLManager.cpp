/*
 * Keeps revocation lists and answers from them whether a certificate was revoked at a given time.
 * A CRL is stored only after findCrlSigner has found a certificate of its issuer that verifies it
 * and is, or leads to, a trust anchor. storeCrl then keeps one CRL per issuer and scope in the
 * lasting or the file list and sets older and not yet valid ones apart. revocationStatusAt reads
 * all four lists: a listed revocation can count even from an older CRL, silence only from a
 * current one. mutex_ guards the lists and is not held while the certificate store's mutex is
 * taken.
 */
#include "certstore/X509CRLManager.h"

#include <algorithm>
#include <sstream>

#include "asn1/Time.h"
#include "certstore/CertStatusProof.h"
#include "certstore/X509Manager.h"
#include "cms/HashDigest.h"
#include "cms/RSADigest.h"
#include "core/Trace.h"
#include "messages/CertMsgMap.h"
#include "messages/EnumStringMap.h"
#include "x509/NameMatch.h"

namespace {

// Limits how many CRL signers in a row are followed, since a signer's own status may rest on a CRL
// of yet another signer. The certificate asked about has depth 0; at depth 8 a CRL whose signer is
// no anchor is refused instead of followed further.
constexpr int kSignerDepth = 8;

std::string structure(const ASN1Object& node) {
  std::ostringstream out;
  node.printStructure(out, {});
  return out.str();
}

// The Name of the first directoryName [4] among the general names.
const ASN1Object* directoryNameOf(const ASN1Object* names) {
  if (names == nullptr) return nullptr;
  for (int i = 0; i < names->children.count(); ++i) {
    const ASN1Object& name = names->children.at(i);
    // 0xA4 is made up of the context class 0x80, the constructed bit 0x20 and tag number 4. The
    // tag is explicit, so the Name is its first child.
    if (!name.identifier.empty() && name.identifier.front() == 0xA4 && name.children.count() > 0)
      return &name.children.at(0);
  }
  return nullptr;
}

const char* timeWord(int32_t status) {
  switch (status) {
    case kCrlCurrent: return "current";
    case kCrlNotYetValid: return "not yet valid (thisUpdate in the future)";
    case kCrlExpired: return "expired (nextUpdate passed)";
    default: return "unreadable times";
  }
}

// Orders CRLs of one issuer: by CRL number when both have one, else by
// thisUpdate. True when a is newer than b.
bool isNewer(const X509Crl& a, const X509Crl& b) {
  if (a.hasCrlNumber && b.hasCrlNumber) {
    // The first two bytes dropped are the tag and length of a short DER INTEGER: 02 01 05 leaves
    // 05. Length is compared before content so that a longer key counts as the larger number;
    // plain string order would put "9" above "10".
    std::string ka = integerValueKey(a.crlNumber.size() > 2 ? ByteVec(a.crlNumber.begin() + 2, a.crlNumber.end()) : a.crlNumber);
    std::string kb = integerValueKey(b.crlNumber.size() > 2 ? ByteVec(b.crlNumber.begin() + 2, b.crlNumber.end()) : b.crlNumber);
    if (ka.size() != kb.size()) return ka.size() > kb.size();
    if (ka != kb) return ka > kb;
  }
  // Reached when a CRL number is missing or both are equal. Equal dates give false both ways, and
  // storeCrl relies on this to let the added CRL win a tie.
  return Time(b.thisUpdate).isBefore(Time(a.thisUpdate));
}

// The CRL's thisUpdate lies ahead of the current time by more than the skew.
bool notYetValidNow(const X509Crl& crl) {
  Time issued(crl.thisUpdate);
  // A lead within the skew is accepted, as the issuer's clock may run a little ahead. An
  // unreadable thisUpdate does not count as lying in the future.
  return issued.isValid() && issued.secDifference(Time()) > static_cast<double>(kCrlClockSkewSeconds);
}

std::string notYetValidText(const X509Crl& crl) {
  return catalogTextOr(getCertMsgText(CE_CRL_NOT_YET_VALID), "the CRL is not yet valid (thisUpdate %ls)",
                       Time::asn1Time2guiTime(crl.thisUpdate));
}

std::string printed(const GeneralName& name) {
  std::ostringstream out;
  name.print(out);
  return out.str();
}

// The keys of the names a distribution point goes by: its full names, and
// a name relative to the CRL issuer appended to the issuer's name (base).
std::vector<std::string> pointKeys(const GeneralNames& fullName, const ASN1Object& relative, const ASN1Object& base) {
  // The first letter keeps directory names and printed names apart. A relative name is completed
  // with base first, so CN=1 relative to O=X gives the same kind of key as the full name O=X,
  // CN=1, and the two forms can match.
  std::vector<std::string> keys;
  for (const GeneralName& name : fullName.names)
    keys.push_back(name.hasDirectoryName ? "N" + nameMatchKey(name.directoryName.der.node()) : "P" + printed(name));
  std::string key;
  if (relativeNameMatchKey(base, relative, key)) keys.push_back("N" + key);
  return keys;
}

// The CRL's issuingDistributionPoint covers the certificate.
bool inScope(const X509Crl& crl, const X509Certificate& cert) {
  const CrlScope& scope = crl.scope;
  // A CRL without this extension is not limited to a part of its issuer's certificates.
  if (!scope.present) return true;
  bool isCA = cert.basicConstraints.present && cert.basicConstraints.cA;
  if (scope.onlyContainsUserCerts && isCA) return false;
  if (scope.onlyContainsCACerts && !isCA) return false;
  // With no distribution point named, only the two flags above limit the CRL.
  if (scope.fullName.names.empty() && scope.relativeName.empty()) return true;
  // The CRL is tied to certain distribution points, so a certificate that names none cannot be
  // shown to be covered.
  if (!cert.crlDistributionPoints.present) return false;
  std::vector<std::string> covered = pointKeys(scope.fullName, scope.relativeName.node(), crl.issuerElement());
  const ASN1Object& certIssuer = cert.getTBSChild(cert.issuerIndex);
  for (const DistributionPoint& point : cert.crlDistributionPoints.distributionPoints) {
    // Relative to the point's CRL issuer, else to the certificate's issuer.
    const ASN1Object* pointIssuer = directoryNameOf(&point.cRLIssuerObject.node());
    const DistributionPointName& name = point.distributionPoint;
    // One common name is enough: a point may list several addresses for the same CRL.
    for (const std::string& key : pointKeys(name.fullName, name.relativeName.node(), pointIssuer ? *pointIssuer : certIssuer))
      if (std::find(covered.begin(), covered.end(), key) != covered.end()) return true;
  }
  return false;
}

// The CRL's issuer is the one the certificate names for the address (the
// CRL issuer of its distribution point) or its own issuer.
bool issuerMatches(const X509Crl& crl, const X509Certificate& cert, const std::string& address, bool& fromCertIssuer) {
  // For these certificates the primitive values are compared instead of the encoded bytes. In both
  // cases namesMatch gives a second chance to names that are written differently.
  bool byValues = cert.isTCCertificate();
  auto equal = [byValues](const ASN1Object& a, const ASN1Object& b) {
    return (byValues ? a.comparePrimitivValues(b) : a.compareBytes(b)) || namesMatch(a, b);
  };
  const ASN1Object& issuer = crl.issuerElement();
  const ASN1Object* pointIssuer =
      cert.crlDistributionPoints.present ? cert.crlDistributionPoints.findCRLIssuer(address) : nullptr;
  // The distribution point names its own CRL issuer, so the certificate's issuer no longer counts.
  // fromCertIssuer tells the caller that the CRL need not be signed with the key of the
  // certificate's issuer. A CRL issuer without a directory name matches nothing.
  if (pointIssuer != nullptr) {
    const ASN1Object* pointName = directoryNameOf(pointIssuer);
    fromCertIssuer = false;
    return pointName != nullptr && equal(*pointName, issuer);
  }
  fromCertIssuer = true;
  return equal(cert.getTBSChild(cert.issuerIndex), issuer);
}

}  // namespace

// The codes come from CrlEntry::getReason. keyCompromise is 2 here, whereas the CRLReason
// enumeration of X.509 numbers it 1. A code without a name gives an empty string, and the texts
// then leave the reason out.
std::string crlReasonName(int32_t reason) {
  switch (reason) {
    case 1: return "unspecified";
    case 2: return "keyCompromise";
    case 3: return "cACompromise";
    case 4: return "affiliationChanged";
    case 5: return "superseded";
    case 6: return "cessationOfOperation";
    case 7: return "certificateHold";
    case 8: return "removeFromCRL";
    default: return std::string();
  }
}

// Tells only the answer for the time checked. A revocation dated later is added by
// revocationStatusReport.
std::string revocationStatusText(const RevocationStatus& status) {
  std::string source = status.crlSource.empty() ? std::string() : " (CRL " + status.crlSource + ")";
  std::string head = revocationStatePrefix();
  switch (status.state) {
    case RevocationState::kNotRevoked:
      return head + catalogTextOr(getCertMsgText(CE_CRL_NOT_REVOKED), "not revoked") + source;
    case RevocationState::kRevoked: {
      std::string text = head + catalogTextOr(getCertMsgText(CE_CRL_REVOKED_ON), "revoked on %ls",
                                              Time::asn1Time2guiTime(status.revocationDate));
      std::string reason = crlReasonName(status.reason);
      if (!reason.empty()) text += ", " + catalogTextOr(getCertMsgText(CE_CRL_REASON), "reason") + " " + reason;
      return text + source;
    }
    case RevocationState::kUnusable:
      return head + catalogTextOr(getCertMsgText(CE_CRL_NO_USABLE), "no usable CRL") + ", " + status.why + source;
    default: return head + catalogTextOr(getCertMsgText(CE_CRL_UNKNOWN), "unknown") + ", " + status.why;
  }
}

std::string revocationStatusReport(const RevocationStatus& status) {
  // The CRL covered the time checked but has run out since, so the reader is told that newer
  // information may exist.
  if (!status.revokedLater && status.state == RevocationState::kNotRevoked && !status.expiredCrlNextUpdate.empty())
    return revocationStatusText(status) + ", " + crlText(CE_CRL_EXPIRED, "the CRL's nextUpdate has passed") + " (" +
           Time::asn1Time2guiTime(status.expiredCrlNextUpdate) + ")";
  // When the certificate is already revoked at the time checked, a later revocation date adds
  // nothing and is left out, even if the status carries one.
  if (!status.revokedLater || status.state == RevocationState::kRevoked) return revocationStatusText(status);
  std::string later = catalogTextOr(getCertMsgText(CE_CRL_REVOKED_ON), "revoked on %ls",
                                    Time::asn1Time2guiTime(status.laterRevocationDate));
  std::string reason = crlReasonName(status.laterReason);
  if (!reason.empty()) later += " (" + reason + ")";
  later += ", " + catalogTextOr(getCertMsgText(CE_CRL_REVOKED_AFTER_CHECK), "after the check time");
  if (!status.crlSource.empty()) later += " (CRL " + status.crlSource + ")";
  // A plain "not revoked" beside a later revocation would mislead, so the later one takes its
  // place. Other states keep their text and have it appended.
  if (status.state == RevocationState::kNotRevoked) return revocationStatePrefix() + later;
  return revocationStatusText(status) + "; " + later;
}

std::string revocationStatePrefix() { return catalogTextOr(getCertMsgText(CE_CRL_STATE), "Revocation (CRL): "); }

X509CRLManager::X509CRLManager() { noteCertStoreChange(); }

X509CRLManager* X509CRLManager::getInstance() {
  static X509CRLManager instance;
  return &instance;
}

bool X509CRLManager::verifyCrlSignature(const X509Crl& crl, const X509Certificate& issuer) {
  TRACE_SCOPE("X509CRLManager::verifyCrlSignature");
  try {
    // The first octet of the BIT STRING counts its unused bits and must be 0 for an RSA signature.
    // At least one octet has to follow it.
    if (crl.parsed != 1 || crl.signature.size() < 2 || crl.signature[0] != 0) return false;
    const std::string& oid = crl.outerSignatureAlgorithm.algorithm.oidText;
    // The algorithm inside tbsCertList is the one that signed it.
    if (oid != crl.signatureAlgorithm.algorithm.oidText ||
        crl.outerSignatureAlgorithm.parameters != crl.signatureAlgorithm.parameters) {
      TRACE("signatureAlgorithm differs inside and outside tbsCertList");
      return false;
    }
    HashAlgorithm hashAlgorithm = hashAlgorithmOf(oid);
    HashDigest hash;
    const PublicKeyValue& key = issuer.subjectPublicKeyInfo.publicKey;
    // The hash runs over the bytes of tbsCertList as they were received, not over a new encoding,
    // which could differ from what was signed.
    if (hashAlgorithm < 0 || key.modulus.empty() || !hash.initRange(hashAlgorithm, crl.tbsBegin(), crl.tbsSize()))
      return false;
    RSASignatureInput input;
    input.signature.assign(crl.signature.begin() + 1, crl.signature.end());
    input.modulus = key.modulus;
    input.exponent = key.publicExponent;
    RSADigest digest;
    digest.computeSigModExp(std::move(input));
    return digest.matches(hash.bytes(), hashAlgorithm);
  } catch (...) {
    return false;
  }
}

// Tries the installed and cached certificates whose subject is the CRL's issuer and takes the
// first that passes every test. signer, signerIsAnchor and why may be null; the first two are set
// only on success, why only on failure.
bool X509CRLManager::findCrlSigner(const X509Crl& crl, X509Certificate* signer, bool* signerIsAnchor,
                                   std::string* why) {
  TRACE_SCOPE("X509CRLManager::findCrlSigner");
  if (crl.parsed != 1) {
    if (why != nullptr) *why = crlText(CE_CRL_NOT_READ, "the CRL was not read");
    return false;
  }
  const ASN1Object& issuerName = crl.issuerElement();
  X509Manager* store = X509Manager::getInstance();
  // The store stays locked from collecting the candidates to the end of the path searches.
  // storeCrl and whyNotStored call this before they take mutex_ or after releasing it, which keeps
  // the two locks from being taken in opposite orders.
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  store->loadPendingCerts();
  std::vector<RefPtr<CertEntry>> candidates;
  for (int id : {kListInstalled, kListCache})
    for (const RefPtr<CertEntry>& entry : store->list(id).entries()) {
      try {
        if (entry->cert().valid && store->compareNames(entry->cert().getTBSChild(entry->cert().subjectIndex), issuerName))
          candidates.push_back(entry);
      } catch (...) {
      }
    }
  // Of the candidates that fail, the one that came furthest says why.
  enum Stage { kNone, kNoCrlSign, kNotValid, kSignature, kUntrusted, kNotCA };
  Stage furthest = kNone;
  // The stages are listed in the order of the tests, so the larger value is the later one. If one
  // candidate lacks cRLSign and another fails the signature check, the text speaks of the
  // signature.
  auto refused = [&furthest](Stage stage) { furthest = std::max(furthest, stage); };
  for (const RefPtr<CertEntry>& candidate : candidates) {
    const X509Certificate& cert = candidate->cert();
    std::string label = cert.getSubjectLabel("2 5 4 3");
    // A certificate without keyUsage passes, as nothing then limits its key.
    if (cert.keyUsage.present && !cert.keyUsage.cRLSign) {
      TRACE("no cRLSign: %s", label.c_str());
      refused(kNoCrlSign);
      continue;
    }
    // The signer must have been valid when the CRL was issued, not today. A CRL from last year
    // still counts although its signer has expired since.
    if (certStatusProofcompareTimes(crl.thisUpdate, cert.validity.notBefore, cert.validity.notAfter) != 0) {
      TRACE("signer not valid at thisUpdate %s: %s", crl.thisUpdate.c_str(), label.c_str());
      refused(kNotValid);
      continue;
    }
    if (!verifyCrlSignature(crl, cert)) {
      refused(kSignature);
      continue;
    }
    // The signer counts only with a path that ends in a trust anchor.
    bool anchor = store->isTrustAnchor(candidate.get());
    bool trusted = anchor;
    if (!trusted) {
      CertEntryPath path;
      // An incomplete path is refused here, as is one whose root is no anchor.
      if (store->findParentPath(candidate, path) && !path.empty()) trusted = store->isTrustAnchor(path.back().get());
    }
    if (!trusted) {
      TRACE("signer without trusted path: %s", label.c_str());
      refused(kUntrusted);
      continue;
    }
    // A CA, or a certificate whose keyUsage names CRL signing.
    bool isCA = cert.basicConstraints.present && cert.basicConstraints.cA;
    // An anchor is accepted as it is. Certificates before version 3 have no extensions and so
    // cannot state that they are a CA; they pass too.
    if (!anchor && cert.isVersion3() && !isCA && !(cert.keyUsage.present && cert.keyUsage.cRLSign)) {
      TRACE("signer is no CA: %s", label.c_str());
      refused(kNotCA);
      continue;
    }
    if (signer != nullptr) *signer = cert;
    if (signerIsAnchor != nullptr) *signerIsAnchor = anchor;
    return true;
  }
  if (why != nullptr) {
    switch (furthest) {
      case kNone:
        *why = crlText(CE_CRL_ISSUER_UNKNOWN,
                       "no certificate of its issuer is known; hand the issuer's certificate over first");
        break;
      case kNoCrlSign:
        *why = crlText(CE_CRL_ISSUER_NO_CRL_SIGN, "the key usage of its issuer does not allow CRL signing");
        break;
      case kNotValid:
        *why = crlText(CE_CRL_ISSUER_NOT_VALID, "the certificate of its issuer is not valid at its thisUpdate");
        break;
      case kSignature:
        // An unsupported algorithm is named: the signature was not checked.
        if (std::string name = unsupportedSignatureName(crl.outerSignatureAlgorithm); !name.empty())
          *why = catalogTextOr(getCertMsgText(CE_CRL_SIGNATURE_NOT_SUPPORTED),
                               "it is signed with an algorithm that is not supported (%ls)", name);
        else
          *why = crlText(CE_CRL_SIGNATURE_FAILS, "its signature does not verify with the key of its issuer");
        break;
      case kUntrusted:
        *why = crlText(CE_CRL_ISSUER_UNTRUSTED, "its issuer has no path to a trusted certificate");
        break;
      case kNotCA: *why = crlText(CE_CRL_ISSUER_NOT_CA, "its issuer is no CA"); break;
    }
  }
  return false;
}

// Gives an empty string when the CRL is held, and otherwise the cause. A CRL kept apart as not yet
// valid counts as not stored and is named as such.
std::string X509CRLManager::whyNotStored(const X509Crl& crl) const {
  TRACE_SCOPE("X509CRLManager::whyNotStored");
  if (crl.parsed != 1 || crl.tbsBegin() == nullptr) return crlText(CE_CRL_NOT_READ, "the CRL was not read");
  {
    // The lock ends with this block, because findCrlSigner below takes the certificate store's
    // mutex, and it is taken again afterwards for the lists.
    std::lock_guard<std::mutex> lock(mutex_);
    // One a newer CRL stands in place of is held for its revocations.
    for (const std::vector<StoredCrl>* list : {&crls_, &fileCrls_, &supersededCrls_})
      for (const StoredCrl& stored : *list)
        if (stored.crl->sameBytes(crl)) return std::string();
  }
  std::string why;
  if (!findCrlSigner(crl, nullptr, nullptr, &why)) return why;
  if (notYetValidNow(crl)) return notYetValidText(crl);
  // Signed by a trusted issuer: another CRL of that issuer and scope
  // stands in its place, or it was never added.
  std::lock_guard<std::mutex> lock(mutex_);
  for (const std::vector<StoredCrl>* list : {&crls_, &fileCrls_})
    for (const StoredCrl& stored : *list)
      if (stored.crl->issuerElement().compareBytes(crl.issuerElement()) && stored.crl->scopeBytes == crl.scopeBytes)
        return crlText(CE_CRL_NEWER_STORED, "a newer CRL of its issuer is stored");
  return crlText(CE_CRL_NONE_STORED, "no CRL of the issuer is stored");
}

bool X509CRLManager::addCrl(X509Crl crl, const std::string& sourceId, const std::string& sourceName) {
  return storeCrl(std::move(crl), sourceId, sourceName, false);
}

bool X509CRLManager::addFileCrl(X509Crl crl) { return storeCrl(std::move(crl), "", "", true); }

// A file's CRLs may also have moved to the superseded or the not yet valid list; the fromFile flag
// finds them there. What remains is what addCrl brought in.
void X509CRLManager::dropFileCrls() {
  std::lock_guard<std::mutex> lock(mutex_);
  fileCrls_.clear();
  supersededCrls_.erase(std::remove_if(supersededCrls_.begin(), supersededCrls_.end(),
                                       [](const StoredCrl& stored) { return stored.fromFile; }),
                        supersededCrls_.end());
  notYetValidCrls_.erase(std::remove_if(notYetValidCrls_.begin(), notYetValidCrls_.end(),
                                        [](const StoredCrl& stored) { return stored.fromFile; }),
                         notYetValidCrls_.end());
  noteCertStoreChange();
}

// An empty result means success, which includes a CRL that was not kept because a newer one is
// stored. Any other text is the cause to show to the user.
std::string X509CRLManager::addFetchedCrl(X509Crl crl, const X509Certificate& cert, const X509Certificate* issuer,
                                          const std::string& address) {
  TRACE_SCOPE("X509CRLManager::addFetchedCrl");
  if (crl.parsed != 1) return catalogTextOr(getCertMsgText(CE_CRL_CAUSE_NOT_A_CRL), "not a CRL");
  bool fromIssuer = true;
  bool matches = false;
  try {
    // An exception leaves matches false, so a certificate or CRL that cannot be read is told as a
    // mismatch.
    matches = issuerMatches(crl, cert, address, fromIssuer);
  } catch (...) {
  }
  if (!matches) {
    std::u16string name;
    crl.issuer.getCommonNameOrOrganisation(name);
    return catalogTextOr(getCertMsgText(CE_CRL_CAUSE_ISSUER_MISMATCH), "issuer mismatch (the CRL is issued by %ls)",
                         utf16ToUtf8(name));
  }
  // Checking directly with the known issuer's key gives a more exact cause than storeCrl could. It
  // applies only when the CRL must come from that issuer; a CRL issuer named by the distribution
  // point signs with its own key.
  if (fromIssuer && issuer != nullptr && !verifyCrlSignature(crl, *issuer))
    return catalogTextOr(getCertMsgText(CE_CRL_CAUSE_SIGNATURE_BROKEN), "CRL signature broken");
  bool kept = true;
  bool ahead = false;
  // Copied before crl is moved away, as the text below still needs it.
  std::string thisUpdate = crl.thisUpdate;
  // kept turns false only when a newer CRL stands in the way. With kept still true, a refusal
  // means that the CRL is not yet valid or has no trusted signer.
  if (storeCrl(std::move(crl), "", address, true, &kept, &ahead) || !kept) return std::string();
  if (ahead)
    return catalogTextOr(getCertMsgText(CE_CRL_NOT_YET_VALID), "the CRL is not yet valid (thisUpdate %ls)",
                         Time::asn1Time2guiTime(thisUpdate));
  return catalogTextOr(getCertMsgText(CE_CRL_CAUSE_NO_TRUSTED_SIGNER), "no trusted signer of the CRL");
}

bool X509CRLManager::storeCrl(X509Crl crl, const std::string& sourceId, const std::string& sourceName,
                              bool fromFile, bool* keptOut, bool* notYetValidOut) {
  TRACE_SCOPE("X509CRLManager::addCrl");
  // Counted once the lists are what this call leaves.
  struct Counted {
    ~Counted() { noteCertStoreChange(); }
  } counted;
  crl.sourceName = sourceName;
  StoredCrl stored;
  X509Certificate signer;
  // Nothing enters any list without a verified and trusted signer. This runs before mutex_ is
  // locked.
  if (crl.parsed != 1 || !findCrlSigner(crl, &signer, &stored.signerIsAnchor)) {
    TRACE("CRL signature not verified, not stored (%s)", sourceName.c_str());
    return false;
  }
  Time now;
  std::string nowText;
  now.getTimeText(nowText);
  TRACE("thisUpdate %s nextUpdate %s: %s", crl.thisUpdate.c_str(), crl.nextUpdate.c_str(),
        timeWord(crl.checkTimes(nowText)));
  // An unusable CRL is stored all the same, so that revocationStatusAt can name the cause instead
  // of saying that there is no CRL.
  std::string unusable = crl.unusableReason();
  if (!unusable.empty()) TRACE("stored, not usable: %s", unusable.c_str());
  stored.signer = std::make_shared<const X509Certificate>(std::move(signer));
  stored.fromFile = fromFile;
  // Worked out before the move in the next step, which empties crl.
  bool ahead = notYetValidNow(crl);
  stored.crl = std::make_shared<const X509Crl>(std::move(crl));
  const X509Crl& added = *stored.crl;
  std::lock_guard<std::mutex> lock(mutex_);
  // A CRL that is not yet valid answers nothing and never takes the place
  // of a current one: it is kept apart, to be named as such.
  if (ahead) {
    TRACE("not yet valid, kept apart");
    if (notYetValidOut != nullptr) *notYetValidOut = true;
    bool known = false;
    for (const StoredCrl& old : notYetValidCrls_) known = known || old.crl->sameBytes(added);
    if (!known) notYetValidCrls_.push_back(stored);
    return false;
  }
  // What a signed file brings serves that file's verification only.
  std::vector<StoredCrl>& list = fromFile ? fileCrls_ : crls_;
  bool kept = true;
  bool placed = false;
  // Older CRLs are kept because their revocations still count. The copy is marked superseded, and
  // one with the same bytes and origin is kept only once.
  auto supersede = [this](StoredCrl crl) {
    for (const StoredCrl& known : supersededCrls_)
      if (known.fromFile == crl.fromFile && known.crl->sameBytes(*crl.crl)) return;
    crl.superseded = true;
    supersededCrls_.push_back(std::move(crl));
  };
  for (StoredCrl& old : list) {
    // One CRL per issuer and scope.
    if (!old.crl->issuerElement().compareBytes(added.issuerElement()) || old.crl->scopeBytes != added.scopeBytes)
      continue;
    placed = true;
    // The same CRL added again changes nothing and counts as kept.
    if (old.crl->sameBytes(added)) break;
    // A CRL with a weak signature never displaces one with a sound signature.
    bool newer = old.crl->weakSignature == added.weakSignature ? !isNewer(*old.crl, added) : old.crl->weakSignature;
    // The one with the higher CRL number wins: with 7 stored, 8 takes its place and 7 is set
    // aside, while 6 is set aside itself and the call returns false. In a tie the added one wins.
    // When only one signature is weak, the sound CRL wins whatever the numbers say.
    if (!newer) {
      TRACE("a newer CRL of this issuer is stored");
      kept = false;
      // A CRL with a weak signature is dropped instead of set aside, since it could not answer
      // later either.
      if (!added.weakSignature) supersede(stored);
      break;
    }
    // The old CRL has to be set aside before the assignment below overwrites it.
    if (!old.crl->weakSignature) supersede(old);
    old = stored;
    TRACE("replaces an older CRL of this issuer");
    break;
  }
  if (!placed) list.push_back(stored);
  if (keptOut != nullptr) *keptOut = kept;
  if (!kept) return false;
  bool known = false;
  // Reached only for a CRL that was kept, so sources_ names each source once and none whose CRLs
  // were all refused.
  for (const std::string& source : sources_) known = known || source == sourceId;
  if (!known) sources_.push_back(sourceId);
  return true;
}

// Gives the merged view, one CRL per issuer and scope, as copies that share the CRL objects.
// Callers can work on it without the lock, and crls_ itself is not changed by a file's CRL.
std::vector<X509CRLManager::StoredCrl> X509CRLManager::snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<StoredCrl> out = crls_;
  // A file's CRL takes the place of a stored one of its issuer and scope
  // by the same rule as a newly added one.
  for (const StoredCrl& added : fileCrls_) {
    bool placed = false;
    for (StoredCrl& old : out) {
      if (!old.crl->issuerElement().compareBytes(added.crl->issuerElement()) ||
          old.crl->scopeBytes != added.crl->scopeBytes)
        continue;
      placed = true;
      bool newer = old.crl->weakSignature == added.crl->weakSignature ? !isNewer(*old.crl, *added.crl)
                                                                       : old.crl->weakSignature;
      if (newer) old = added;
      break;
    }
    if (!placed) out.push_back(added);
  }
  return out;
}

// Gives the first CRL whose issuer matches, or null. Neither its scope nor its times are checked
// here; revocationStatusAt does that. The shared pointer keeps the CRL alive even when the lists
// change afterwards.
std::shared_ptr<const X509Crl> X509CRLManager::getCrlForCert(const X509Certificate& cert, const std::string& address,
                                                             bool& fromCertIssuer) const {
  TRACE_SCOPE("X509CRLManager::getCrlForCert");
  fromCertIssuer = true;
  if (!cert.valid) return nullptr;
  std::vector<StoredCrl> crls = snapshot();
  for (size_t k = 0; k < crls.size(); ++k) {
    const X509Crl& crl = *crls[k].crl;
    TRACE("try %i %s...", static_cast<int>(k), crl.sourceName.c_str());
    try {
      bool fromIssuer = true;
      if (issuerMatches(crl, cert, address, fromIssuer)) {
        fromCertIssuer = fromIssuer;
        TRACE("Return CRL %d", static_cast<int>(k));
        if (traceScope_.enabled()) TRACE("Aussteller %s", structure(crl.issuerElement()).c_str());
        return crls[k].crl;
      }
    } catch (...) {
      TRACE("exception bei zugriff auf sperrlistenobjekt.");
    }
  }
  TRACE("NULL");
  return nullptr;
}

RevocationStatus X509CRLManager::revocationStatus(const X509Certificate& cert, const std::string& time,
                                                  const std::string& address) const {
  TRACE_SCOPE("X509CRLManager::revocationStatus");
  RevocationStatus status = revocationStatusAt(cert, time, address, 0);
  TRACE("%s: %s", cert.getSubjectLabel("2 5 4 3").c_str(), revocationStatusText(status).c_str());
  return status;
}

// Works in four steps: collect the CRLs that match and cover the certificate, drop those that may
// not answer, look for a revocation in the rest, and only then accept silence as "not revoked". It
// calls itself for the signer of a CRL, with depth counting these calls.
RevocationStatus X509CRLManager::revocationStatusAt(const X509Certificate& cert, const std::string& time,
                                                    const std::string& address, int depth) const {
  RevocationStatus status;
  if (!cert.valid) {
    status.why = crlText(CE_CRL_CERT_NOT_READ, "the certificate was not read");
    return status;
  }
  Time at(time);
  // Without a valid time there is nothing to compare dates with, so the question stays open
  // instead of being answered for the present.
  if (!at.isValid()) {
    status.why = crlText(CE_CRL_NO_TIME, "no valid time to check against");
    return status;
  }
  // Every CRL of the issuer on its own: the stored ones, the file's and
  // those not yet valid (a file's CRL does not hide a stored one here).
  std::vector<StoredCrl> all;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::vector<StoredCrl>* list : {&crls_, &fileCrls_, &notYetValidCrls_, &supersededCrls_})
      all.insert(all.end(), list->begin(), list->end());
  }
  std::vector<StoredCrl> candidates;
  bool ofIssuer = false;
  for (const StoredCrl& stored : all) {
    bool fromIssuer = true;
    bool matches = false;
    bool covers = false;
    try {
      matches = issuerMatches(*stored.crl, cert, address, fromIssuer);
      covers = matches && inScope(*stored.crl, cert);
    } catch (...) {
    }
    // Failing to match and failing to cover are kept apart, as the reason given differs: no CRL of
    // the issuer at all, or none for this kind of certificate.
    if (!matches) continue;
    ofIssuer = true;
    if (covers) candidates.push_back(stored);
  }
  if (candidates.empty()) {
    status.why = ofIssuer ? crlText(CE_CRL_NOT_COVERED, "no stored CRL of the issuer covers the certificate")
                        : crlText(CE_CRL_NONE_STORED, "no CRL of the issuer is stored");
    return status;
  }
  // With the newest first, the first CRL that can vouch for the certificate is the most recent
  // one, and the first problem noted is that of the newest CRL.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const StoredCrl& a, const StoredCrl& b) { return isNewer(*a.crl, *b.crl); });
  const ASN1Object& serial = cert.getTBSChild(cert.serialNumberIndex);
  RevocationStatus problem;
  problem.state = RevocationState::kUnusable;
  bool hasProblem = false;
  auto note = [&](const X509Crl& crl, const std::string& why) {
    // The first problem stands, except that one from a CRL with a weak signature replaces it, so
    // that the weak signature reaches the caller.
    if (hasProblem && !crl.weakSignature) return;
    problem.why = why;
    problem.crlSource = crl.sourceName;
    problem.weakSignature = crl.weakSignature;
    hasProblem = true;
  };
  // The CRLs that may answer: current or past, sound, their signer not revoked.
  std::vector<const StoredCrl*> usable;
  // A CRL not yet valid is named only when no other CRL says more.
  const X509Crl* ahead = nullptr;
  for (const StoredCrl& stored : candidates) {
    const X509Crl& crl = *stored.crl;
    if (notYetValidNow(crl)) {
      if (ahead == nullptr) ahead = &crl;
      continue;
    }
    std::string why = crl.unusableReason();
    if (!why.empty()) {
      // The problems of an older CRL are not told, as a newer one stands in its place.
      if (!stored.superseded) note(crl, why);
      continue;
    }
    if (!stored.signerIsAnchor) {
      if (depth >= kSignerDepth) {
        note(crl, crlText(CE_CRL_SIGNER_LOOP, "the CRL signers form a loop"));
        continue;
      }
      // The signer's own status when the CRL was issued, or at the time when later.
      std::string signerTime = at.isBefore(Time(crl.thisUpdate)) ? crl.thisUpdate : time;
      // For a CRL issued in June, a check for March asks about the signer in June, and a check for
      // August asks about August. Only a signer found to be revoked rules the CRL out; an unknown
      // or unusable answer does not.
      RevocationStatus signer = revocationStatusAt(*stored.signer, signerTime, std::string(), depth + 1);
      if (signer.state == RevocationState::kRevoked) {
        if (!stored.superseded) note(crl, crlText(CE_CRL_SIGNER_REVOKED, "the certificate of the CRL signer is revoked"));
        continue;
      }
    }
    // The pointers lead into candidates, which must not change from here on.
    usable.push_back(&stored);
  }
  // A revocation listed by any usable CRL wins; one dated after the time is
  // kept to be told beside the answer for the time. A hold that a newer CRL
  // no longer lists was released.
  for (const StoredCrl* stored : usable) {
    const X509Crl& crl = *stored->crl;
    CrlEntry entry;
    if (!crl.getRevokedEntry(serial, entry)) continue;
    int32_t reason = entry.getReason();
    // Only these two reasons can be lifted again. Any other revocation in an older CRL still
    // holds, even if newer CRLs no longer list the certificate.
    if (stored->superseded && (crlReasonName(reason) == "certificateHold" || crlReasonName(reason) == "removeFromCRL"))
      continue;
    Time revoked(entry.revocationDate);
    // The moment of revocation itself counts as revoked: with a revocation at 10:00, a check for
    // 10:00 finds it and one for 09:59 does not. An unreadable date also counts as revoked.
    if (!revoked.isValid() || !at.isBefore(revoked)) {
      status.state = RevocationState::kRevoked;
      status.reason = entry.getReason();
      status.revocationDate = entry.revocationDate;
      status.crlSource = crl.sourceName;
      return status;
    }
    // Of several later revocations the earliest is kept. The loop goes on, as another CRL may list
    // one that already applies.
    if (!status.revokedLater || revoked.isBefore(Time(status.laterRevocationDate))) {
      status.revokedLater = true;
      status.laterRevocationDate = entry.revocationDate;
      status.laterReason = entry.getReason();
      status.crlSource = crl.sourceName;
    }
  }
  // Silence proves "not revoked" only for a time within the CRL's
  // [thisUpdate, nextUpdate], and only for a certificate that had not
  // expired when the CRL was issued.
  Time notAfter(cert.validity.notAfter);
  for (const StoredCrl* stored : usable) {
    // An older CRL can show a revocation, but its silence proves nothing.
    if (stored->superseded) continue;
    const X509Crl& crl = *stored->crl;
    Time issued(crl.thisUpdate);
    // CAs may leave expired certificates out of their CRLs, so the silence of a CRL issued after
    // the expiry says nothing.
    if (notAfter.isValid() && notAfter.isBefore(issued)) {
      note(crl, crlText(CE_CRL_AFTER_EXPIRY, "the CRL was issued after the certificate expired"));
      continue;
    }
    if (issued.secDifference(at) > static_cast<double>(kCrlClockSkewSeconds)) {
      note(crl, catalogTextOr(getCertMsgText(CE_CRL_AFTER_CHECK_TIME),
                              "the CRL is not yet valid at the check time (thisUpdate %ls)",
                              Time::asn1Time2guiTime(crl.thisUpdate)));
      continue;
    }
    // A check time equal to nextUpdate is still covered. A CRL without nextUpdate has no such end.
    if (crl.hasNextUpdate && Time(crl.nextUpdate).isBefore(at)) {
      note(crl, crlText(CE_CRL_EXPIRED, "the CRL's nextUpdate has passed"));
      continue;
    }
    status.state = RevocationState::kNotRevoked;
    // With a later revocation known, crlSource goes on naming the CRL that lists it, because the
    // report shows the source beside that revocation.
    if (!status.revokedLater) status.crlSource = crl.sourceName;
    // The answer stands for the time checked, but the CRL has run out by now;
    // revocationStatusReport passes this on.
    if (crl.hasNextUpdate && Time(crl.nextUpdate).isBefore(Time())) status.expiredCrlNextUpdate = crl.nextUpdate;
    return status;
  }
  // Comes last so that the problem of another CRL is normally the one told.
  if (ahead != nullptr) note(*ahead, notYetValidText(*ahead));
  // No CRL could settle the status at the check time, yet a later revocation was found. It is
  // carried over so that it is not lost with status.
  problem.revokedLater = status.revokedLater;
  problem.laterRevocationDate = status.laterRevocationDate;
  problem.laterReason = status.laterReason;
  if (status.revokedLater && !problem.weakSignature) problem.crlSource = status.crlSource;
  return problem;
}

// Counts the merged view, so a file's CRL that takes the place of a stored one is not counted
// twice, and superseded or not yet valid CRLs are left out.
size_t X509CRLManager::count() const { return snapshot().size(); }

std::vector<std::string> X509CRLManager::sources() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sources_;
}

void X509CRLManager::clearForTests() {
  std::lock_guard<std::mutex> lock(mutex_);
  crls_.clear();
  fileCrls_.clear();
  supersededCrls_.clear();
  notYetValidCrls_.clear();
  sources_.clear();
  noteCertStoreChange();
}
