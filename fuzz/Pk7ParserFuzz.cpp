// The PKCS#7 reader over signed, enveloped and signed-and-enveloped data,
// with handlers that supply a key and detached content, and the signature
// check of every signer read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "Pk7FuzzItem.h"
#include "core/Trace.h"
#include "status/StatusTree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRACE_SCOPE("Pk7ParserFuzz");
  ByteVec bytes(data, data + size);
  ASN1Object root;
  if (!root.parse(bytes)) return 0;
  FuzzItem item;
  FuzzKeys keys;
  FuzzSource source;
  PK7Parser parser;
  bool ok = parser.parseByIfc(&root, &item, "fuzz.p7m", &keys, &source, &keys);
  if (ok) {
    for (int i = 0; i < item.getCertItemCount() && i < 4; ++i) (void)parser.verifySignerInfo(i);
  }
  // The tree read in place and handed over gives the same item.
  ASN1Object adopted;
  if (!adopted.parse(std::move(bytes))) std::abort();
  FuzzItem moved;
  PK7Parser again;
  bool movedOk = again.parseByIfc(std::move(adopted), &moved, "fuzz.p7m", &keys, &source, &keys);
  if (movedOk != ok || moved.dataBytes != item.dataBytes || moved.getCertItemCount() != item.getCertItemCount())
    std::abort();
  // The status tree keeps every printed line until a job clears it.
  StatusTree::getInstance()->getRoot()->clearTexts();
  return 0;
}
