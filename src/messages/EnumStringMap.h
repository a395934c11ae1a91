#pragma once
// A message family: the catalog keys of one block bound to the numbers of an
// enumeration (a key's id is its position in the list, from 1), and the
// texts of the loaded catalog by id.
//
// Each family header declares its key list once as an X-macro; the enum and
// the key-name table are both made from it, so they cannot drift apart.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Str2StrStrMap.h"
#include "messages/PendingBlock.h"

#define QV_MSG_ENUMERATOR(key) key,
#define QV_MSG_KEYNAME(key) #key,

// True when no two of the keys are the same (checked at compile time for
// the families' lists).
template <size_t N>
constexpr bool keysAreDistinct(const char* const (&keys)[N]) {
  std::array<std::string_view, N> sorted{};
  for (size_t i = 0; i < N; ++i) sorted[i] = keys[i];
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 1; i < N; ++i)
    if (sorted[i] == sorted[i - 1]) return false;
  return true;
}

class EnumStringMap {
 public:
  // keys[0..count-1] are the keys of ids 1..count; label is the catalog
  // label of the family's lines, header its line in the load report.
  // distinctKeys: no key is listed twice (the first use then finds a key's
  // id by the catalog's order first).
  EnumStringMap(const char* label, const char* header, const char* const* keys, int32_t count,
                bool distinctKeys = false);
  virtual ~EnumStringMap() = default;
  EnumStringMap(const EnumStringMap&) = delete;
  EnumStringMap& operator=(const EnumStringMap&) = delete;

  // The family's load: every key gets its text from the parsed block, or
  // its own name where the block has none (reported as missing); block lines
  // of the family's label that no key takes are reported as left over.
  virtual void moveText(const Str2StrStrMap& block, std::ostream& report);
  // The key step: takes the key's text out of work and stores it under id.
  bool moveText(Str2StrMap& work, int32_t id, const char* key, std::ostream& report);

  // The loader's hand-over: the family's block text of a catalog, parsed
  // (as by moveText) on the family's first lookup. While nothing is traced
  // that first lookup does not parse the whole block into maps: one pass
  // over the block notes where each key's text stands (the same text as
  // moveText stores), and each lookup takes its text from there.
  void setPendingBlock(CatalogBlock block);
  void setPendingBlock(std::u16string text) { setPendingBlock(CatalogBlock::holding(std::move(text))); }
  // Parses a block still pending now, with its load report into report.
  void loadPending(std::ostream& report);

  // A copy of the id's text; empty for an id the family lacks or before a load.
  std::u16string getText(int32_t id) const;

  int32_t keyCount() const noexcept { return count_; }
  // The key of an id, or null.
  const char* keyName(int32_t id) const noexcept;
  const char* label() const noexcept { return label_; }
  // Number of ids holding a text (0 before the load, keyCount() after it).
  size_t size() const;

 protected:
  // The steps of moveText, for families that trace between them: the report
  // header, the working copy of the family's lines, the emptied map ...
  Str2StrMap beginLoad(const Str2StrStrMap& block, std::ostream& report);
  // ... and every key of the list in order.
  void moveAllKeys(Str2StrMap& work, std::ostream& report);

 private:
  class IndexSink;

  void ensureLoaded() const;
  // The first use's pass over a pending block (nothing traced, no report).
  void indexBlock(const CatalogBlock& block);
  // The id of a key (code units, narrowed), or 0 for a key the list lacks.
  int32_t idOfKey(std::u16string_view key);
  // The indexed texts made texts_ (before the key step changes one).
  void materialize();

  const char* label_;
  const char* header_;
  const char* const* keys_;
  int32_t count_;
  bool distinctKeys_;
  std::vector<std::u16string> texts_;  // index = id; empty until the load
  // After a first use that indexed its block: where each id's text stands.
  bool indexed_ = false;
  std::vector<CatalogTextRef> refs_;     // index = id
  std::vector<std::u16string> owned_;    // texts of lines read by splitLine
  std::shared_ptr<const void> image_;    // keeps the block's text alive
  int32_t nextId_ = 1;                   // the id after the key found last
  std::vector<size_t> keyLengths_;       // of keys_, made by the first indexBlock
  const Str2StrStrMap* movableBlock_ = nullptr;  // a block that loadPending owns
  PendingBlock pending_;
};

// A loaded catalog text as UTF-8; english before any catalog is loaded.
std::string catalogTextOr(const std::u16string& loaded, const char* english);

// The same with its one "%ls" placeholder filled with value (UTF-8).
std::string catalogTextOr(const std::u16string& loaded, const char* english, const std::string& value);

// The same with its "%ls" placeholders filled in order by values (UTF-8); a
// value that holds "%ls" itself stays as it is.
std::string catalogTextFilled(const std::u16string& loaded, const char* english,
                              std::initializer_list<std::string> values);
