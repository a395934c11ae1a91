#include "asn1/ASN1Object.h"

#include <cstddef>
#include <cstring>
#include <stdexcept>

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

// ---- ShortOctets, ContentOctets ----------------------------------------------

void ShortOctets::throwTooLong() { throw std::length_error("more than seven identifier or length octets"); }

void ContentOctets::reserve(size_t n) {
  if (n <= capacity()) return;
  if (n > UINT32_MAX) throw std::length_error("content octets too long");
  size_t count = size();
  uchar* fresh = static_cast<uchar*>(::operator new(n + sizeof(size_t)));
  std::memcpy(fresh, &n, sizeof n);
  if (count != 0) std::memcpy(fresh + sizeof(size_t), data(), count);
  release();
  std::memcpy(raw_, &fresh, sizeof fresh);
  raw_[kTag] = kHeapTag;
  setSize(count);
}

void ContentOctets::resize(size_t n, uchar value) {
  size_t count = size();
  if (n > count) {
    reserve(n);
    std::memset(data() + count, value, n - count);
  }
  setSize(n);
}

uchar* ContentOctets::erase(const uchar* first, const uchar* last) noexcept {
  size_t from = static_cast<size_t>(first - begin());
  size_t to = static_cast<size_t>(last - begin());
  size_t count = size();
  std::memmove(data() + from, data() + to, count - to);
  setSize(count - (to - from));
  return begin() + from;
}

void ContentOctets::release() noexcept {
  if (onHeap()) ::operator delete(block());
  raw_[kTag] = 0;
}

// ---- ASN1ObjectArray --------------------------------------------------------

ASN1ObjectArray::ASN1ObjectArray(const ASN1ObjectArray& other) { *this = other; }

ASN1ObjectArray& ASN1ObjectArray::operator=(const ASN1ObjectArray& other) {
  if (this == &other) return *this;
  destroyAll();
  reserve(other.count());
  for (int32_t i = 0; i < other.count(); ++i) add(std::make_unique<ASN1Object>(*other[i]));
  return *this;
}

ASN1ObjectArray::~ASN1ObjectArray() {
  destroyAll();
  if (block_ != nullptr) {
    delete block_->spare;
    ::operator delete(block_);
  }
}

void ASN1ObjectArray::reserve(int32_t n) {
  if (block_ != nullptr && n <= block_->capacity) return;
  size_t slots = n < 1 ? 1 : static_cast<size_t>(n);
  Block* fresh = static_cast<Block*>(::operator new(offsetof(Block, items) + slots * sizeof(ASN1Object*)));
  fresh->count = count();
  fresh->capacity = static_cast<int32_t>(slots);
  fresh->spare = block_ != nullptr ? block_->spare : nullptr;
  if (block_ != nullptr) {
    std::copy(block_->items, block_->items + block_->count, fresh->items);
    ::operator delete(block_);
  }
  block_ = fresh;
}

ASN1Object& ASN1ObjectArray::at(int index) {
  if (static_cast<unsigned>(index) < static_cast<unsigned>(count()) && block_->items[index] != nullptr)
    return *block_->items[index];
  if (block_ == nullptr) reserve(0);
  if (block_->spare == nullptr) block_->spare = new ASN1Object();
  return *block_->spare;
}

int32_t ASN1ObjectArray::add(ASN1Object* element) {
  if (element == nullptr) return 0;
  insertAt(count(), element);
  return count();
}

int32_t ASN1ObjectArray::add(std::unique_ptr<ASN1Object> element) {
  if (!element) return 0;
  insertAt(count(), element.get());
  element.release();
  return count();
}

bool ASN1ObjectArray::insertAt(int index, ASN1Object* element) {
  int32_t n = count();
  if (index < 0 || index > n) return false;
  if (block_ == nullptr || n == block_->capacity) {
    if (n == INT32_MAX) throw std::length_error("too many children");
    reserve(n < 4 ? 4 : (n > INT32_MAX / 2 ? INT32_MAX : n * 2));
  }
  ASN1Object** items = block_->items;
  for (int32_t i = n; i > index; --i) items[i] = items[i - 1];
  items[index] = element;
  block_->count = n + 1;
  return true;
}

bool ASN1ObjectArray::removeAt(int index) {
  int32_t n = count();
  if (index < 0 || index >= n) return false;
  delete block_->items[index];
  for (int32_t i = index; i + 1 < n; ++i) block_->items[i] = block_->items[i + 1];
  block_->count = n - 1;
  return true;
}

void ASN1ObjectArray::destroyAll() noexcept {
  if (block_ == nullptr) return;
  // The count goes first: a child's destructor never sees a half-empty array.
  int32_t n = block_->count;
  block_->count = 0;
  for (int32_t i = 0; i < n; ++i) delete block_->items[i];
}

void ASN1ObjectArray::adopt(std::vector<ASN1Object*>& items, size_t from) {
  if (from >= items.size()) return;
  size_t added = items.size() - from;
  size_t total = static_cast<size_t>(count()) + added;
  if (total > INT32_MAX) throw std::length_error("too many children");
  reserve(static_cast<int32_t>(total));
  std::copy(items.begin() + static_cast<std::ptrdiff_t>(from), items.end(), block_->items + block_->count);
  block_->count = static_cast<int32_t>(total);
  items.resize(from);
}

void ASN1ObjectArray::swapItems(ASN1ObjectArray& other) noexcept {
  std::swap(block_, other.block_);
  // The spare elements stay with their arrays.
  if (block_ != nullptr && other.block_ != nullptr) std::swap(block_->spare, other.block_->spare);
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
      children[i]->counted_ = other.children[i]->counted_;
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
      copy->counted_ = other.children[i]->counted_;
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
  child->counted_ = 0;  // an empty node has no octets
  children.add(child);
  return child;
}

bool ASN1Object::addObject(const ASN1Object& child) {
  TRACE_SCOPE("ASN1Object::addObject");
  if (!isConstructed()) {
    TRACE_ERROR("type ist nicht konstruiert");
    return false;
  }
  auto copy = std::make_unique<ASN1Object>(child);
  copy->parent = this;
  // The copy is measured once; this node and its ancestors change by its size.
  int64_t size = static_cast<int64_t>(copy->measure());
  copy->counted_ = static_cast<int32_t>(size);
  ASN1Object* added = copy.get();
  children.add(std::move(copy));
  if (length.contentLength < 0 || length.empty())
    recountChildren();
  else
    writeLength(int64_t{length.contentLength} + size);
  TRACE("added %p, %i octets", static_cast<void*>(added), static_cast<int>(size));
  updateAncestors();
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

int64_t ASN1Object::encodedSize() const noexcept {
  if (!isConstructed() || length.contentLength < 0) return static_cast<int64_t>(measure());
  int64_t total = int64_t{identifier.size()} + length.size() + length.contentLength;
  return length.isIndefinite() ? total + 2 : total;
}

void ASN1Object::writeLength(int64_t newLength) {
  length.clear();
  uint32_t value = static_cast<uint32_t>(newLength);
  if (indefiniteLength) {
    encodeLengthIndefinite(value, length);
  } else {
    uchar alwaysLong = alwaysLongLength ? 1 : 0;
    encodeLengthLongForm(&value, &alwaysLong, length);
  }
  length.contentLength = static_cast<int32_t>(newLength);
}

void ASN1Object::recountChildren() {
  int64_t total = 0;
  if (isConstructed()) {
    for (int32_t i = 0; i < children.count(); ++i) {
      int64_t size = children[i]->encodedSize();
      children[i]->counted_ = static_cast<int32_t>(size);
      total += size;
    }
  } else {
    total = static_cast<int64_t>(content.size());
  }
  writeLength(total);
}

void ASN1Object::updateAncestors() {
  TRACE_SCOPE("ASN1Object::consolidate");
  for (ASN1Object* node = this; node->parent != nullptr; node = node->parent) {
    ASN1Object* up = node->parent;
    int64_t size = node->encodedSize();
    if (size == node->counted_) break;  // nothing changes further up
    TRACE("%p -> this:%p", static_cast<void*>(up->parent), static_cast<void*>(up));
    TRACE("ThisLength:%i / Length: %i", up->length.contentLength, static_cast<int>(size - node->counted_));
    if (up->length.contentLength < 0 || up->length.empty()) {
      up->recountChildren();
    } else {
      up->writeLength(int64_t{up->length.contentLength} + size - node->counted_);
      node->counted_ = static_cast<int32_t>(size);
    }
    TRACE("new length: %i", up->length.contentLength);
    up->dump();
  }
}

bool ASN1Object::consolidate(int changedLength) {
  TRACE_SCOPE("ASN1Object::consolidate");
  // This node from its present content or children (measured through the
  // whole subtree); the ancestors each by the change of their child.
  TRACE("%p -> this:%p", static_cast<void*>(parent), static_cast<void*>(this));
  TRACE("ThisLength:%i / Length: %i", length.contentLength, changedLength);
  int64_t total = 0;
  if (isConstructed()) {
    for (int32_t i = 0; i < children.count(); ++i) {
      int64_t size = static_cast<int64_t>(children[i]->measure());
      children[i]->counted_ = static_cast<int32_t>(size);
      total += size;
    }
  } else {
    total = static_cast<int64_t>(content.size());
  }
  TRACE("new length: %i", static_cast<int>(total));
  TRACE("encode %s...", indefiniteLength ? "indefinite" : (alwaysLongLength ? "length always long" : "length"));
  writeLength(total);
  dump();
  updateAncestors();
  return true;
}
