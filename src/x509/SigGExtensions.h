#pragma once
// The single-value extensions of the signature law and the Common PKI
// profile.
#include <string>
#include <vector>

#include "x509/Extension.h"

using TextLines = std::vector<std::u16string>;

class LiabilityLimitationFlag : public Extension {
 public:
  void init(const ASN1Object& element);
  void setExtnValue(const ASN1Object& value) override;

  bool limitationSet = false;
};

class DateOfCertGen : public Extension {
 public:
  void init(const ASN1Object& element);
  void setExtnValue(const ASN1Object& value) override;

  std::string genTime;
};

class MonetaryLimit : public Extension {
 public:
  void init(const ASN1Object& element);
  void setExtnValue(const ASN1Object& value) override;
  void toText(bool& filled, TextLines& lines) const;
  // amount * 10^exponent, truncated toward zero.
  long long limitValue() const;

  std::string currency;
  std::string amount;
  std::string exponent;
};

class ICCSN : public Extension {
 public:
  void init(const ASN1Object& element);
  void setExtnValue(const ASN1Object& value) override;

  std::string countryCode;
  std::string issuerAcronym;
  std::string serialNumber;
};

class PKReference : public Extension {
 public:
  void init(const ASN1Object& element);
  void setExtnValue(const ASN1Object& value) override;

  std::string reference;
};

class Restriction : public Extension {
 public:
  void init(const ASN1Object& element);
  void setExtnValue(const ASN1Object& value) override;
  void toText(bool& filled, TextLines& lines) const;

  std::string restrictionText;
};

class AdditionalInformation : public Extension {
 public:
  void setExtnValue(const ASN1Object& value) override;
  void toText(bool& filled, TextLines& lines) const;

  std::u16string information;
};

// A stored "TYPE value" text in display form; with a blank appended to the
// value before the conversion when asked.
std::u16string typedTextToDisplay(const std::string& typedText, bool appendBlank);
