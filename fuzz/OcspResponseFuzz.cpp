// The OCSP response decoder on hostile input, its texts and the judgement
// against the enclosed certificates.
#include <cstddef>
#include <cstdint>

#include "certstore/StoreConnection.h"
#include "core/Trace.h"
#include "messages/MsgTextData.h"
#include "net/OCSPResponse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool loaded = (initMsgMaps(3005), connectCertStore(), true);
  (void)loaded;
  TRACE_SCOPE("OcspResponseFuzz");
  OCSPResponse response;
  response.fill(ByteVec(data, data + size));
  response.getResponseText(1);
  response.getResponseText(2);
  response.tbs.response.getCertIDSerialnumber();
  if (!response.certificates.empty()) {
    X509Certificate first = response.certificates.front();
    X509Certificate issuer = response.certificates.back();
    response.judge(first, issuer, {}, 1798000000);
  }
  return 0;
}
