// The PKCS#7 reader over signed, enveloped and signed-and-enveloped data,
// with handlers that supply a key and detached content, and the signature
// check of every signer read.
#include <cstddef>
#include <cstdint>

#include "Pk7FuzzItem.h"
#include "core/Trace.h"
#include "status/StatusTree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRACE_SCOPE("Pk7ParserFuzz");
  ASN1Object root;
  if (!root.parse(ByteVec(data, data + size))) return 0;
  FuzzItem item;
  FuzzKeys keys;
  FuzzSource source;
  PK7Parser parser;
  if (parser.parseByIfc(&root, &item, "fuzz.p7m", &keys, &source, &keys)) {
    for (int i = 0; i < item.getCertItemCount() && i < 4; ++i) (void)parser.verifySignerInfo(i);
  }
  // The status tree keeps every printed line until a job clears it.
  StatusTree::getInstance()->getRoot()->clearTexts();
  return 0;
}
