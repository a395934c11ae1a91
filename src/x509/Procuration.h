/*
 * Holds the fields of two certificate extensions, with init and setExtnValue as the ways to fill
 * them and toText to present them as lines of text.
 */
#pragma once
// Procuration and declaration of majority (Common PKI).
#include <string>

#include "x509/Extension.h"
#include "x509/GeneralName.h"
#include "x509/SigGExtensions.h"

class SigningFor {
 public:
  void init(const ASN1Object& element);

  bool hasThirdPerson = false;
  GeneralNames thirdPerson;
  GeneralNames certRefIssuer;
  std::string certRefSerialNumber;
};

// The substitution details sit in the nested SigningFor, which is a plain value and no Extension
// itself.
class Procuration : public Extension {
 public:
  void init(const ASN1Object& element);
  void setExtnValue(const ASN1Object& value) override;
  // Replaces the lines with the procuration's when present.
  void toText(bool& filled, TextLines& lines) const;

  std::string country;
  std::string typeOfSubstitution;
  SigningFor signingFor;
};

class DeclarationOfMajority : public Extension {
 public:
  void init(const ASN1Object& element);
  void setExtnValue(const ASN1Object& value) override;
  void toText(bool& filled, TextLines& lines) const;

  // The three has flags start out false, so a fresh object reports no form of the declaration.
  bool hasNotYoungerThan = false;
  bool hasFullAgeAtCountry = false;
  bool hasDateOfBirth = false;
  std::string notYoungerThan;
  bool fullAge = false;
  std::string country;
  std::string dateOfBirth;
};
