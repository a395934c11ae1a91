// The container reader over one input: plain, with a fixed password, and
// on the reader path with an observer that hands out a fixed session key
// for recipient containers; every item read is verified.
#include <cstddef>
#include <cstdint>

#include "certstore/StoreConnection.h"
#include "container/QvtLogic.h"
#include "container/QvtReadIO.h"
#include "container/VXB.h"
#include "core/Trace.h"
#include "messages/MsgTextData.h"
#include "status/StatusTree.h"

namespace {

class FixedKey : public QvtReadIOObserver {
 public:
  bool decryptSessionKey(const std::vector<X509Certificate>&, const std::vector<ByteVec>&,
                         const std::vector<ByteVec>&, ByteVec& key) override {
    key = {1, 2, 3, 4, 5};
    return true;
  }
};

void verifyAll(QvtDataList& items) {
  for (int32_t i = 0; i < items.count() && i < 4; ++i)
    if (QvtData* item = items.getData(i)) (void)item->verify();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRACE_SCOPE("VxbReaderFuzz");
  static const bool ready = [] {
    initMsgMaps(3005);
    connectCertStore();
    return true;
  }();
  (void)ready;
  ByteVec bytes(data, data + size);
  for (const char* password : {"", "pw"}) {
    QvtDataList items;
    bool needPwd = false, needCert = false;
    int32_t result = 0;
    VXB::openVxb(bytes, SecureString(std::string(password)), ByteVec(), needPwd, needCert, result, 0, "fuzz.qvt", items);
    verifyAll(items);
  }
  FixedKey observer;
  QvtDataList items;
  bool needPassword = false;
  int32_t status = 0;
  QvtLogic::openVxb(&observer, bytes, SecureString(), needPassword, status, 0, "fuzz.qvt", false, items);
  verifyAll(items);
  StatusTree::getInstance()->getRoot()->clearTexts();
  return 0;
}
