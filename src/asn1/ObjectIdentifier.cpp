#include "asn1/ObjectIdentifier.h"

#include "asn1/ASN1Decoder.h"
#include "core/Trace.h"

bool ObjectIdentifier::parse(const ASN1Object& node, const OidNameIfc& names) {
  TRACE_SCOPE("ObjectIdentifier::parse");
  if (node.identifier.getTypeName() != ASN1_OBJECT_IDENTIFIER) {
    TRACE_ERROR("no OBJECT_IDENTIFIER_DESCR");
    return false;
  }
  std::string text;
  if (!ASN1DecoderInterface::derDecode(node.identifier, node.content, text)) {
    TRACE_ERROR("bad OBJECT_IDENTIFIER content");
    return false;
  }
  set(text, names.getName(text));
  return true;
}
