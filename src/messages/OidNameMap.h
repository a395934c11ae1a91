#pragma once
// Display names of object identifiers, from catalog block 3 (label "oid"):
// OID text ("2 5 4 6", decimal arcs separated by single blanks) to name.
// A load installs the table as the one ObjectIdentifier takes its names from.
#include <map>
#include <string>

#include "asn1/OidNameIfc.h"
#include "core/Str2StrStrMap.h"

class OidNameMap final : public OidNameIfc {
 public:
  static OidNameMap& instance();

  // Makes the map an exact copy of the block's "oid" entries.
  static void load(const Str2StrStrMap& block);
  // The name of the exact OID text, or the text itself (as UTF-16).
  std::u16string getName(const std::string& oidText) const override;

  size_t size() const noexcept { return names_.size(); }

 private:
  OidNameMap() = default;
  std::map<std::string, std::u16string> names_;
};
