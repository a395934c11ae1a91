// The ASN.1 text dump and the certificate viewer on hostile input: any
// tree the parser gives, or leaves half read, dumps to bounded text; a
// certificate that parses fills the viewer model and the field list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "asn1/ASN1Object.h"
#include "core/Trace.h"
#include "x509/CertASN1.h"
#include "gui/dialogs/CertDlg.h"
#include "gui/dialogs/CertificateGUIInterfaceWex.h"
#include "messages/MsgTextData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRACE_SCOPE("Asn1DumpFuzz");
  static const bool loaded = [] {
    initMsgMaps(kCatalogEnglish);
    return true;
  }();
  (void)loaded;
  ByteVec bytes(data, data + size);
  ASN1Object node;
  node.parse(bytes);
  WideStream out;
  if (!CertASN1::traverse(out, node, {})) std::abort();
  // Each input octet gives at most a line of bounded width.
  if (out.str().size() > 64 + size * (CertASN1::kMaxDepth + 8) * 8) std::abort();

  X509Certificate cert;
  if (cert.init(bytes, false) && cert.valid) {
    CertificateGUIInterfaceWex model;
    if (!model.init(cert)) std::abort();
    std::vector<CertDlgLine> lines;
    std::u16string label;
    if (!CertDlg::readCertData(cert, lines, label) || lines.size() < 9) std::abort();
  }
  return 0;
}
