// The DER parser on hostile input: parse, list, compare, copy, assign and
// re-encode. A tree that parsed must encode back to exactly the octets it
// was read from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "asn1/ASN1AVList.h"
#include "asn1/ASN1Object.h"
#include "asn1/ObjectIdentifier.h"
#include "asn1/Time.h"
#include "core/Trace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRACE_SCOPE("DerParserFuzz");
  ByteVec bytes(data, data + size);
  ASN1Object node;
  if (!node.parse(bytes)) {
    // What was read before the failure must still be safe to use.
    ByteVec partial;
    node.getData(partial);
    return 0;
  }
  ByteVec out;
  node.getData(out);
  if (out.size() > bytes.size() || !std::equal(out.begin(), out.end(), bytes.begin())) std::abort();
  if (node.calculateObjectCodeLength() != static_cast<int>(out.size())) std::abort();

  std::ostringstream listing;
  node.printStructure(listing, {});
  node.printValues(listing, {});
  std::vector<std::string> values;
  node.listPrimitivValues(values);

  ASN1Object copy(node);
  if (!copy.compareBytes(out) || !copy.comparePrimitivValues(node)) std::abort();
  // Recomputed lengths are DER again and parse back to the same values.
  copy.consolidate(0);
  for (int32_t i = 0; i < copy.children.count(); ++i) copy.children[i]->consolidate(0);
  ByteVec recoded;
  copy.getData(recoded);
  ASN1Object again;
  if (!again.parse(recoded)) std::abort();

  // Assignment, also from a node of the target's own subtree (unwrapping).
  ASN1Object assigned;
  assigned = node;
  if (!assigned.compareBytes(out)) std::abort();
  if (assigned.children.count() > 0) {
    ByteVec first;
    assigned.children[0]->getData(first);
    assigned = *assigned.children[0];
    if (!assigned.compareBytes(first)) std::abort();
  }

  ObjectIdentifier oid;
  oid.parse(node);
  if (!node.isConstructed() && node.content.size() < 64) {
    std::string text(node.content.begin(), node.content.end());
    Time t(text);
    (void)t.utcSeconds();
    (void)Time::asn1Time2guiTime(text);
    (void)Time::time2ShortGMT(text);
  }
  if (node.isSet()) {
    ASN1AVList avl;
    RefPtr<AVPairList> list;
    if (avl.asn12avlist(node, &list)) {
      ASN1Object written;
      avl.avlist2asn1(&list, &written);
    }
  }
  return 0;
}
