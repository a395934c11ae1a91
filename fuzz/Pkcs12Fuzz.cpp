// The PKCS #12 reader with a fixed password, and its bag readers on the
// same bytes (mutated files rarely pass the MAC).
#include <cstddef>
#include <cstdint>

#include "cms/X509SoftwareCertificate.h"
#include "core/Trace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRACE_SCOPE("Pkcs12Fuzz");
  static const SecureString password(std::string("fuzz"));
  ByteVec bytes(data, data + size);
  X509SoftwareCertificate token;
  ByteVec certificate, key;
  (void)token.open(bytes, password, certificate, key);
  X509SoftwareCertificate bags;
  (void)bags.getCertFromBag(bytes, certificate);
  key.clear();
  (void)bags.getKeyFromBag(bytes, key);
  return 0;
}
