#pragma once
// The certificate viewer model: display lines for every part and every
// extension of one certificate, and its display label. It copies the
// certificate and draws nothing.
#include <string>
#include <vector>

#include "x509/X509Certificate.h"

using DisplayLines = std::vector<std::u16string>;

// One extension section.
class CertSection {
 public:
  bool available = false;
  DisplayLines lines;
};

// An extension the extension model does not know.
class UnknownExtensionView {
 public:
  bool available = true;
  std::u16string title;
  DisplayLines lines;
};

// The sections' fixed order; the index is a section's identity.
enum CertExtensionSection : int {
  kSectionKeyUsage = 0,
  kSectionExtKeyUsage,
  kSectionSubjectAltName,
  kSectionIssuerAltName,
  kSectionBasicConstraints,
  kSectionCertificatePolicies,
  kSectionSubjectKeyIdentifier,
  kSectionAuthorityKeyIdentifier,
  kSectionPolicyMappings,
  kSectionCRLDistributionPoints,
  kSectionPolicyConstraints,
  kSectionSubjectDirectoryAttributes,
  kSectionNameConstraints,
  kSectionPrivateKeyUsagePeriod,
  kSectionAuthorityInfoAccess,
  kSectionLiabilityLimitationFlag,
  kSectionDateOfCertGen,
  kSectionProcuration,
  kSectionAdmission,
  kSectionMonetaryLimit,
  kSectionDeclarationOfMajority,
  kSectionICCSN,
  kSectionPKReference,
  kSectionRestriction,
  kSectionQCStatement,
  kSectionValidityModel,
  kSectionCount
};

class CertExtensionsWex {
 public:
  // Every section unavailable and empty; the unknown list stays.
  void reset();
  // Copies the extensions and fills every section from the copy.
  void setExtensions(const X509Extensions& extensions);
  // The certificate-text key of a section's title.
  static int titleKey(int section);

  CertSection sections[kSectionCount];
  std::vector<UnknownExtensionView> unknownExtensions;
  X509Extensions copy;

 private:
  void setKeyUsage();
  void setExtKeyUsage();
  void setAltName(int section, const SubjectAltName& entries, const SubjectAltNameSIGI& generalNames);
  void setSubjectAltName();
  void setIssuerAltName();
  void setBasicConstraints();
  void setCertificatePolicies();
  void setAuthorityKeyIdentifier();
  void setSubjectKeyIdentifier();
  void setPolicyMappings();
  void setCRLDistributionPoints();
  void setSubjectDirectoryAttributes();
  void setNameConstraints();
  void setPrivateKeyUsagePeriod();
  void setAuthorityInfoAccess();
  void setLiabilityLimitationFlag();
  void setDateOfCertGen();
  void setProcuration();
  void setQCStatement();
  void setMonetaryLimit();
  void setUBExtensions();
  void setRestriction();
  void setValidityModel();
  // "No information" when the section has no line.
  void closeWithNoInformation(int section);
};

class CertificateGUIInterfaceWex {
 public:
  // Always true.
  bool init(const X509Certificate& cert);

  DisplayLines signature;
  DisplayLines signatureAlgorithm;
  DisplayLines version;
  DisplayLines serialNumber;
  DisplayLines tbsSignatureAlgorithm;
  DisplayLines issuer;
  DisplayLines validity;
  DisplayLines subject;
  DisplayLines publicKey;
  CertExtensionsWex extensions;
  X509Certificate certificate;
  std::u16string label;

 private:
  void reset();
  void setCertificate(const X509Certificate& cert);
  void setSignature();
  void setSignatureAlgorithm();
  void setVersion();
  void setSerialNumber();
  void setTBSSignatureAlgorithm();
  void setIssuer();
  void setValidity();
  void setSubject();
  void setPublicKey();
};

// "YYYYMMDDhhmmss..." as "YYYY-MM-DD, hh:mm:ss Time" (the catalog's word).
std::u16string formatDateTime(const std::string& time);
// Hex text of bytes three characters apart as lines of 16 bytes; one empty
// line when there are no bytes.
DisplayLines toHexLines(const std::string& hex);
// "description(oid)", or the OID text when there is no other description.
std::u16string oidText(const ObjectIdentifier& oid);
std::u16string blanks(int count);
// "Parameter: " and each parameter followed by a tab.
std::u16string parameterLine(const std::vector<std::string>& parameters);
