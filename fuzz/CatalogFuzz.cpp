// The catalog loader on hostile resources: the first byte chooses whether
// the rest is the stored resource itself or a catalog image that is
// compressed first, so that the block reader and the text parser see
// well-formed zlib streams too.
#include <cryptopp/zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "messages/MsgTextData.h"
#include "platform/Resources.h"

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
  return 0;
}
