#pragma once
// Algorithm identifiers (OID and parameter texts) and validity periods.
#include <ostream>
#include <string>
#include <vector>

#include "asn1/ASN1Object.h"
#include "asn1/ObjectIdentifier.h"

class AlgorithmIdentifier {
 public:
  // Fills the identifier from an AlgorithmIdentifier SEQUENCE; false (values
  // kept) with a trace line in the caller's scope.
  bool parse(const ASN1Object& element);
  void set(const ObjectIdentifier& oid, const std::vector<std::string>& params);
  void reset();
  void print(std::ostream& out) const;

  ObjectIdentifier algorithm;
  std::vector<std::string> parameters;
};

class Validity {
 public:
  // Both texts with four-digit years; false with a trace line.
  bool parse(const ASN1Object& element);
  void reset();
  double getRemainingMinutes() const;
  double getRemainingHours() const;

  std::string notBefore;
  std::string notAfter;
};
