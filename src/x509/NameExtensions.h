#pragma once
// Alternative names (both readings), subject directory attributes and name
// constraints.
#include <string>
#include <vector>

#include "x509/Extension.h"
#include "x509/GeneralName.h"
#include "x509/Name.h"

// The signature-law reading: otherName 0 2 262 1 10 3 0 entries only.
class SubjectAltName : public Extension {
 public:
  void init(const ASN1Object& element, const std::string& oid);
  void setExtnValue(const ASN1Object& value) override;

  std::vector<AttributTypeAndValue> entries;
};

class SubjectAltNameSIGI : public Extension {
 public:
  void init(const ASN1Object& element, const std::string& oid);
  void setExtnValue(const ASN1Object& value) override;

  GeneralNames generalNames;
};

class SubjectDirectoryAttributes : public Extension {
 public:
  void init(const ASN1Object& element);
  void setExtnValue(const ASN1Object& value) override;

  std::vector<AttributTypeAndValue> attributes;
};

class GeneralSubtree {
 public:
  // Reads the subtrees of a [0] or [1] element; BaseException "" on failure.
  void init(const ASN1Object& element);

  bool valid = false;
  GeneralNames base;
  std::string minimum;
  std::string maximum;
};

class NameConstraints : public Extension {
 public:
  void init(const ASN1Object& element);
  void setExtnValue(const ASN1Object& value) override;

  GeneralSubtree permittedSubtrees;
  GeneralSubtree excludedSubtrees;
};
