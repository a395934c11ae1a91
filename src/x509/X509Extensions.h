#pragma once
// One member per known extension and the list of the others.
#include <string>
#include <vector>

#include "x509/Admission.h"
#include "x509/KeyExtensions.h"
#include "x509/NameExtensions.h"
#include "x509/PolicyExtensions.h"
#include "x509/Procuration.h"
#include "x509/QCStatement.h"
#include "x509/RevocationExtensions.h"
#include "x509/SigGExtensions.h"

class UnknownExtension {
 public:
  ObjectIdentifier extnID;
  std::vector<std::string> valueTexts;
  DerTree value;
  // Path validation marks a certificate with a critical extension that no
  // member understood.
  bool critical = false;
};

class X509Extensions {
 public:
  // Whether the element's first child decodes to the OID text.
  static bool hasOid(const ASN1Object& element, const std::string& oid);
  // Fills the block from an Extensions SEQUENCE; false only for another
  // type. No exception leaves it.
  bool parseExtensions(const ASN1Object& extensions);
  // Every member absent and emptied, the unknown list empty.
  void resetExtensions();
  // Whether an extension marked critical was not understood.
  bool hasUnknownCriticalExtension() const;

  KeyUsage keyUsage;
  ExtKeyUsage extKeyUsage;
  SubjectAltName subjectAltName;
  SubjectAltNameSIGI subjectAltNameSIGI;
  BasicConstraints basicConstraints;
  CertificatePolicies certificatePolicies;
  SubjectAltName issuerAltName;
  SubjectAltNameSIGI issuerAltNameSIGI;
  AuthorityKeyIdentifier authorityKeyIdentifier;
  SubjectKeyIdentifier subjectKeyIdentifier;
  CRLDistributionPoints crlDistributionPoints;
  PolicyMappings policyMappings;
  PolicyConstraints policyConstraints;
  SubjectDirectoryAttributes subjectDirectoryAttributes;
  NameConstraints nameConstraints;
  PrivateKeyUsagePeriod privateKeyUsagePeriod;
  AuthorityInfoAccess authorityInfoAccess;
  LiabilityLimitationFlag liabilityLimitationFlag;
  DateOfCertGen dateOfCertGen;
  Procuration procuration;
  Admission admission;
  MonetaryLimit monetaryLimit;
  DeclarationOfMajority declarationOfMajority;
  ICCSN iccsn;
  PKReference pkReference;
  Restriction restriction;
  QCStatement qcStatement;
  ValidityModel validityModel;
  std::vector<UnknownExtension> unknownExtensions;

 private:
  void recordUnknown(const ASN1Object& element, int index);
};
