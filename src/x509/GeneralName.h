#pragma once
// General names: one record with a slot and a present flag per choice.
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "asn1/ASN1Object.h"
#include "asn1/ObjectIdentifier.h"
#include "x509/Name.h"

// The plain-text errors of a malformed otherName; not a BaseException, so
// the name-list reader does not turn them into a false result.
class OtherNameError : public std::runtime_error {
 public:
  explicit OtherNameError(const char* text) : std::runtime_error(text) {}
};

class OtherName {
 public:
  void set(const ASN1Object& element);
  void print(std::ostream& out) const;

  ObjectIdentifier type;
  std::u16string value;
};

class EDIPartyName {
 public:
  std::string nameAssigner;
  std::string partyName;
};

class GeneralName {
 public:
  void init(const ASN1Object& element);
  void toText(std::vector<std::u16string>& lines) const;
  bool matches(const std::string& text) const;
  void print(std::ostream& out) const;
  bool hasAnyChoice() const noexcept {
    return hasOtherName || hasRfc822Name || hasDNSName || hasX400Address || hasDirectoryName || hasEdiPartyName ||
           hasUniformResourceIdentifier || hasIPAddress || hasRegisteredID;
  }

  OtherName otherName;
  bool hasOtherName = false;
  std::string rfc822Name;
  bool hasRfc822Name = false;
  std::string dNSName;
  bool hasDNSName = false;
  std::string x400Address;
  bool hasX400Address = false;
  Name directoryName;
  bool hasDirectoryName = false;
  EDIPartyName ediPartyName;
  bool hasEdiPartyName = false;
  std::string uniformResourceIdentifier;
  bool hasUniformResourceIdentifier = false;
  std::string iPAddress;
  bool hasIPAddress = false;
  ObjectIdentifier registeredID;
  bool hasRegisteredID = false;
};

class GeneralNames {
 public:
  // Appends one name per child; exceptions of a child pass.
  void init(const ASN1Object& element);
  // Empties the list and reads it; false when a BaseException was raised.
  bool set(const ASN1Object& element);
  void clear() {
    parsed = false;
    names.clear();
  }
  void toText(std::vector<std::u16string>& lines) const;
  const Name* getDirectoryName() const;
  bool contains(const std::string& text) const;
  void print(std::ostream& out) const;

  bool parsed = false;
  std::vector<GeneralName> names;
};
