#include "messages/DlgMsgMap.h"

namespace {
constexpr const char* kKeys[] = {DLG_MSG_KEYS(QV_MSG_KEYNAME)};
static_assert(sizeof kKeys / sizeof kKeys[0] == kDlgMsgCount);
static_assert(keysAreDistinct(kKeys));
}  // namespace

DlgMsgMap::DlgMsgMap() : EnumStringMap("dlgMsg", "DlgMsgMap : ", kKeys, kDlgMsgCount, true) {}

DlgMsgMap& DlgMsgMap::instance() {
  static DlgMsgMap family;
  return family;
}

std::u16string getDlgMsgText(int32_t id) { return DlgMsgMap::instance().getText(id); }
