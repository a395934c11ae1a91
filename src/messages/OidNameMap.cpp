#include "messages/OidNameMap.h"

#include "core/UniString.h"

OidNameMap& OidNameMap::instance() {
  static OidNameMap map;
  return map;
}

void OidNameMap::load(const Str2StrStrMap& block) {
  OidNameMap& map = instance();
  map.pending_.drop();
  map.names_ = block.get("oid");
  setOidNames(&map);
}

void OidNameMap::setPendingBlock(std::u16string text) {
  OidNameMap& map = instance();
  map.pending_.set(std::move(text));
  setOidNames(&map);
}

void OidNameMap::ensureLoaded() const {
  pending_.parseOnce([](const std::u16string& text) {
    Str2StrStrMap block;
    block.parse(text);
    load(block);
  });
}

size_t OidNameMap::size() const {
  ensureLoaded();
  return names_.size();
}

std::u16string OidNameMap::getName(const std::string& oidText) const {
  ensureLoaded();
  auto it = names_.entries().find(oidText);
  if (it != names_.entries().end()) return it->second;
  return UString(oidText);
}
