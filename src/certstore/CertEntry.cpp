/*
 * Holds one certificate with its DER, its verification record and its cached issuer path. The
 * accessors of record and path take the store's recursive mutex, which lets certStatusProof hold
 * it while the evaluator calls back into the same entry.
 */
#include "certstore/CertEntry.h"

#include <utility>

#include "certstore/CertStatusProof.h"
#include "certstore/X509Manager.h"

CertEntry::CertEntry() : cert_(std::make_shared<X509Certificate>()) {}

CertEntry::CertEntry(const X509Certificate& certificate) : cert_(std::make_shared<X509Certificate>(certificate)) {
  // The DER comes from the parsed tree, so it stays empty for a certificate not marked valid.
  if (certificate.valid) certificate.certificateTree.node().getData(der_);
}

CertEntry::CertEntry(const X509Certificate& certificate, ByteVec der)
    : cert_(std::make_shared<X509Certificate>(certificate)), der_(std::move(der)) {}

CertEntry::CertEntry(SharedCertificate certificate, ByteVec der)
    : cert_(certificate ? std::move(certificate) : std::make_shared<X509Certificate>()), der_(std::move(der)) {}

void CertEntry::markQualified() {
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  // An earlier mark ends the call here, which spares a needless copy of a shared certificate.
  if (cert_->isQualifiedState) return;
  if (cert_.use_count() == 1) {
    // Ours alone, and made as a changeable object (every holder makes its
    // certificates so): changed in place, references to it stay good.
    const_cast<X509Certificate&>(*cert_).setQualifiedState(true);
    return;
  }
  auto own = std::make_shared<X509Certificate>(*cert_);
  own->setQualifiedState(true);
  // From here on cert() gives the new object; references taken earlier still point to the old one.
  cert_ = std::move(own);
}

CertEntry::~CertEntry() {
  verifyStatus_.reset();
  certPath_.clear();
  attrCerts.clear();
}

CertVerifyStatus* CertEntry::getVerifyStatusPtr() const {
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  return verifyStatus_.get();
}

CertVerifyStatus& CertEntry::getVerifyStatus() {
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  if (!verifyStatus_) verifyStatus_ = std::make_unique<CertVerifyStatus>();
  return *verifyStatus_;
}

void CertEntry::certStatusProof(TimeItem time) {
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  getVerifyStatus();
  CertStatusProof proof(time);
  proof.certStatusProof(RefPtr<CertEntry>(this));
}

void CertEntry::getCertPath(CertEntryPath& out) const {
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  out = certPath_;
}

void CertEntry::setCertPath(const CertEntryPath& path) {
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  CertEntryPath copy = path;  // path may be our own
  // The old path is released with copy, after certPath_ already holds the new one.
  certPath_.swap(copy);
}

void CertEntry::forgetPathThroughFileEntries() {
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  bool through = false;
  for (const RefPtr<CertEntry>& element : certPath_) through = through || (element && element->fromFile);
  if (!through) return;
  certPath_.clear();
  // Pointers and references handed out by getVerifyStatusPtr and getVerifyStatus end here.
  verifyStatus_.reset();
  // -1 is the value before any judgement, so path, record and value start afresh together.
  verificationValue = -1;
}

int CertEntry::getCertPathLength() const {
  std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
  return static_cast<int>(certPath_.size());
}
