#include "messages/Vxb2StrMap.h"

#include "core/Trace.h"

namespace {
constexpr const char* kKeys[] = {VXB_MSG_KEYS(QV_MSG_KEYNAME)};
static_assert(sizeof kKeys / sizeof kKeys[0] == kVxbMsgCount);
static_assert(keysAreDistinct(kKeys));
}  // namespace

Vxb2StrMap::Vxb2StrMap() : EnumStringMap("vxbMsg", "Vxb2StrMap : ", kKeys, kVxbMsgCount, true) {}

Vxb2StrMap& Vxb2StrMap::instance() {
  static Vxb2StrMap family;
  return family;
}

void Vxb2StrMap::moveText(const Str2StrStrMap& block, std::ostream& report) {
  TRACE_SCOPE("initVxbMsgMap");
  Str2StrMap work = beginLoad(block, report);
  TRACE("Size %d", static_cast<int>(block.size()));
  TRACE("Size %d", static_cast<int>(work.size()));
  moveAllKeys(work, report);
  work.writeRest(report);
  TRACE("Size %d", static_cast<int>(work.size()));
}

std::u16string getVxbMsgText(int32_t id) { return Vxb2StrMap::instance().getText(id); }
