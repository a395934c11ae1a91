/*
 * Holds the decoded admission extension as public data: Admission owns Admissions records, each
 * with its ProfessionInfo entries, and a NamingAuthority can sit at both inner levels.
 * Admission::setExtnValue fills the nested objects through their init methods, which throw on a
 * wrong shape, and toText reads them back.
 */
#pragma once
// Professional admissions (Common PKI AdmissionSyntax).
#include <string>
#include <vector>

#include "x509/Extension.h"
#include "x509/GeneralName.h"
#include "x509/SigGExtensions.h"

class NamingAuthority {
 public:
  void init(const ASN1Object& element);
  void toText(TextLines& lines) const;

  ObjectIdentifier namingAuthorityId;
  std::string namingAuthorityUrl;
  std::string namingAuthorityText;
  // Set once init has read all parts; the has flags tell which of them occurred.
  bool present = false;
  bool hasId = false;
  bool hasUrl = false;
  bool hasText = false;
};

class ProfessionInfo {
 public:
  void init(const ASN1Object& element);

  NamingAuthority namingAuthority;
  std::vector<std::string> professionItems;
  std::string registrationNumber;
  std::string addProfessionInfo;
};

class Admissions {
 public:
  void init(const ASN1Object& element);

  GeneralNames admissionAuthority;
  NamingAuthority namingAuthority;
  std::vector<ProfessionInfo> professionInfos;
};

class Admission : public Extension {
 public:
  void init(const ASN1Object& element);
  void setExtnValue(const ASN1Object& value) override;
  void toText(bool& filled, TextLines& lines) const;

  GeneralName admissionAuthority;
  std::vector<Admissions> contentsOfAdmissions;
};
