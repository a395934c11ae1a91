/*
 * Holds the decoded form of the policy extensions as plain public data. The notice and qualifier
 * types nest inside PolicyInformation, while the three Extension subclasses are the entry points
 * whose init fills the whole tree.
 */
#pragma once
// Certificate policies, policy mappings and policy constraints.
#include <string>
#include <vector>

#include "x509/Extension.h"

class NoticeReference {
 public:
  void init(const ASN1Object& element);

  // Stays false when the note numbers could not be read, although init returned normally.
  bool valid = false;
  std::string organization;
  std::vector<std::string> noticeNumbers;
};

class UserNotice {
 public:
  void init(const ASN1Object& element);

  NoticeReference noticeRef;
  std::string explicitText;
};

class PolicyQualifierInfo {
 public:
  void init(const ASN1Object& element);

  ObjectIdentifier policyQualifierId;
  // Which of cpsUri and userNotice is filled depends on policyQualifierId; both stay unfilled for
  // a qualifier without a value.
  std::string cpsUri;
  UserNotice userNotice;
};

class PolicyInformation {
 public:
  void init(const ASN1Object& element);

  ObjectIdentifier policyIdentifier;
  std::vector<PolicyQualifierInfo> policyQualifiers;
};

class CertificatePolicies : public Extension {
 public:
  void init(const ASN1Object& element);
  void setExtnValue(const ASN1Object& value) override;
  // Whether a policy (or a qualifier) names the signature-law policy 1 3 36 8 1 1.
  bool isSigGconform() const;
  // One policy identifier listed twice (RFC 5280 4.2.1.4 forbids it).
  bool hasRepeatedPolicy() const;

  std::vector<PolicyInformation> policies;
};

class PolicyMappings : public Extension {
 public:
  void init(const ASN1Object& element);
  void setExtnValue(const ASN1Object& value) override;

  // Parallel to subjectDomainPolicies: equal indexes form one mapping.
  std::vector<ObjectIdentifier> issuerDomainPolicies;
  std::vector<ObjectIdentifier> subjectDomainPolicies;
};

class PolicyConstraints : public Extension {
 public:
  void init(const ASN1Object& element);
  void setExtnValue(const ASN1Object& value) override;

  // Numbers as decimal text; an empty vector means that the field was absent.
  std::vector<std::string> requireExplicitPolicy;  // [0]
  std::vector<std::string> inhibitPolicyMapping;   // [1]
};
