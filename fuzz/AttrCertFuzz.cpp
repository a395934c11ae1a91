// The attribute-certificate reader on hostile input, its text output, the
// holder comparison data and copies that share the attributes.
#include <cstddef>
#include <cstdint>

#include "core/Trace.h"
#include "messages/MsgTextData.h"
#include "x509/X509AttributeCertificate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool loaded = (initMsgMaps(3005), true);
  (void)loaded;
  TRACE_SCOPE("AttrCertFuzz");
  ASN1Object element;
  element.parse(ByteVec(data, data + size));
  X509AttributeCertificate ac;
  ac.parse(element);
  std::vector<std::u16string> lines;
  for (int i = 0; i < ac.info.attributes.count(); ++i) {
    RefPtr<Attribute>& attribute = ac.info.attributes.at(i);
    if (attribute) attribute->toText(lines);
  }
  ac.info.holderNames.toText(lines);
  ac.info.issuer.toText(lines);
  ByteVec reference;
  ac.getHolderCompareData(reference);
  X509AttributeCertificate copy(ac);
  X509AttributeCertificate assigned;
  assigned = copy;
  ac.reset();
  return 0;
}
