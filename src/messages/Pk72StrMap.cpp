#include "messages/Pk72StrMap.h"

#include "core/Trace.h"

namespace {
constexpr const char* kKeys[] = {PK7_MSG_KEYS(QV_MSG_KEYNAME)};
static_assert(sizeof kKeys / sizeof kKeys[0] == kPk7MsgCount);
static_assert(keysAreDistinct(kKeys));
}  // namespace

Pk72StrMap::Pk72StrMap() : EnumStringMap("pk7Msg", "Pk72StrMap : ", kKeys, kPk7MsgCount, true) {}

Pk72StrMap& Pk72StrMap::instance() {
  static Pk72StrMap family;
  return family;
}

void Pk72StrMap::moveText(const Str2StrStrMap& block, std::ostream& report) {
  TRACE_SCOPE("initPk7MsgMap");
  Str2StrMap work = beginLoad(block, report);
  TRACE("Size %d", static_cast<int>(block.size()));
  TRACE("Size %d", static_cast<int>(work.size()));
  moveAllKeys(work, report);
  work.writeRest(report);
  TRACE("Size %d", static_cast<int>(work.size()));
}

std::u16string getPk7MsgText(int32_t id) { return Pk72StrMap::instance().getText(id); }
