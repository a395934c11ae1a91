#pragma once
// Display names of object identifiers, from catalog block 3 (label "oid"):
// OID text ("2 5 4 6", decimal arcs separated by single blanks) to name.
// A load installs the table as the one ObjectIdentifier takes its names from.
#include <string>

#include "asn1/OidNameIfc.h"
#include "core/Str2StrStrMap.h"
#include "messages/PendingBlock.h"

class OidNameMap final : public OidNameIfc {
 public:
  static OidNameMap& instance();

  // Makes the map an exact copy of the block's "oid" entries.
  static void load(const Str2StrStrMap& block);
  // The loader's hand-over: block 3 of a catalog, parsed (as by load) on the
  // first name asked for. Installs the map as the table of OID names.
  static void setPendingBlock(std::u16string text);
  // Parses a block still pending now.
  static void loadPending() { instance().ensureLoaded(); }
  // The name of the exact OID text, or the text itself (as UTF-16).
  std::u16string getName(const std::string& oidText) const override;

  size_t size() const;

 private:
  OidNameMap() = default;
  void ensureLoaded() const;

  Str2StrMap names_;
  // mutable: a lookup may be the first use that parses the pending block.
  mutable PendingBlock pending_;
};
