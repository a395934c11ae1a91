/*
 * Declares one class per extension, each adding decoded fields to the Extension base. Callers run
 * init on the extension element; it fills the base part and then calls setExtnValue. Results are
 * meant to be read together with present or the has... flags.
 */
#pragma once
// Key usage, extended key usage, basic constraints, key identifiers and the
// private-key usage period.
#include <ostream>
#include <string>
#include <vector>

#include "x509/Extension.h"
#include "x509/GeneralName.h"

class KeyUsage : public Extension {
 public:
  // Takes one argument and hides the three-argument Extension::init, which it calls itself.
  void init(const ASN1Object& element);
  void setExtnValue(const ASN1Object& value) override;
  // Without a completed read the answer is false, so a missing extension grants nothing here. The
  // queries below follow the same rule.
  bool allowsSigning() const { return present && (digitalSignature || nonRepudiation); }
  // Differs from allowsDecryption only in encipherOnly against decipherOnly; keyAgreement alone
  // satisfies neither.
  bool allowsEncryption() const { return present && (encipherOnly || keyEncipherment || dataEncipherment); }
  bool allowsDecryption() const { return present && (decipherOnly || keyEncipherment || dataEncipherment); }
  bool isKeyCertSign() const { return present && keyCertSign; }
  std::ostream& printFlags(std::ostream& out) const;
  void clearFlags();

  bool digitalSignature = false;
  bool nonRepudiation = false;
  bool keyEncipherment = false;
  bool dataEncipherment = false;
  bool keyAgreement = false;
  bool keyCertSign = false;
  bool cRLSign = false;
  bool encipherOnly = false;
  bool decipherOnly = false;
  // The parsed extension content from which the flags were taken.
  DerTree bitString;
};

class ExtKeyUsage : public Extension {
 public:
  void init(const ASN1Object& element);
  void setExtnValue(const ASN1Object& value) override;
  void clearFlags();

  bool timeStamping = false;
  bool directoryService = false;
  bool serverAuth = false;
  bool clientAuth = false;
  bool codeSigning = false;
  bool emailProtection = false;
  bool ocspSigning = false;
  // The purposes that have no flag above.
  std::vector<ObjectIdentifier> otherPurposes;
};

class BasicConstraints : public Extension {
 public:
  void init(const ASN1Object& element);
  void setExtnValue(const ASN1Object& value) override;

  bool cA = false;
  // Decoded INTEGER text; empty when the extension sets no path length.
  std::string pathLenConstraint;
};

// The layout of the one-text extensions.
class SubjectKeyIdentifier : public Extension {
 public:
  void init(const ASN1Object& element);
  void setExtnValue(const ASN1Object& value) override;

  std::string keyIdentifier;
};

class AuthorityKeyIdentifier : public Extension {
 public:
  void init(const ASN1Object& element);
  void setExtnValue(const ASN1Object& value) override;

  std::string keyIdentifier;
  GeneralNames authorityCertIssuer;
  std::string authorityCertSerialNumber;
  // The same serial number as hex text, without a blank at the end.
  std::string authorityCertSerialNumberHex;
  // Tell which of the optional parts the last read found.
  bool hasKeyIdentifier = false;
  bool hasAuthorityCertIssuer = false;
  bool hasAuthorityCertSerialNumber = false;
};

class PrivateKeyUsagePeriod : public Extension {
 public:
  void init(const ASN1Object& element);
  void setExtnValue(const ASN1Object& value) override;

  std::string notBefore;
  std::string notAfter;
};
