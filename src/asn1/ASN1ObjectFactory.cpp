#include "asn1/ASN1ObjectFactory.h"

#include "asn1/ASN1Decoder.h"
#include "core/Trace.h"

ASN1Object* ASN1ObjectFactory::preConditionCreate(bool hasParent, ASN1Object* parent, ASN1Object* standalone) {
  TRACE_SCOPE("ASN1ObjectFactory::preConditionCreate");
  TRACE("%p -> %p", static_cast<void*>(parent), static_cast<void*>(standalone));
  ASN1Object* node = nullptr;
  if (hasParent && parent != nullptr) {
    if (!parent->identifier.isConstructed()) {
      TRACE_ERROR("parent is not constructed! couldn't add new object!!!, id_oct.size()=%d", parent->identifier.size());
      TRACE("parent is not constructed! couldn't add new object!!!");
      TRACE_HEX(parent->identifier.data(), parent->identifier.size());
      return nullptr;
    }
    TRACE("get from parent");
    node = parent->createNewSubObject();
    if (node != nullptr) node->parent = parent;
  } else {
    TRACE("new object");
    node = standalone;
  }
  TRACE("%p -> %p ", static_cast<void*>(parent), static_cast<void*>(node));
  return node;
}

ASN1Object* ASN1ObjectFactory::create(ASN1Object* standalone, ASN1Object* parent, bool hasParent, uchar cls,
                                      uchar form, uchar tag) {
  TRACE_SCOPE("ASN1ObjectFactory::create");
  TRACE("pre... %p -> %p", static_cast<void*>(parent), static_cast<void*>(standalone));
  TRACE_LINE();
  ASN1Object* node = preConditionCreate(hasParent, parent, standalone);
  if (node != nullptr) {
    TRACE("type... %p -> %p", static_cast<void*>(parent), static_cast<void*>(node));
    encodeIdentifierOctet(&cls, &form, &tag, node->identifier);
  }
  TRACE("return %s", node != nullptr ? "true" : "false");
  if (node != nullptr) node->valid = true;
  return node;
}

void ASN1ObjectFactory::setLength(ASN1Object& node, uint32_t length) {
  TRACE_SCOPE("ASN1ObjectFactory::setLength");
  if (node.indefiniteLength) {
    encodeLengthIndefinite(length, node.length);
  } else {
    uchar alwaysLong = node.alwaysLongLength ? 1 : 0;
    encodeLengthLongForm(&length, &alwaysLong, node.length);
  }
  node.length.contentLength = static_cast<int32_t>(length);
}

ASN1Object* ASN1ObjectFactory::finish(bool hasParent, ASN1Object* parent, ASN1Object* node) {
  TRACE_SCOPE("ASN1ObjectFactory::finish");
  TRACE("%p -> %p", static_cast<void*>(parent), static_cast<void*>(node));
  node->length.clear();
  if (node->isConstructed()) {
    TRACE("length 0");
    setLength(*node, 0);
  } else {
    TRACE("length %i", static_cast<int>(node->content.size()));
    setLength(*node, static_cast<uint32_t>(node->content.size()));
  }
  if (hasParent && parent != nullptr) {
    TRACE("consolidate...");
    node->growAncestors(node->encodedSize());  // the node was empty before
  }
  node->valid = true;
  node->dump();
  TRACE("finish");
  return node;
}

namespace {

// The steps every creator shares; `fill` appends the content octets.
template <class Fill>
ASN1Object* build(ASN1ObjectFactory& factory, const char* /*name*/, ASN1Object* standalone, ASN1Object* parent,
                  uchar cls, uchar form, uchar tag, Fill fill) {
  ASN1Object* node = factory.create(standalone, parent, parent != nullptr, cls, form, tag);
  if (node == nullptr) return nullptr;
  fill(*node);
  return factory.finish(parent != nullptr, parent, node);
}

}  // namespace

#define FACTORY_CREATOR_BODY(NAME, CLS, FORM, TAG, FILL)                                     \
  TRACE_SCOPE(NAME);                                                                         \
  TRACE("create");                                                                           \
  TRACE_LINE();                                                                              \
  ASN1Object* node = build(*this, NAME, standalone, parent, CLS, FORM, TAG, FILL);           \
  if (node != nullptr) TRACE("finish %p -> %p", static_cast<void*>(parent), static_cast<void*>(node)); \
  TRACE("%p -> %p ", static_cast<void*>(parent), static_cast<void*>(node));                 \
  return node

// A value creator: the matching encoder appends the content octets only.
#define FACTORY_VALUE_CREATOR_BODY(NAME, TAG, ENCODE, VALUE)                                       \
  FACTORY_CREATOR_BODY(NAME, ASN1_CLASS_UNIVERSAL, ASN1_FORM_PRIMITIVE, TAG, [&](ASN1Object& n) { \
    ByteVec octets;                                                                               \
    functions_.ENCODE(&ASN1_CLASS_UNIVERSAL, &ASN1_FORM_PRIMITIVE, VALUE, octets, true);          \
    n.content.assign(octets.begin(), octets.end());                                               \
  })

ASN1Object* ASN1ObjectFactory::createSequence(ASN1Object* standalone, ASN1Object* parent) {
  FACTORY_CREATOR_BODY("ASN1ObjectFactory::createSequence", ASN1_CLASS_UNIVERSAL, ASN1_FORM_CONSTRUCTED,
                       ASN1_TAG_SEQUENCE, [](ASN1Object&) {});
}

ASN1Object* ASN1ObjectFactory::createSet(ASN1Object* standalone, ASN1Object* parent) {
  FACTORY_CREATOR_BODY("ASN1ObjectFactory::createSet", ASN1_CLASS_UNIVERSAL, ASN1_FORM_CONSTRUCTED, ASN1_TAG_SET,
                       [](ASN1Object&) {});
}

ASN1Object* ASN1ObjectFactory::createConstuctedExplicipTagged(ASN1Object* standalone, ASN1Object* parent,
                                                              const uchar* tag, const uchar* cls) {
  if (!identifierOctetFits(*cls, ASN1_FORM_CONSTRUCTED, *tag)) {
    TRACE_SCOPE("ASN1ObjectFactory::createConstuctedExplicipTagged");
    TRACE_ERROR("no identifier octet for tag %d", *tag);
    return nullptr;
  }
  FACTORY_CREATOR_BODY("ASN1ObjectFactory::createConstuctedExplicipTagged", *cls, ASN1_FORM_CONSTRUCTED, *tag,
                       [](ASN1Object&) {});
}

ASN1Object* ASN1ObjectFactory::createObjectIdentifier(ASN1Object* standalone, ASN1Object* parent,
                                                      const std::string& oid) {
  ByteVec probe;
  if (!encodeObjectIdentifierContent(oid, probe)) {
    TRACE_SCOPE("ASN1ObjectFactory::createObjectIdentifier");
    TRACE_ERROR("no object identifier: %s", oid.c_str());
    return nullptr;
  }
  FACTORY_VALUE_CREATOR_BODY("ASN1ObjectFactory::createObjectIdentifier", ASN1_TAG_OBJECT_IDENTIFIER,
                             encodeObjectIdentifier, oid);
}

ASN1Object* ASN1ObjectFactory::createBoolean(ASN1Object* standalone, ASN1Object* parent, const uchar* value) {
  // DER: one content octet, FF for TRUE, 00 for everything else.
  FACTORY_VALUE_CREATOR_BODY("ASN1ObjectFactory::createBoolean", ASN1_TAG_BOOLEAN, encodeBoolean, value);
}

ASN1Object* ASN1ObjectFactory::createUTCTime(ASN1Object* standalone, ASN1Object* parent, const std::string& time) {
  FACTORY_VALUE_CREATOR_BODY("ASN1ObjectFactory::createUTCTime", ASN1_TAG_UTCTIME, encodeUTCTime, time);
}

ASN1Object* ASN1ObjectFactory::createUTCTimeShort(ASN1Object* standalone, ASN1Object* parent, const std::string& time) {
  FACTORY_VALUE_CREATOR_BODY("ASN1ObjectFactory::createUTCTimeShort", ASN1_TAG_UTCTIME_SHORT, encodeUTCTimeShort, time);
}

ASN1Object* ASN1ObjectFactory::createIA5String(ASN1Object* standalone, ASN1Object* parent, const std::string& text) {
  FACTORY_VALUE_CREATOR_BODY("ASN1ObjectFactory::createIA5String", ASN1_TAG_IA5STRING, encodeIA5String, text);
}

ASN1Object* ASN1ObjectFactory::createPrintableString(ASN1Object* standalone, ASN1Object* parent,
                                                     const std::string& text) {
  FACTORY_VALUE_CREATOR_BODY("ASN1ObjectFactory::createPrintableString", ASN1_TAG_PRINTABLE_STRING,
                             encodePrintableString, text);
}

ASN1Object* ASN1ObjectFactory::createNull(ASN1Object* standalone, ASN1Object* parent) {
  FACTORY_CREATOR_BODY("ASN1ObjectFactory::createNull", ASN1_CLASS_UNIVERSAL, ASN1_FORM_PRIMITIVE, ASN1_TAG_NULL,
                       [](ASN1Object&) {});
}

ASN1Object* ASN1ObjectFactory::createInteger(ASN1Object* standalone, ASN1Object* parent, const uint32_t* value) {
  FACTORY_VALUE_CREATOR_BODY("ASN1ObjectFactory::createInteger", ASN1_TAG_INTEGER, encodeInteger, value);
}

ASN1Object* ASN1ObjectFactory::createOctetString(ASN1Object* standalone, ASN1Object* parent, const ByteVec& bytes) {
  // An OCTET STRING's content octets are the bytes themselves: they go into
  // the node without an encoded copy in between (a large content is not
  // held three times while the node is made).
  FACTORY_CREATOR_BODY("ASN1ObjectFactory::createOctetString", ASN1_CLASS_UNIVERSAL, ASN1_FORM_PRIMITIVE,
                       ASN1_TAG_OCTET_STRING, [&](ASN1Object& n) {
                         TRACE_SCOPE("encodeOctetString");
                         n.content.assign(bytes.begin(), bytes.end());
                       });
}

ASN1Object* ASN1ObjectFactory::createOctetString(ASN1Object* standalone, ASN1Object* parent, ByteVec&& bytes) {
  static const ByteVec none;
  ASN1Object* node = createOctetString(standalone, parent, none);
  if (node != nullptr) takeOctets(*node, std::move(bytes));
  return node;
}

void ASN1ObjectFactory::takeOctets(ASN1Object& node, ByteVec&& bytes) {
  TRACE_SCOPE("ASN1ObjectFactory::takeOctets");
  int64_t before = node.encodedSize();
  if (bytes.size() < ASN1Object::kShareOctets) {
    // Short runs are copied: not worth a shared block.
    node.content.assign(bytes.begin(), bytes.end());
  } else {
    // The reference of this call; the node holds its own.
    AdoptedOctets* source = new AdoptedOctets(std::move(bytes));
    struct Hold {
      AdoptedOctets* source;
      ~Hold() { source->release(); }
    } hold{source};
    node.content.refer(*source, source->bytes.data(), source->bytes.size());
  }
  bytes = ByteVec();
  node.writeLength(static_cast<int64_t>(node.content.size()));
  node.growAncestors(node.encodedSize() - before);
}

bool ASN1ObjectSplitter::extractStringAt(const ASN1Object& sequence, std::string* out, unsigned index) {
  TRACE_SCOPE("ASN1ObjectSplitter::extractStringAt");
  if (sequence.getTypeName() != ASN1_SEQUENCE_OF) return TRACE_ERROR("No sequence"), false;
  unsigned count = static_cast<unsigned>(sequence.children.count());
  // 64-bit, so the largest index is out of range too.
  if (uint64_t{count} < uint64_t{index} + 1) {
    TRACE_ERROR("out-of-range, index=%d, size=%d", static_cast<int>(index), static_cast<int>(count));
    return false;
  }
  const ASN1Object& element = *sequence.children[static_cast<int>(index)];
  if (element.getTypeName() != ASN1_PRINTABLE_STRING) {
    TRACE_ERROR("No string at %d", static_cast<int>(index));
    return false;
  }
  if (out == nullptr || !ASN1DecoderInterface::derDecode(element, *out)) {
    TRACE_ERROR("Can't decode string");
    return false;
  }
  return true;
}
