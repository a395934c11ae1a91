// CRL intake on hostile input: parsing, the signature check against a
// fixed issuer, the store's intake and look-ups of serial numbers.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "certstore/X509CRLManager.h"
#include "certstore/X509Manager.h"
#include "core/Base64.h"

namespace {

#include "CrlIntakeFuzzIssuer.inc"

X509Certificate certFrom(const char* base64) {
  ByteVec bytes(base64, base64 + std::strlen(base64));
  Base64::decodeBASE64(bytes);
  X509Certificate cert;
  cert.init(bytes, false);
  return cert;
}

struct Issuer {
  Issuer() : root(certFrom(kRootBase64)), ca(certFrom(kInterBase64)) {
    RefPtr<CertEntry> entry;
    X509Manager::getInstance()->getOrCreateEntry(entry, root, false, false);
    X509Manager::getInstance()->addCertToCache(ca);
  }
  X509Certificate root;
  X509Certificate ca;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Issuer issuer;
  X509Crl crl;
  if (!crl.load(ByteVec(data, data + size))) return 0;
  (void)crl.getFileName();
  (void)crl.checkTimes("20200601000000Z");
  (void)X509CRLManager::verifyCrlSignature(crl, issuer.ca);
  // Serials of the entries themselves and of the issuer certificates.
  CrlEntry found;
  for (size_t i = 0; i < crl.entryCount() && i < 16; ++i) {
    if (!crl.getRevokedEntry(crl.entryAt(i).serialNumber.node(), found)) __builtin_trap();
    (void)found.getReason();
  }
  (void)crl.getRevokedEntry(*issuer.ca.getSerialNumberObject(), found);
  X509CRLManager* store = X509CRLManager::getInstance();
  if (store->addCrl(crl, "fuzz", "input.crl")) {
    bool fromIssuer = false;
    (void)store->getCrlForCert(issuer.ca, "", fromIssuer);
    (void)store->revocationStatus(issuer.ca, "20200601000000Z");
    store->clearForTests();
  }
  return 0;
}
