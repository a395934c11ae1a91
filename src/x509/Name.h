#pragma once
// Distinguished names as flat attribute lists with the stored value texts
// ("PRINTABLE_STRING DE", "UNICODE_STRING 00 44 00 45 ").
#include <ostream>
#include <string>
#include <vector>

#include "asn1/ASN1Object.h"
#include "asn1/ObjectIdentifier.h"
#include "x509/DerTree.h"

// Splits a stored value text at its first blank. A text without a blank
// gives the whole text as type and value.
void splitStringData(const std::string& text, bool& isHexOfWC, std::string& value, std::string* type = nullptr);
// The display form of a stored value text.
std::u16string displayValue(const std::string& storedText);
// "Code: <oid> / Descr:<name>".
void printObjectIdentifier(std::ostream& out, const ObjectIdentifier& oid);

class AttributTypeAndValue {
 public:
  // Throws BaseException "AttributTypeAndValue::parse" for a malformed element.
  void parse(const ASN1Object& element);
  void clear();
  void toText(std::vector<std::u16string>& lines, int width, bool aligned) const;
  void print(std::ostream& out) const;

  ObjectIdentifier type;
  std::vector<std::string> values;
};

class Name {
 public:
  // Replaces the content; the number of RDNs. Exceptions of the attribute
  // reader pass.
  int parse(const ASN1Object& element);
  void clear() { attributes.clear(); }
  int findType(const std::string& oid, const std::string& value) const;
  void findOrganisationOrCommonName(std::string& value, bool& isHexOfWC) const;
  void getCommonNameOrOrganisation(std::u16string& text) const;
  int getMaxDescriptionLength() const;
  void toText(std::vector<std::u16string>& lines, bool aligned) const;
  void print(std::ostream& out) const;

  std::vector<AttributTypeAndValue> attributes;
  DerTree der;

 private:
  const AttributTypeAndValue* commonNameOrOrganisation() const;
};
