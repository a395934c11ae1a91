#pragma once
// An object identifier as the text of its decimal arcs separated by blanks
// ("1 2 840 113549 1 9 1") with its display name.
#include <string>

#include "asn1/ASN1Object.h"
#include "asn1/OidNameIfc.h"

class ObjectIdentifier {
 public:
  ObjectIdentifier() = default;
  ObjectIdentifier(const std::string& oid, const std::u16string& name) : oidText(oid), name(name) {}
  ObjectIdentifier(const ObjectIdentifier&) = default;
  ObjectIdentifier& operator=(const ObjectIdentifier&) = default;
  ~ObjectIdentifier() = default;

  void clear() {
    oidText.clear();
    name.clear();
  }
  void set(const std::string& oid, const std::u16string& displayName) {
    oidText = oid;
    name = displayName;
  }
  // Fills the record from an OBJECT IDENTIFIER node; false (record kept)
  // for any other node.
  bool parse(const ASN1Object& node, const OidNameIfc& names);
  bool parse(const ASN1Object& node) { return parse(node, oidNames()); }

  const std::string& getOidText() const noexcept { return oidText; }
  const std::u16string& getName() const noexcept { return name; }

  std::string oidText;
  std::u16string name;
};
