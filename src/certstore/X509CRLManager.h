#pragma once
// The process-wide CRL store: every CRL whose signature verifies with the
// key of the issuer it names.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "certstore/X509Crl.h"
#include "x509/X509Certificate.h"

class X509CRLManager {
 public:
  static X509CRLManager* getInstance();

  // Stores the CRL when its signature verifies with an issuer certificate
  // that has a trusted path; a newer CRL of the same issuer replaces an
  // older one. True when stored.
  bool addCrl(X509Crl crl, const std::string& sourceId, const std::string& sourceName);
  // The stored CRL of the certificate (by the issuer of its distribution
  // point for the address, else by its issuer), or null. The handle keeps
  // the CRL alive whatever the store does meanwhile.
  std::shared_ptr<const X509Crl> getCrlForCert(const X509Certificate& cert, const std::string& address,
                                               bool& fromCertIssuer) const;
  std::shared_ptr<const X509Crl> findCrlForCert(const X509Certificate& cert, std::string address,
                                                bool& fromCertIssuer) const {
    return getCrlForCert(cert, address, fromCertIssuer);
  }
  // The issuer certificate whose key verifies the CRL, found by name in the
  // certificate store and accepted only with a trusted path; false when none.
  static bool findCrlSigner(const X509Crl& crl, X509Certificate* signer);
  static bool verifyCrlSignature(const X509Crl& crl, const X509Certificate& issuer);

  size_t count() const;
  std::vector<std::string> sources() const;
  // Empties the store (tests only).
  void clearForTests();

 private:
  X509CRLManager() = default;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<const X509Crl>> crls_;
  std::vector<std::string> sources_;
};
