#include "messages/TspMsgMap.h"

namespace {
constexpr const char* kKeys[] = {TSP_MSG_KEYS(QV_MSG_KEYNAME)};
static_assert(sizeof kKeys / sizeof kKeys[0] == kTspMsgCount);
static_assert(keysAreDistinct(kKeys));
}  // namespace

TspMsgMap::TspMsgMap() : EnumStringMap("tspMsg", "TspMsgMap : ", kKeys, kTspMsgCount, true) {}

TspMsgMap& TspMsgMap::instance() {
  static TspMsgMap family;
  return family;
}

std::u16string getTspMsgText(int32_t id) { return TspMsgMap::instance().getText(id); }
