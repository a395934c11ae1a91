// The directory-service reply parsers on hostile replies: the status reply
// with its originator, MIC and text, its MIC check, and the certificate reply.
#include <cstddef>
#include <cstdint>

#include "certstore/StoreConnection.h"
#include "core/Trace.h"
#include "net/TCVelmoraIfc.h"

namespace {
class NoAnchors : public TrustAnchorIfc {
 public:
  bool leadsToTrustAnchor(const X509Certificate&) override { return false; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool connected = (connectCertStore(), true);
  (void)connected;
  TRACE_SCOPE("CaDirReplyFuzz");
  TCVelmoraIfc ifc("127.0.0.1", 80, 1, 2, 3);
  ifc.setReply(ByteVec(data, data + size), 1);
  TCStatusResponse status;
  if (ifc.getCertStatusResponse(status)) {
    NoAnchors anchors;
    ifc.verifyCertStatusResponse(status, anchors);
  }
  ByteVec certificate;
  ifc.getCertificateResponse(certificate);
  return 0;
}
