// The product's MIME container as the content of PKCS#7 data: boundary,
// fill, file name and Base64 body found in outside bytes; the verification
// digest of the item read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Pk7FuzzItem.h"
#include "asn1/ASN1ObjectFactory.h"
#include "cms/PK7Creator.h"
#include "core/Trace.h"
#include "status/StatusTree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRACE_SCOPE("SmimeReaderFuzz");
  // The input follows the header prefix, so most runs take the MIME path.
  static const std::string prefix = "Content-Type: multipart/mixed;\r\n\tboundary=\"";
  ByteVec content(prefix.begin(), prefix.end());
  if (size > 0 && data[0] == 'X') content.clear();
  content.insert(content.end(), data, data + size);
  ASN1ObjectFactory factory;
  ASN1Object root;
  ASN1Object* info = factory.createSequence(&root, nullptr);
  factory.createObjectIdentifier(nullptr, info, OI_DATA);
  uchar tag = 0, cls = 0x80;
  ASN1Object* wrapper = factory.createConstuctedExplicipTagged(nullptr, info, &tag, &cls);
  factory.createOctetString(nullptr, wrapper, content);
  FuzzItem item;
  PK7Parser parser;
  if (parser.parseByIfc(&root, &item, "fuzz.p7m", nullptr, nullptr, nullptr)) {
    PK7Creator creator;
    PK7SignerEntry entry;
    entry.BoundaryID = parser.boundaryKind();
    entry.fillBoundary = parser.boundaryFill();
    ByteVec digest;
    (void)creator.generateHash(item, entry, digest, false, OI_SHA1);
  }
  // The status tree keeps every printed line until a job clears it.
  StatusTree::getInstance()->getRoot()->clearTexts();
  return 0;
}
