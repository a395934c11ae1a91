#include "messages/OidNameMap.h"

#include "core/UniString.h"

namespace {

uint64_t hashKey(std::string_view key) {
  uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (char c : key) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h;
}

bool unitsAre(std::u16string_view units, const char* text) {
  for (char16_t unit : units) {
    if (*text == 0 || static_cast<unsigned char>(unit & 0xFF) != static_cast<unsigned char>(*text)) return false;
    ++text;
  }
  return *text == 0;
}

}  // namespace

// Collects the "oid" lines of a block in order: narrowed key and text.
class OidNameMap::IndexSink : public EntrySink {
 public:
  explicit IndexSink(OidNameMap& map) : map_(map) {}
  void entry(const ScannedEntry& entry) override {
    if (!unitsAre(entry.label, "oid")) return;
    Name name{static_cast<uint32_t>(map_.keyChars_.size()), static_cast<uint32_t>(entry.key.size()), {}};
    size_t at = map_.keyChars_.size();
    map_.keyChars_.resize(at + entry.key.size());
    char* key = map_.keyChars_.data() + at;
    for (size_t i = 0; i < entry.key.size(); ++i) key[i] = static_cast<char>(entry.key[i] & 0xFF);
    if (entry.transient) {
      name.text.kind = CatalogTextRef::kOwned;
      name.text.length = static_cast<uint32_t>(map_.owned_.size());
      map_.owned_.emplace_back(entry.text);
    } else {
      name.text.kind = entry.escaped ? CatalogTextRef::kEscaped : CatalogTextRef::kPlain;
      name.text.data = entry.text.data();
      name.text.length = static_cast<uint32_t>(entry.text.size());
    }
    map_.entries_.push_back(name);
  }

 private:
  OidNameMap& map_;
};

OidNameMap& OidNameMap::instance() {
  static OidNameMap map;
  return map;
}

void OidNameMap::clearIndex() {
  indexed_ = false;
  keyChars_.clear();
  entries_.clear();
  slots_.clear();
  distinct_ = 0;
  owned_.clear();
  image_.reset();
}

void OidNameMap::load(const Str2StrStrMap& block) {
  OidNameMap& map = instance();
  map.pending_.drop();
  map.clearIndex();
  map.names_ = block.get("oid");
  setOidNames(&map);
}

void OidNameMap::setPendingBlock(CatalogBlock block) {
  OidNameMap& map = instance();
  map.pending_.set(std::move(block));
  setOidNames(&map);
}

void OidNameMap::indexBlock(const CatalogBlock& block) {
  clearIndex();
  names_ = Str2StrMap();
  keyChars_.reserve(block.text.size() / 4);
  IndexSink sink(*this);
  scanEntries(block.text.data(), block.text.size(), sink);
  // Twice as many slots as lines at least; a later line of a key takes the
  // slot of the earlier one, as the map's later entry replaces its text.
  size_t slots = 16;
  while (slots < 2 * entries_.size()) slots *= 2;
  slots_.assign(slots, 0);
  const size_t mask = slots - 1;
  for (uint32_t i = 0; i < entries_.size(); ++i) {
    std::string_view key(keyChars_.data() + entries_[i].keyOffset, entries_[i].keyLength);
    for (size_t s = hashKey(key) & mask;; s = (s + 1) & mask) {
      uint32_t& slot = slots_[s];
      if (slot == 0) {
        slot = i + 1;
        ++distinct_;
        break;
      }
      const Name& there = entries_[slot - 1];
      if (std::string_view(keyChars_.data() + there.keyOffset, there.keyLength) == key) {
        slot = i + 1;
        break;
      }
    }
  }
  image_ = block.owner;
  indexed_ = true;
}

const OidNameMap::Name* OidNameMap::findName(std::string_view key) const {
  if (slots_.empty()) return nullptr;
  const size_t mask = slots_.size() - 1;
  for (size_t s = hashKey(key) & mask;; s = (s + 1) & mask) {
    uint32_t slot = slots_[s];
    if (slot == 0) return nullptr;
    const Name& name = entries_[slot - 1];
    if (std::string_view(keyChars_.data() + name.keyOffset, name.keyLength) == key) return &name;
  }
}

void OidNameMap::ensureLoaded() const {
  if (!pending_.pending()) return;
  auto* self = const_cast<OidNameMap*>(this);  // the process-wide map, never const
  if (parserTraceIsOff()) {
    pending_.parseOnce([self](const CatalogBlock& block) { self->indexBlock(block); });
    return;
  }
  // As load, the block's "oid" lines moved out of the parsed block.
  pending_.parseOnce([self](const CatalogBlock& text) {
    Str2StrStrMap block;
    block.parse(text.text.data(), text.text.size());
    self->clearIndex();
    self->names_ = block.extract("oid");
  });
}

size_t OidNameMap::size() const {
  ensureLoaded();
  return indexed_ ? distinct_ : names_.size();
}

std::u16string OidNameMap::getName(const std::string& oidText) const {
  ensureLoaded();
  if (indexed_) {
    const Name* name = findName(oidText);
    return name != nullptr ? catalogTextOf(name->text, owned_) : UString(oidText);
  }
  auto it = names_.entries().find(oidText);
  if (it != names_.entries().end()) return it->second;
  return UString(oidText);
}
