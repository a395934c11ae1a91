// The catalog loader on hostile resources: the first byte chooses whether
// the rest is the stored resource itself or a catalog image that is
// compressed first, so that the block reader and the text parser see
// well-formed zlib streams too.
#include <cryptopp/zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include <cstring>

#include "core/Str2StrStrMap.h"
#include "messages/CertMsgMap.h"
#include "messages/MsgTextData.h"
#include "messages/OidNameMap.h"
#include "messages/Vxb2StrMap.h"
#include "platform/Resources.h"

namespace {

bool sameMaps(const Str2StrStrMap& a, const Str2StrStrMap& b) {
  if (a.size() != b.size()) return false;
  for (auto i = a.labels().begin(), j = b.labels().begin(); i != a.labels().end(); ++i, ++j)
    if (i->first != j->first || i->second.entries() != j->second.entries()) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string resource;
  if (data[0] & 1) {
    CryptoPP::ZlibCompressor compressor(new CryptoPP::StringSink(resource), 1);
    compressor.Put(data + 1, size - 1);
    compressor.MessageEnd();
  } else {
    resource.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  }
  constexpr int32_t kFuzzId = 4242;
  platform::addResource("LANGUAGE", kFuzzId, reinterpret_cast<const uint8_t*>(resource.data()), resource.size());
  initMsgMaps(kFuzzId);
  platform::addResource("LANGUAGE", kFuzzId, nullptr, 0);
  // The first lookups read what loaded (or what stays of the load before).
  getCertMsgText(1);
  getVxbMsgText(1);
  OidNameMap::instance().getName("2 5 4 6");

  // The bytes as UTF-16 text: the scan without trace lines reads the same
  // entries as the traced line loop.
  std::u16string text((size - 1) / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), data + 1, 2 * text.size());
  Str2StrStrMap traced;
  parseText(traced, text.data(), text.size());
  Str2StrStrMap scanned;
  scanned.parse(text);
  if (parserTraceIsOff() && !sameMaps(traced, scanned)) __builtin_trap();
  return 0;
}
