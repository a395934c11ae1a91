#pragma once
// The display lines of every extension of one certificate: a section per
// known extension (its title key and its lines) and the unknown ones with a
// dump of their value. The certificate viewer and the verification printer
// both show these lines; nothing here draws.
#include <string>
#include <vector>

#include "x509/X509Extensions.h"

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
  // Copies the extensions and fills every section from the copy. An
  // available section without a line shows "No information".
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
  void setPolicyConstraints();
  void setSubjectDirectoryAttributes();
  void setNameConstraints();
  void setPrivateKeyUsagePeriod();
  void setAuthorityInfoAccess();
  void setLiabilityLimitationFlag();
  void setDateOfCertGen();
  void setProcuration();
  void setAdmission();
  void setQCStatement();
  void setMonetaryLimit();
  void setDeclarationOfMajority();
  void setICCSN();
  void setPKReference();
  void setUBExtensions();
  void setRestriction();
  void setValidityModel();
  // "No information" when the section has no line.
  void closeWithNoInformation(int section);
};

// "YYYYMMDDhhmmss..." as "YYYY-MM-DD, hh:mm:ss Time" (the catalog's word).
std::u16string formatDateTime(const std::string& time);
// "description(oid)", or the OID text when there is no other description.
std::u16string oidText(const ObjectIdentifier& oid);
std::u16string blanks(int count);
