/*
 * Declares the object trees for CRL distribution points and authority information access. A
 * CRLDistributionPoints owns its DistributionPoint values, and each of these holds a name, reason
 * flags and an issuer by value. The optional parts carry a present flag or an empty node instead
 * of a pointer.
 */
#pragma once
// CRL distribution points and authority information access.
#include <string>
#include <vector>

#include "x509/Extension.h"
#include "x509/GeneralName.h"

class DistributionPointName {
 public:
  void init(const ASN1Object& element);

  bool present = false;
  GeneralNames fullName;
  // The [1] nameRelativeToCRLIssuer node; empty for a full name.
  DerTree relativeName;
};

class ReasonFlags {
 public:
  void init(const ASN1Object& element);

  // Tells a missing reasons field from one in which no bit is set.
  bool present = false;
  bool unused = false;
  bool keyCompromise = false;
  bool cACompromise = false;
  bool affiliationChanged = false;
  bool superseded = false;
  bool cessationOfOperation = false;
  bool certificateHold = false;
};

class DistributionPoint {
 public:
  void init(const ASN1Object& element);

  DistributionPointName distributionPoint;
  ReasonFlags reasons;
  GeneralNames cRLIssuer;
  // Raw node of the issuer names in cRLIssuer; findCRLIssuer returns a pointer to it.
  DerTree cRLIssuerObject;
};

class CRLDistributionPoints : public Extension {
 public:
  void init(const ASN1Object& element);
  void setExtnValue(const ASN1Object& value) override;
  // The [2] node of the first point whose full name contains the address.
  const ASN1Object* findCRLIssuer(std::string address) const;

  std::vector<DistributionPoint> distributionPoints;
};

class AccessDescription {
 public:
  void init(const ASN1Object& element);

  ObjectIdentifier accessMethod;
  GeneralName accessLocation;
};

class AuthorityInfoAccess : public Extension {
 public:
  void init(const ASN1Object& element);
  void setExtnValue(const ASN1Object& value) override;

  std::vector<AccessDescription> accessDescriptions;
};
