// The DER parser on hostile input: parse, list, compare, copy, assign and
// re-encode. A tree that parsed must encode back to exactly the octets it
// was read from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "asn1/ASN1AVList.h"
#include "asn1/ASN1DEREncoder.h"
#include "asn1/ASN1Object.h"
#include "asn1/ObjectIdentifier.h"
#include "asn1/Time.h"
#include "core/Trace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRACE_SCOPE("DerParserFuzz");
  ByteVec bytes(data, data + size);
  ASN1Object node;
  // The same octets read in place: the same tree, the same result.
  ASN1Object adopted;
  bool adoptedOk = adopted.parse(ByteVec(bytes));
  if (!node.parse(bytes)) {
    // What was read before the failure must still be safe to use.
    ByteVec partial, partialAdopted;
    node.getData(partial);
    adopted.getData(partialAdopted);
    if (adoptedOk || partial != partialAdopted) std::abort();
    return 0;
  }
  if (!adoptedOk || !adopted.compareBytes(node) || !adopted.comparePrimitivValues(node)) std::abort();
  {
    // Every primitive content moved out, in place where it can be.
    std::vector<ASN1Object*> parts, pending{&adopted};
    ByteVec joined, moved;
    while (!pending.empty()) {
      ASN1Object* at = pending.back();
      pending.pop_back();
      if (!at->isConstructed()) {
        parts.push_back(at);
        joined.insert(joined.end(), at->content.begin(), at->content.end());
      }
      for (int32_t i = at->children.count(); i-- > 0;) pending.push_back(at->children[i]);
    }
    adopted.takeContents(parts, moved);
    if (moved != joined) std::abort();
    for (const ASN1Object* part : parts)
      if (!part->content.empty()) std::abort();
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
  // A grown tree keeps lengths that match its octets.
  if (copy.isConstructed() && copy.addObject(again)) {
    ByteVec grown;
    copy.getData(grown);
    ASN1Object reread;
    if (!reread.parse(grown) || copy.calculateObjectCodeLength() != static_cast<int>(grown.size())) std::abort();
  }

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

  // One OID text per encoding: the text encodes back to the same octets.
  ObjectIdentifier oid;
  if (oid.parse(node) && node.identifier.front() == 0x06 && oid.getOidText().find("0x") == std::string::npos) {
    ByteVec octets;
    if (!encodeObjectIdentifierContent(oid.getOidText(), octets) || !(node.content == octets)) std::abort();
  }
  if (!node.isConstructed() && node.content.size() < 64) {
    std::string text(node.content.begin(), node.content.end());
    Time t(text);
    (void)t.utcSeconds();
    std::string shown = Time::asn1Time2guiTime(text);
    if (shown.empty() == t.isValid()) std::abort();
    if (t.isValid()) {
      // The time text reads back as the same instant, the offset minutes too.
      Time back(t.timeText);
      if (!back.isValid() || back.secDifference(t) != 0) std::abort();
      std::string shortForm = Time::time2ShortGMT(text);
      if (!shortForm.empty() && shortForm != text && Time(shortForm).secDifference(t) != 0) std::abort();
    }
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
