#include "certstore/X509CRLManager.h"

#include <sstream>

#include "asn1/Time.h"
#include "certstore/X509Manager.h"
#include "cms/HashDigest.h"
#include "cms/RSADigest.h"
#include "core/Trace.h"

namespace {

std::string structure(const ASN1Object& node) {
  std::ostringstream out;
  node.printStructure(out, {});
  return out.str();
}

// The CRL issuer element of the stored tree, or null.
const ASN1Object* crlIssuerElement(const X509Crl& crl) {
  const ASN1Object& root = crl.asn1();
  if (root.children.count() < 1) return nullptr;
  const ASN1Object& tbs = root.children.at(0);
  if (tbs.children.count() < 1) return nullptr;
  int at = tbs.children.at(0).getTypeName() == "INTEGER" ? 2 : 1;
  if (tbs.children.count() <= at) return nullptr;
  return &tbs.children.at(at);
}

// The Name of the first directoryName [4] among the general names.
const ASN1Object* directoryNameOf(const ASN1Object* names) {
  if (names == nullptr) return nullptr;
  for (int i = 0; i < names->children.count(); ++i) {
    const ASN1Object& name = names->children.at(i);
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
    std::string ka = integerValueKey(a.crlNumber.size() > 2 ? ByteVec(a.crlNumber.begin() + 2, a.crlNumber.end()) : a.crlNumber);
    std::string kb = integerValueKey(b.crlNumber.size() > 2 ? ByteVec(b.crlNumber.begin() + 2, b.crlNumber.end()) : b.crlNumber);
    if (ka.size() != kb.size()) return ka.size() > kb.size();
    if (ka != kb) return ka > kb;
  }
  return Time(b.thisUpdate).isBefore(Time(a.thisUpdate));
}

}  // namespace

X509CRLManager* X509CRLManager::getInstance() {
  static X509CRLManager instance;
  return &instance;
}

bool X509CRLManager::verifyCrlSignature(const X509Crl& crl, const X509Certificate& issuer) {
  TRACE_SCOPE("X509CRLManager::verifyCrlSignature");
  try {
    const ASN1Object& root = crl.asn1();
    if (root.children.count() < 3 || crl.signature.size() < 2) return false;
    ObjectIdentifier outer;
    AlgorithmIdentifier algorithm;
    if (!algorithm.parse(root.children.at(1))) return false;
    const std::string& oid = algorithm.algorithm.oidText;
    HashAlgorithm hashAlgorithm = hashAlgorithmOf(oid);
    ByteVec tbs;
    root.children.at(0).getData(tbs);
    HashDigest hash;
    const PublicKeyValue& key = issuer.subjectPublicKeyInfo.publicKey;
    if (hashAlgorithm < 0 || !hash.init(oid, tbs) || key.modulus.empty()) return false;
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

bool X509CRLManager::findCrlSigner(const X509Crl& crl, X509Certificate* signer) {
  TRACE_SCOPE("X509CRLManager::findCrlSigner");
  const ASN1Object* issuerName = crlIssuerElement(crl);
  if (issuerName == nullptr) return false;
  X509Manager* store = X509Manager::getInstance();
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  store->loadPendingCerts();
  std::vector<RefPtr<CertEntry>> candidates;
  for (int id : {kListInstalled, kListCache})
    for (const RefPtr<CertEntry>& entry : store->list(id).entries()) {
      try {
        if (entry->cert.valid && store->compareNames(entry->cert.getTBSChild(entry->cert.subjectIndex), *issuerName))
          candidates.push_back(entry);
      } catch (...) {
      }
    }
  for (const RefPtr<CertEntry>& candidate : candidates) {
    const X509Certificate& cert = candidate->cert;
    if (cert.keyUsage.present && !cert.keyUsage.cRLSign) {
      TRACE("no cRLSign: %s", cert.getSubjectLabel("2 5 4 3").c_str());
      continue;
    }
    if (!verifyCrlSignature(crl, cert)) continue;
    // The signer counts only with a path that ends in a trust anchor.
    bool trusted = store->isTrustAnchor(candidate.get());
    if (!trusted) {
      CertEntryPath path;
      if (store->findParentPath(candidate, path) && !path.empty()) trusted = store->isTrustAnchor(path.back().get());
    }
    if (!trusted) {
      TRACE("signer without trusted path: %s", cert.getSubjectLabel("2 5 4 3").c_str());
      continue;
    }
    if (signer != nullptr) *signer = cert;
    return true;
  }
  return false;
}

bool X509CRLManager::addCrl(X509Crl crl, const std::string& sourceId, const std::string& sourceName) {
  TRACE_SCOPE("X509CRLManager::addCrl");
  crl.sourceName = sourceName;
  if (crl.parsed != 1 || !findCrlSigner(crl, nullptr)) {
    TRACE("CRL signature not verified, not stored (%s)", sourceName.c_str());
    return false;
  }
  Time now;
  std::string nowText;
  now.getTimeText(nowText);
  TRACE("thisUpdate %s nextUpdate %s: %s", crl.thisUpdate.c_str(), crl.nextUpdate.c_str(),
        timeWord(crl.checkTimes(nowText)));
  const ASN1Object* issuer = crlIssuerElement(crl);
  auto stored = std::make_shared<const X509Crl>(std::move(crl));
  std::lock_guard<std::mutex> lock(mutex_);
  bool replaced = false;
  for (std::shared_ptr<const X509Crl>& old : crls_) {
    const ASN1Object* oldIssuer = crlIssuerElement(*old);
    if (oldIssuer == nullptr || issuer == nullptr || !oldIssuer->compareBytes(*crlIssuerElement(*stored))) continue;
    if (isNewer(*old, *stored)) {
      TRACE("a newer CRL of this issuer is stored");
      replaced = true;
      break;
    }
    old = stored;
    replaced = true;
    TRACE("replaces an older CRL of this issuer");
    break;
  }
  if (!replaced) crls_.push_back(stored);
  bool known = false;
  for (const std::string& source : sources_) known = known || source == sourceId;
  if (!known) sources_.push_back(sourceId);
  return true;
}

std::shared_ptr<const X509Crl> X509CRLManager::getCrlForCert(const X509Certificate& cert, const std::string& address,
                                                             bool& fromCertIssuer) const {
  TRACE_SCOPE("X509CRLManager::getCrlForCert");
  fromCertIssuer = true;
  if (!cert.valid) return nullptr;
  std::vector<std::shared_ptr<const X509Crl>> crls;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    crls = crls_;
  }
  bool byValues = cert.isTCCertificate();
  auto equal = [byValues](const ASN1Object& a, const ASN1Object& b) {
    return byValues ? a.comparePrimitivValues(b) : a.compareBytes(b);
  };
  for (size_t k = 0; k < crls.size(); ++k) {
    const X509Crl& crl = *crls[k];
    TRACE("try %i %s...", static_cast<int>(k), crl.sourceName.c_str());
    try {
      const ASN1Object* issuer = crlIssuerElement(crl);
      if (issuer == nullptr) {
        TRACE("NULL");
        return nullptr;
      }
      const ASN1Object* pointIssuer =
          cert.crlDistributionPoints.present ? cert.crlDistributionPoints.findCRLIssuer(address) : nullptr;
      const ASN1Object* pointName = directoryNameOf(pointIssuer);
      if (pointIssuer != nullptr) {
        if (traceScope_.enabled())
          TRACE("CRLIssuer from CRLDistributionPoint Address %s", address.c_str());
        if (pointName != nullptr && equal(*pointName, *issuer)) {
          fromCertIssuer = false;
          TRACE("Return CRL %d", static_cast<int>(k));
          return crls[k];
        }
      } else {
        if (traceScope_.enabled())
          TRACE("CRLIssuer is CertificateIssuer (No issuer in extension fpr address %s)", address.c_str());
        if (equal(cert.getTBSChild(cert.issuerIndex), *issuer)) {
          fromCertIssuer = true;
          TRACE("Return CRL %d", static_cast<int>(k));
          if (traceScope_.enabled()) TRACE("Aussteller %s", structure(*issuer).c_str());
          return crls[k];
        }
      }
    } catch (...) {
      TRACE("exception bei zugriff auf sperrlistenobjekt.");
    }
  }
  TRACE("NULL");
  return nullptr;
}

size_t X509CRLManager::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return crls_.size();
}

std::vector<std::string> X509CRLManager::sources() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sources_;
}

void X509CRLManager::clearForTests() {
  std::lock_guard<std::mutex> lock(mutex_);
  crls_.clear();
  sources_.clear();
}
