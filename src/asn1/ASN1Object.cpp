#include "asn1/ASN1Object.h"

#include <cstring>

#include "asn1/ASN1DEREncoder.h"
#include "asn1/ASN1Decoder.h"
#include "core/Exceptions.h"
#include "core/Trace.h"

const char* const ASN1_EOC = "EOC";
const char* const ASN1_BOOLEAN = "BOOLEAN";
const char* const ASN1_INTEGER = "INTEGER";
const char* const ASN1_BIT_STRING = "BIT_STRING";
const char* const ASN1_OCTET_STRING = "OCTET_STRING";
const char* const ASN1_NULL = "NULL";
const char* const ASN1_OBJECT_IDENTIFIER = "OBJECT_IDENTIFIER";
const char* const ASN1_ENUMERATED = "ENUMERATED";
const char* const ASN1_SEQUENCE_OF = "SEQUENCE_OF";
const char* const ASN1_SET_OF = "SET_OF";
const char* const ASN1_PRINTABLE_STRING = "PRINTABLE_STRING";
const char* const ASN1_T61STRING = "T61STRING";
const char* const ASN1_IA5STRING = "IA5STRING";
const char* const ASN1_UTCTIME = "UTCTIME";
const char* const ASN1_UTCTIME_SHORT = "UTCTIME_SHORT";
const char* const ASN1_UNICODE_STRING = "UNICODE_STRING";
const char* const ASN1_UTF8STRING = "UTF8STRING";
const char* const ASN1_TRUE = "TRUE";
const char* const ASN1_FALSE = "FALSE";

namespace {

struct TypeNameEntry {
  const char* tagHex;
  const char* const* name;
};

const TypeNameEntry kTypeNames[] = {
    {"01", &ASN1_BOOLEAN},         {"02", &ASN1_INTEGER},          {"03", &ASN1_BIT_STRING},
    {"04", &ASN1_OCTET_STRING},    {"05", &ASN1_NULL},             {"06", &ASN1_OBJECT_IDENTIFIER},
    {"0A", &ASN1_ENUMERATED},      {"10", &ASN1_SEQUENCE_OF},      {"11", &ASN1_SET_OF},
    {"13", &ASN1_PRINTABLE_STRING}, {"14", &ASN1_T61STRING},       {"16", &ASN1_IA5STRING},
    {"18", &ASN1_UTCTIME},         {"17", &ASN1_UTCTIME_SHORT},    {"1E", &ASN1_UNICODE_STRING},
    {"0C", &ASN1_UTF8STRING},
};

void appendHexOctet(unsigned value, std::string& out) {
  out.push_back(hexDigit(value >> 4));
  out.push_back(hexDigit(value));
}

}  // namespace

// ---- IdentifierOctets -------------------------------------------------------

int IdentifierOctets::getTagNumber() const noexcept {
  if (empty()) return 0;
  if (size() == 1) return front() & 0x1F;
  unsigned result = 0;
  for (int i = 1; i < size(); ++i) result = result * 128 + ((*this)[i] & 0x7F);
  return static_cast<int>(result);
}

std::string IdentifierOctets::getTagNumberHex() const {
  std::string text;
  if (empty()) return text;
  if (size() == 1) {
    appendHexOctet(front() & 0x1F, text);
    return text;
  }
  for (int i = 1; i < size(); ++i) appendHexOctet((*this)[i] & 0x7F, text);
  return text;
}

std::string IdentifierOctets::getTypeName() const {
  if (size() == 1 && front() == 0x00) return ASN1_EOC;
  if (empty()) return std::string();
  std::string hex = getTagNumberHex();
  for (const TypeNameEntry& entry : kTypeNames)
    if (hex == entry.tagHex) return *entry.name;
  return std::string();
}

// ---- ASN1ObjectArray --------------------------------------------------------

void ASN1ObjectArray::adopt(std::vector<ASN1Object*>& items, size_t from) {
  if (from >= items.size()) return;
  size_t added = items.size() - from;
  size_t total = static_cast<size_t>(count_) + added;
  reserveSlots(static_cast<int32_t>(total));
  for (size_t i = 0; i < added; ++i) items_[static_cast<size_t>(count_) + i] = items[from + i];
  count_ = static_cast<int32_t>(total);
  items.resize(from);
}

// ---- construction, copy, destruction ---------------------------------------

ASN1Object::ASN1Object(bool alwaysLong, bool indefinite) : alwaysLongLength(alwaysLong), indefiniteLength(indefinite) {}

ASN1Object::ASN1Object(const ASN1Object& other) : ASN1ObjectBase() {
  copyFieldsFrom(other);
  copyChildrenFrom(other);
}

ASN1Object& ASN1Object::operator=(const ASN1Object& other) {
  if (this == &other) return *this;
  // One node inside the other (unwrapping, node = *node[0], or the reverse):
  // copy the source first, since the old children go away below.
  bool nested = false;
  for (const ASN1Object* up = other.parent; up != nullptr && !nested; up = up->parent) nested = up == this;
  for (const ASN1Object* up = parent; up != nullptr && !nested; up = up->parent) nested = up == &other;
  if (nested) {
    ASN1Object copy(other);
    return *this = copy;
  }
  copyFieldsFrom(other);
  if (children.count() == other.children.count()) {
    for (int32_t i = 0; i < children.count(); ++i) {
      *children[i] = *other.children[i];
      children[i]->parent = this;
    }
  } else {
    children.clear();
    copyChildrenFrom(other);
  }
  return *this;
}

ASN1Object::~ASN1Object() { reset(); }

void ASN1Object::copyFieldsFrom(const ASN1Object& other) {
  content = other.content;
  identifier = other.identifier;
  length = other.length;
  valid = other.valid;
  alwaysLongLength = other.alwaysLongLength;
  indefiniteLength = other.indefiniteLength;
}

void ASN1Object::copyChildrenFrom(const ASN1Object& other) {
  std::vector<ASN1Object*> copies;
  copies.reserve(static_cast<size_t>(other.children.count()));
  try {
    for (int32_t i = 0; i < other.children.count(); ++i) {
      ASN1Object* copy = new ASN1Object(*other.children[i]);
      copy->parent = this;
      copies.push_back(copy);
    }
  } catch (...) {
    children.adopt(copies);
    throw;
  }
  children.adopt(copies);
}

void ASN1Object::reset() {
  valid = false;
  content.clear();
  children.clear();
  identifier.clear();
  length.clear();
  parent = nullptr;
}

// ---- type queries -----------------------------------------------------------

bool ASN1Object::isInteger() const { return getTypeName() == ASN1_INTEGER; }
bool ASN1Object::isBitString() const { return getTypeName() == ASN1_BIT_STRING; }
bool ASN1Object::isOctetString() const { return getTypeName() == ASN1_OCTET_STRING; }
bool ASN1Object::isObjectIdentifier() const { return getTypeName() == ASN1_OBJECT_IDENTIFIER; }
bool ASN1Object::isSequence() const { return getTypeName() == ASN1_SEQUENCE_OF; }
bool ASN1Object::isSet() const { return getTypeName() == ASN1_SET_OF; }
bool ASN1Object::isPrintableString() const { return getTypeName() == ASN1_PRINTABLE_STRING; }
bool ASN1Object::isUTF8String() const { return getTypeName() == ASN1_UTF8STRING; }

std::string ASN1Object::getValueText(bool withTypeName) const {
  std::string value;
  ASN1DecoderInterface::derDecode(*this, value);
  if (!withTypeName) return value;
  return getTypeName() + " " + value;
}

// ---- children ---------------------------------------------------------------

ASN1Object* ASN1Object::operator[](int index) {
  if (static_cast<unsigned>(index) >= static_cast<unsigned>(children.count()))
    throw IndexException(index, children.count(), "ASN1Object int []");
  return children[index];
}

ASN1Object* ASN1Object::operator[](unsigned index) {
  if (index >= static_cast<unsigned>(children.count()))
    throw IndexException(static_cast<int>(index), children.count(), "ASN1Object unsigned []");
  return children[static_cast<int>(index)];
}

ASN1Object* ASN1Object::createNewSubObject() {
  TRACE_SCOPE("ASN1Object::createNewSubObject");
  if (!isConstructed()) {
    TRACE("type ist nicht constructed");
    return nullptr;
  }
  ASN1Object* child = new ASN1Object();
  child->parent = this;
  children.add(child);
  return child;
}

bool ASN1Object::addObject(const ASN1Object& child) {
  TRACE_SCOPE("ASN1Object::addObject");
  if (!isConstructed()) {
    TRACE_ERROR("type ist nicht konstruiert");
    return false;
  }
  ASN1Object* copy = new ASN1Object(child);
  copy->parent = this;
  children.add(copy);
  consolidate(copy->calculateObjectCodeLength());
  return true;
}

// ---- encoding ---------------------------------------------------------------

bool ASN1Object::getData(ByteVec& out) const {
  TRACE_SCOPE("ASN1Object::getData");
  // Measured first, then written in place: one allocation for the whole tree.
  size_t start = out.size();
  out.resize(start + measure());
  uchar* end = encodeInto(out.data() + start);
  out.resize(static_cast<size_t>(end - out.data()));
  return true;
}

uchar* ASN1Object::encodeInto(uchar* p) const {
  p = std::copy(identifier.begin(), identifier.end(), p);
  p = std::copy(length.begin(), length.end(), p);
  if (isConstructed()) {
    for (int32_t i = 0; i < children.count(); ++i) p = children[i]->encodeInto(p);
  } else if (!content.empty()) {
    std::memcpy(p, content.data(), content.size());
    p += content.size();
  }
  if (length.isIndefinite()) {
    *p++ = 0;
    *p++ = 0;
  }
  return p;
}

size_t ASN1Object::measure() const noexcept {
  size_t total = static_cast<size_t>(identifier.size() + length.size());
  if (length.isIndefinite()) total += 2;
  if (!isConstructed()) return total + content.size();
  for (int32_t i = 0; i < children.count(); ++i) total += children[i]->measure();
  return total;
}

int ASN1Object::calculateSubObjectsCodeLength() const {
  TRACE_SCOPE("ASN1Object::calculateSubObjectsCodeLength");
  int64_t total = 0;
  if (isConstructed()) {
    for (int32_t i = 0; i < children.count(); ++i) {
      int childLength = children[i]->calculateObjectCodeLength();
      TRACE("subtypes[%i].calculateObjectCodeLength=%i", i, childLength);
      total += childLength;
    }
    TRACE("SubOcts: %i", static_cast<int>(total));
  } else {
    total = static_cast<int64_t>(content.size());
    TRACE("ContentOcts: %i", static_cast<int>(total));
  }
  return static_cast<int>(total);
}

int ASN1Object::calculateObjectCodeLength() const {
  TRACE_SCOPE("ASN1Object::calculateObjectCodeLength");
  int64_t total = identifier.size() + length.size() + static_cast<int64_t>(calculateSubObjectsCodeLength());
  TRACE("IDOcts: %i / LengthOcts: %i", identifier.size(), length.size());
  if (length.isIndefinite()) total += 2;
  return static_cast<int>(total);
}

bool ASN1Object::consolidate(int changedLength) {
  TRACE_SCOPE("ASN1Object::consolidate");
  // Iterative walk to the root: each level recomputes its length octets.
  for (ASN1Object* node = this; node != nullptr; node = node->parent) {
    TRACE("%p -> this:%p", static_cast<void*>(node->parent), static_cast<void*>(node));
    TRACE("ThisLength:%i / Length: %i", node->length.contentLength, changedLength);
    int newLength = node->calculateSubObjectsCodeLength();
    TRACE("new length: %i", newLength);
    node->length.clear();
    if (node->indefiniteLength) {
      TRACE("encode indefinite...");
      encodeLengthIndefinite(static_cast<uint32_t>(newLength), node->length);
    } else {
      TRACE("encode %s...", node->alwaysLongLength ? "length always long" : "length");
      uint32_t value = static_cast<uint32_t>(newLength);
      uchar alwaysLong = node->alwaysLongLength ? 1 : 0;
      encodeLengthLongForm(&value, &alwaysLong, node->length);
    }
    node->length.contentLength = newLength;
    node->dump();
  }
  return true;
}
