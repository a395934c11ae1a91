#include "messages/OCSP2StrMap.h"

namespace {
constexpr const char* kKeys[] = {OCSP_MSG_KEYS(QV_MSG_KEYNAME)};
static_assert(sizeof kKeys / sizeof kKeys[0] == kOcspMsgCount);
static_assert(keysAreDistinct(kKeys));
}  // namespace

OCSP2StrMap::OCSP2StrMap() : EnumStringMap("ocspMsg", "OCSP2StrMap : ", kKeys, kOcspMsgCount, true) {}

OCSP2StrMap& OCSP2StrMap::instance() {
  static OCSP2StrMap family;
  return family;
}

std::u16string getOcspMsgText(int32_t id) { return OCSP2StrMap::instance().getText(id); }
