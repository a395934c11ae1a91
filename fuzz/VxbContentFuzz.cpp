// Container content decoding over one DER element taken as the tagged [0]
// element of a container: the version-1 syntax checks and the decoding of
// the data and signature bags, behind two items already in the list.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "container/VXB.h"
#include "core/Trace.h"
#include "status/StatusTree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRACE_SCOPE("VxbContentFuzz");
  ASN1Object wrapped;
  if (!wrapped.parse(ByteVec(data, data + size))) return 0;
  try {
    if (wrapped.children.count() > 0) (void)VXB::checkQVTDataSyntax_V1(*wrapped[0]);
  } catch (const std::exception&) {
  }
  QvtDataList items;
  items.appendNewItem();
  items.appendNewItem();
  try {
    (void)VXB::decodeVXB(wrapped, items, false, 2);
  } catch (const std::exception&) {
    // A missing body element is the caller's exception to catch.
  }
  StatusTree::getInstance()->getRoot()->clearTexts();
  return 0;
}
