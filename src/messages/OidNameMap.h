#pragma once
// Display names of object identifiers, from catalog block 3 (label "oid"):
// OID text ("2 5 4 6", decimal arcs separated by single blanks) to name.
// A load installs the table as the one ObjectIdentifier takes its names from.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "asn1/OidNameIfc.h"
#include "core/Str2StrStrMap.h"
#include "messages/PendingBlock.h"

class OidNameMap final : public OidNameIfc {
 public:
  static OidNameMap& instance();

  // Makes the map an exact copy of the block's "oid" entries.
  static void load(const Str2StrStrMap& block);
  // The loader's hand-over: block 3 of a catalog, parsed (as by load) on the
  // first name asked for. Installs the map as the table of OID names. While
  // nothing is traced that first use notes where each name stands in the
  // block (one pass, the same names as load takes) instead of parsing it.
  static void setPendingBlock(CatalogBlock block);
  static void setPendingBlock(std::u16string text) { setPendingBlock(CatalogBlock::holding(std::move(text))); }
  // Parses a block still pending now.
  static void loadPending() { instance().ensureLoaded(); }
  // The name of the exact OID text, or the text itself (as UTF-16).
  std::u16string getName(const std::string& oidText) const override;

  size_t size() const;

 private:
  class IndexSink;
  // One name of an indexed block: its narrowed key in keyChars_.
  struct Name {
    uint32_t keyOffset;
    uint32_t keyLength;
    CatalogTextRef text;
  };

  OidNameMap() = default;
  void ensureLoaded() const;
  void indexBlock(const CatalogBlock& block);
  void clearIndex();
  const Name* findName(std::string_view key) const;

  Str2StrMap names_;
  // After a first use that indexed its block: the names by an open-addressed
  // hash table of their keys.
  bool indexed_ = false;
  std::string keyChars_;
  std::vector<Name> entries_;
  std::vector<uint32_t> slots_;  // entry index + 1; 0 for a free slot
  size_t distinct_ = 0;
  std::vector<std::u16string> owned_;  // names of lines read by splitLine
  std::shared_ptr<const void> image_;
  // mutable: a lookup may be the first use that parses the pending block.
  mutable PendingBlock pending_;
};
