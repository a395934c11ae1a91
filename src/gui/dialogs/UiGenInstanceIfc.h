#pragma once
// The interfaces behind the buttons of the certificate dialogs, and the
// generator that makes them for the result dialog that is shown.
#include <string>

#include "certstore/CertEntry.h"
#include "core/RefCounted.h"
#include "core/UniString.h"
#include "x509/X509Certificate.h"

class OcspUiIfc;

// Installs a certificate through the shell's "open".
class InstallCertIfc {
 public:
  virtual ~InstallCertIfc() = default;
  virtual bool installCert(const X509Certificate& certificate) = 0;
};

// Look-up of a certificate in an LDAP directory and retrieval of its CRL.
class LdapIfc {
 public:
  virtual ~LdapIfc() = default;
  virtual bool couldProofLdap(const X509Certificate& certificate) = 0;
  virtual bool isLdapAvailable(const X509Certificate& certificate) = 0;
  virtual void proofLdap(const X509Certificate& certificate) = 0;
  virtual bool isCrlAvailable() = 0;
  virtual void downloadCrl() = 0;
  virtual bool isCrlDownloaded() = 0;
  virtual void saveCrl() = 0;

  // The names the certificate dialogs use for the same operations.
  bool enableProofLdap(const X509Certificate& certificate) { return isLdapAvailable(certificate); }
  bool couldDownloadCrl() { return isCrlAvailable(); }
};

// The certificate authority's directory service.
class TCIfc {
 public:
  virtual ~TCIfc() = default;
  virtual bool couldProofTC(RefPtr<CertEntry> entry) = 0;
  virtual bool enableProofTC(RefPtr<CertEntry> entry) = 0;
  virtual void proofTC(RefPtr<CertEntry> entry) = 0;
  virtual UniString getIssuerDN(const X509Certificate& certificate) = 0;
  virtual UniString getSerialNumber(const X509Certificate& certificate) = 0;
  virtual void showError(const UniString& text) = 0;
  virtual bool getResponseCertFilename(const X509Certificate& certificate, UniString& path) = 0;
  virtual void proofCertStatus(const UniString& issuerDN, const UniString& serialNumber) = 0;
  virtual bool hasResponseCert() = 0;
  virtual void viewResponseCert() = 0;
  virtual void downloadCert(const UniString& issuerDN, const UniString& serialNumber) = 0;
  virtual UniString getSignatureStatus() = 0;
  virtual UniString getMicAlgorithm() = 0;
  virtual UniString getResponseText() = 0;

  // The names the trust-centre dialog uses for the same operations.
  UniString getIssuerText(const X509Certificate& certificate) { return getIssuerDN(certificate); }
  UniString getSerialText(const X509Certificate& certificate) { return getSerialNumber(certificate); }
  UniString getSignatureStatusText() { return getSignatureStatus(); }
  UniString getMicAlgorithmText() { return getMicAlgorithm(); }
  UniString getCertStatusText() { return getResponseText(); }
};

// Makes new interface objects; the caller owns and deletes them.
class UiGenInstanceIfc {
 public:
  virtual ~UiGenInstanceIfc() = default;
  virtual InstallCertIfc* newInstanceInstallCertIfc() = 0;
  virtual LdapIfc* newInstanceLdapIfc() = 0;
  virtual OcspUiIfc* newInstanceOcspIfc() = 0;
  virtual TCIfc* newInstanceTCIfc() = 0;
};
