#include "net/StoreTrustAnchors.h"

#include <mutex>

#include "certstore/CertStatusProof.h"
#include "certstore/X509Manager.h"
#include "core/Trace.h"

bool StoreTrustAnchors::leadsToTrustAnchor(const X509Certificate& certificate) {
  TRACE_SCOPE("StoreTrustAnchors::leadsToTrustAnchor");
  if (!certificate.valid) {
    TRACE("certificate not valid");
    return false;
  }
  X509Manager* store = X509Manager::getInstance();
  // One judgement: the entry, its path and its record stay together.
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  RefPtr<CertEntry> entry;
  if (!store->getOrCreateEntry(entry, certificate, true, true) || !entry) {
    TRACE("no store entry");
    return false;
  }
  CertStatusProof proof{TimeItem()};  // kind 0: the current time
  CertVerifyStatus status;
  CertEntryPath path;
  if (!proof.certStatusProofPath(entry, status, path)) {
    TRACE("path not valid now");
    return false;
  }
  if (!status.hasFullCertPath) {
    TRACE("path not complete");
    return false;
  }
  // The last certificate of the path, or the certificate itself when it
  // is its own root.
  const CertEntry* root = path.empty() || status.isSelfSigned ? entry.get() : path.back().get();
  if (!store->isTrustAnchor(root)) {
    TRACE("path does not end in a trust anchor");
    return false;
  }
  if (!status.isPathValid()) {
    TRACE("store judges the path invalid (%d findings)", static_cast<int>(status.reasons.size()));
    return false;
  }
  TRACE("leads to a trust anchor, %d issuers", static_cast<int>(path.size()));
  return true;
}
