#pragma once
// The part every certificate extension has: OID, critical flag and the
// encoded value; each known extension derives its own class.
#include <string>
#include <vector>

#include "asn1/ASN1Object.h"
#include "asn1/ObjectIdentifier.h"
#include "x509/DerTree.h"

class Extension {
 public:
  Extension() = default;
  Extension(const Extension&) = default;
  Extension(Extension&&) noexcept = default;
  Extension& operator=(const Extension&) = default;
  Extension& operator=(Extension&&) noexcept = default;
  virtual ~Extension() = default;

  // Decodes the content of the extnValue OCTET STRING; sets present last.
  virtual void setExtnValue(const ASN1Object& value) { (void)value; }

  // Reads the common part of an Extension element; throws BaseException.
  void init(const ASN1Object& element, const std::string& displayName, const std::string& oid);
  void setAlternativeExtnID(const std::string& oid) { alternativeExtnID = oid; }
  // Empties the base part (absent, not critical).
  void resetBase();

  bool present = false;
  ObjectIdentifier extnID;
  std::string alternativeExtnID;
  bool critical = false;
  DerTree extnValue;
};

// Parses the content octets of an extension value node into a tree.
bool parseExtensionContent(const ASN1Object& value, ASN1Object& tree);
// "%s" of a tree's structure listing, for trace lines.
std::string structureListing(const ASN1Object& node);
