#include "messages/OidNameMap.h"

#include "core/UniString.h"

OidNameMap& OidNameMap::instance() {
  static OidNameMap map;
  return map;
}

void OidNameMap::load(const Str2StrStrMap& block) {
  Str2StrMap entries = block.get("oid");
  OidNameMap& map = instance();
  map.names_.clear();
  for (const auto& entry : entries.entries()) map.names_.insert(entry);
  setOidNames(&map);
}

std::u16string OidNameMap::getName(const std::string& oidText) const {
  auto it = names_.find(oidText);
  if (it != names_.end()) return it->second;
  return UString(oidText);
}
