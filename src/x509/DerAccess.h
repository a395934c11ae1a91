#pragma once
// Child access and value texts on parsed DER nodes, shared by the readers
// of certificates, extensions and attributes.
#include <string>

#include "asn1/ASN1Decoder.h"
#include "asn1/ASN1Object.h"
#include "core/Exceptions.h"

inline int childCount(const ASN1Object& node) noexcept { return node.children.count(); }

// The child at index; IndexException when there is none.
inline const ASN1Object& childOf(const ASN1Object& node, int index) {
  if (index < 0 || index >= node.children.count() || node.children[index] == nullptr)
    throw IndexException(index, node.children.count(), "ASN1Object unsigned []");
  return *node.children[index];
}

// The child at index, or null.
inline const ASN1Object* childOrNull(const ASN1Object& node, int index) noexcept {
  if (index < 0 || index >= node.children.count()) return nullptr;
  return node.children[index];
}

// The first identifier octet (0 for an empty node).
inline unsigned firstOctet(const ASN1Object& node) noexcept {
  return node.identifier.empty() ? 0u : node.identifier.front();
}

// DER strictness: the element carries exactly this identifier octet (a
// SEQUENCE is 30, never 70 or another class with tag number 16).
inline bool hasIdentifier(const ASN1Object& node, unsigned octet) noexcept {
  return node.identifier.size() == 1 && node.identifier.front() == octet;
}

// A signature or key BIT STRING: tag 03, primitive, unused-bits octet 0.
inline bool isOctetAlignedBitString(const ASN1Object& node) noexcept {
  return hasIdentifier(node, 0x03) && !node.content.empty() && node.content.front() == 0;
}

// The tag number as the low five bits of the first identifier octet.
inline int tagNumberOf(const ASN1Object& node) noexcept { return static_cast<int>(firstOctet(node) & 0x1F); }

// The value decoders' text of the node.
inline std::string decodedText(const ASN1Object& node) {
  std::string text;
  ASN1DecoderInterface::derDecode(node, text);
  return text;
}

// Parses the content octets of an OCTET STRING node into tree.
inline bool parseContentOctets(const ASN1Object& octets, ASN1Object& tree) { return tree.parse(octets.content); }

// The content octets; for a constructed node the encodings of its children.
inline ByteVec contentOctetsOf(const ASN1Object& node) {
  if (node.children.count() == 0) return node.content;
  ByteVec out;
  for (int i = 0; i < node.children.count(); ++i)
    if (node.children[i] != nullptr) node.children[i]->getData(out);
  return out;
}
