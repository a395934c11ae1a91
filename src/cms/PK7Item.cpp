#include "cms/PK7Item.h"

#include <atomic>

namespace {
std::atomic<PK7CertStoreIfc*> gStore{nullptr};

ByteVec derOf(const ASN1Object& node) {
  ByteVec out;
  node.getData(out);
  return out;
}
}  // namespace

void PK7DocumentItem::resetForParse() {
  dataBytes.clear();
  isPk7 = false;
  foreignBoundary = false;
  wasEncrypted = false;
  dataName.clear();
  signedItemFilename.clear();
  preSignDataFile.clear();
  dataType = kDataTypeOther;
  crlfInsertPos = -1;
  certItems.clear();
}

PK7CertStoreIfc* pk7CertStore() noexcept { return gStore.load(); }
void setPk7CertStore(PK7CertStoreIfc* store) noexcept { gStore.store(store); }

int findByIssuerAndSerial(const std::vector<X509Certificate>& list, const ASN1Object& issuerAndSerial) {
  if (issuerAndSerial.children.count() < 2) return -1;
  ByteVec issuer = derOf(*issuerAndSerial.children[0]);
  ByteVec serial = derOf(*issuerAndSerial.children[1]);
  for (size_t i = 0; i < list.size(); ++i) {
    const X509Certificate& c = list[i];
    if (c.certificateTree.empty()) continue;
    try {
      if (derOf(c.getTBSChild(c.issuerIndex)) == issuer && derOf(c.getTBSChild(c.serialNumberIndex)) == serial)
        return static_cast<int>(i);
    } catch (const std::exception&) {
    }
  }
  return -1;
}
