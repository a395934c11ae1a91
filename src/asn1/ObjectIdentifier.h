#pragma once
// An object identifier as the text of its decimal arcs separated by blanks
// ("1 2 840 113549 1 9 1") with its display name.
#include <atomic>
#include <string>

#include "asn1/ASN1Object.h"
#include "asn1/OidNameIfc.h"

class ObjectIdentifier {
 public:
  ObjectIdentifier() = default;
  ObjectIdentifier(const std::string& oid, const std::u16string& name) : oidText(oid), name_(name) {}
  ObjectIdentifier(const ObjectIdentifier& other);
  ObjectIdentifier(ObjectIdentifier&& other) noexcept;
  ObjectIdentifier& operator=(const ObjectIdentifier& other);
  ObjectIdentifier& operator=(ObjectIdentifier&& other) noexcept;
  ~ObjectIdentifier() = default;

  void clear();
  void set(const std::string& oid, const std::u16string& displayName);
  // Sets the OID text; its display name is the one names gives it, asked
  // when the name is first read, so names must outlive the record (the
  // process-wide table does).
  void setText(const std::string& oid, const OidNameIfc& names = oidNames());
  // Fills the record from an OBJECT IDENTIFIER node; false (record kept)
  // for any other node. The name comes from names, as with setText.
  bool parse(const ASN1Object& node, const OidNameIfc& names);
  bool parse(const ASN1Object& node) { return parse(node, oidNames()); }

  const std::string& getOidText() const noexcept { return oidText; }
  // The display name. Most parsed identifiers are only compared, never
  // shown, so the catalog's OID names are not parsed until one is read.
  const std::u16string& getName() const;

  std::string oidText;

 private:
  // The table a parse named, until the name has been looked up in it.
  mutable std::atomic<const OidNameIfc*> namesToAsk_{nullptr};
  mutable std::u16string name_;
};
