/*
 * Declares two extensions whose values are filled through init or setExtnValue.
 */
#pragma once
// Qualified-certificate statements and the validity model.
#include <string>
#include <vector>

#include "x509/Extension.h"
#include "x509/SigGExtensions.h"

class QCStatement : public Extension {
 public:
  void init(const ASN1Object& element);
  void setExtnValue(const ASN1Object& value) override;
  bool hasQcComplience() const;
  void toText(bool& filled, TextLines& lines) const;

  std::vector<ObjectIdentifier> statements;
  // Filled just when a limit statement occurs; it carries its own present flag.
  MonetaryLimit limitValue;
  std::u16string retentionPeriod;
};

class ValidityModel : public Extension {
 public:
  void init(const ASN1Object& element);
  void setExtnValue(const ASN1Object& value) override;

  // False stands for the shell model and also for "not parsed", so look at present first.
  bool chainModel = false;
};
