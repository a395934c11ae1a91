#pragma once
// Builds ASN1Object trees node by node, keeping the length octets of every
// ancestor up to date after each child. Every creator takes the node to
// fill when there is no parent (may be null) and the parent (null for a
// root); it returns the new node or null.
#include <cstdint>
#include <string>

#include "asn1/ASN1DEREncoder.h"
#include "asn1/ASN1Object.h"

class ASN1ObjectFactory {
 public:
  ASN1Object* createSequence(ASN1Object* standalone, ASN1Object* parent);
  ASN1Object* createSet(ASN1Object* standalone, ASN1Object* parent);
  ASN1Object* createConstuctedExplicipTagged(ASN1Object* standalone, ASN1Object* parent, const uchar* tag,
                                             const uchar* cls);
  ASN1Object* createObjectIdentifier(ASN1Object* standalone, ASN1Object* parent, const std::string& oid);
  ASN1Object* createBoolean(ASN1Object* standalone, ASN1Object* parent, const uchar* value);
  ASN1Object* createUTCTime(ASN1Object* standalone, ASN1Object* parent, const std::string& time);
  ASN1Object* createUTCTimeShort(ASN1Object* standalone, ASN1Object* parent, const std::string& time);
  ASN1Object* createIA5String(ASN1Object* standalone, ASN1Object* parent, const std::string& text);
  ASN1Object* createPrintableString(ASN1Object* standalone, ASN1Object* parent, const std::string& text);
  ASN1Object* createNull(ASN1Object* standalone, ASN1Object* parent);
  ASN1Object* createInteger(ASN1Object* standalone, ASN1Object* parent, const uint32_t* value);
  ASN1Object* createOctetString(ASN1Object* standalone, ASN1Object* parent, const ByteVec& bytes);
  // The node takes the bytes over instead of a copy (bytes is left empty).
  ASN1Object* createOctetString(ASN1Object* standalone, ASN1Object* parent, ByteVec&& bytes);
  // The bytes taken over as the content of a primitive node made by this
  // factory; its ancestors' lengths follow (bytes is left empty).
  void takeOctets(ASN1Object& node, ByteVec&& bytes);

  // Shared steps of the creators.
  ASN1Object* create(ASN1Object* standalone, ASN1Object* parent, bool hasParent, uchar cls, uchar form, uchar tag);
  ASN1Object* preConditionCreate(bool hasParent, ASN1Object* parent, ASN1Object* standalone);
  ASN1Object* finish(bool hasParent, ASN1Object* parent, ASN1Object* node);
  void setLength(ASN1Object& node, uint32_t length);

 private:
  DEREncodingFunctions functions_;
};

class ASN1ObjectSplitter {
 public:
  // The text of the PrintableString element `index` of a SEQUENCE.
  static bool extractStringAt(const ASN1Object& sequence, std::string* out, unsigned index);
};
