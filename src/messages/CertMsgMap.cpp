#include "messages/CertMsgMap.h"

namespace {
constexpr const char* kKeys[] = {CERT_MSG_KEYS(QV_MSG_KEYNAME)};
static_assert(sizeof kKeys / sizeof kKeys[0] == kCertMsgCount);
static_assert(keysAreDistinct(kKeys));
}  // namespace

CertMsgMap::CertMsgMap() : EnumStringMap("msg", "CertMsgMap : ", kKeys, kCertMsgCount, true) {}

CertMsgMap& CertMsgMap::instance() {
  static CertMsgMap family;
  return family;
}

std::u16string getCertMsgText(int32_t id) { return CertMsgMap::instance().getText(id); }
