// PKCS #5 and PKCS #1 unpadding, and the signature block check (exponent
// 1 makes the block the input itself).
#include <cstddef>
#include <cstdint>

#include "cms/RSADigest.h"
#include "cms/sCryptoKey.h"
#include "core/Trace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRACE_SCOPE("PkcsUnpadFuzz");
  if (size < 2) return 0;
  int32_t mode = data[0] % 5;
  int32_t blockSize = data[1];
  ByteVec bytes(data + 2, data + size);
  ByteBuffer buffer(bytes);
  (void)removePadding(mode, blockSize, buffer);
  ByteVec out;
  (void)pkcs5Unpad(bytes, out);
  (void)unpadBlocks(bytes, out, static_cast<size_t>(blockSize));
  if (bytes.size() >= 64 && bytes.size() <= 512) {
    RSADigest digest;
    digest.computeSigModExp({bytes, ByteVec(bytes.size(), 0xFF), {1}, (data[0] & 0x80) != 0});
    (void)digest.matches(ByteVec(32, 0), kHashSHA256);
  }
  return 0;
}
