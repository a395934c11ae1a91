#pragma once
// One certificate of the store with what the store learns about it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/RefCounted.h"
#include "core/UniString.h"
#include "x509/X509AttributeCertificate.h"
#include "x509/X509Certificate.h"

class CertEntry;
class CertVerifyStatus;
class TimeItem;

// Issuer entries, the immediate issuer first and the root last.
using CertEntryPath = std::vector<RefPtr<CertEntry>>;

class CertEntry : public RefCounted {
 public:
  CertEntry();
  explicit CertEntry(const X509Certificate& certificate);
  // der: the certificate's DER, already at hand.
  CertEntry(const X509Certificate& certificate, ByteVec der);
  // Shares the certificate with its other holders (the signed file it came
  // from, the entry of another list).
  CertEntry(SharedCertificate certificate, ByteVec der);
  CertEntry(const CertEntry&) = delete;
  CertEntry& operator=(const CertEntry&) = delete;
  ~CertEntry() override;

  // The record or null; never creates it.
  CertVerifyStatus* getVerifyStatusPtr() const;
  // The record, created with its defaults on the first call.
  CertVerifyStatus& getVerifyStatus();
  // Judges the entry at the time; the result lands in the record,
  // verificationValue and the cached path.
  void certStatusProof(TimeItem time);

  void getCertPath(CertEntryPath& out) const;
  void setCertPath(const CertEntryPath& path);
  int getCertPathLength() const;
  // Forgets the cached path and record when the path runs through an entry
  // that came from a signed file (whose verification has ended).
  void forgetPathThroughFileEntries();

  // DER of the certificate, computed once.
  const ByteVec& der() const { return der_; }

  const X509Certificate& cert() const { return *cert_; }
  const SharedCertificate& sharedCert() const { return cert_; }
  // Marks the entry's certificate as the holder of a qualified path; a
  // certificate shared with other holders is copied first, so that the mark
  // stays with this entry as before.
  void markQualified();

  std::vector<X509AttributeCertificate> attrCerts;
  int32_t verificationValue = -1;
  std::string fileName;  // UTF-8 path
  // Set by the certificate verification printer: 0 signature and path
  // validity held, 1 they did not, -1 never printed.
  int32_t certStatus = -1;
  // Brought by a signed file: serves that file's verification only.
  bool fromFile = false;

 private:
  SharedCertificate cert_;
  std::unique_ptr<CertVerifyStatus> verifyStatus_;
  CertEntryPath certPath_;
  ByteVec der_;
};

// One file of the issuer-certificate list.
class CertFileItem {
 public:
  bool loaded = false;
  std::string path;
};
