#pragma once
// The DER node: identifier, length octets and content exactly as read or
// built, and the owned children of a constructed value.
#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/ByteBuffer.h"
#include "core/PtrArray.h"
#include "core/RefCounted.h"

// Type names, looked up by the tag number alone.
extern const char* const ASN1_EOC;
extern const char* const ASN1_BOOLEAN;
extern const char* const ASN1_INTEGER;
extern const char* const ASN1_BIT_STRING;
extern const char* const ASN1_OCTET_STRING;
extern const char* const ASN1_NULL;
extern const char* const ASN1_OBJECT_IDENTIFIER;
extern const char* const ASN1_ENUMERATED;
extern const char* const ASN1_SEQUENCE_OF;
extern const char* const ASN1_SET_OF;
extern const char* const ASN1_PRINTABLE_STRING;
extern const char* const ASN1_T61STRING;
extern const char* const ASN1_IA5STRING;
extern const char* const ASN1_UTCTIME;        // GeneralizedTime, tag 24
extern const char* const ASN1_UTCTIME_SHORT;  // UTCTime, tag 23
extern const char* const ASN1_UNICODE_STRING;
extern const char* const ASN1_UTF8STRING;
extern const char* const ASN1_TRUE;
extern const char* const ASN1_FALSE;

// A few octets kept inside the node, so that the millions of nodes of a
// large CRL need no heap block for their identifier and length octets;
// longer runs move to the heap. Reads like a byte vector.
class ShortOctets {
 public:
  ShortOctets() = default;
  ShortOctets(const ShortOctets& other) { assign(other.begin(), other.end()); }
  ShortOctets& operator=(const ShortOctets& other) {
    if (this != &other) assign(other.begin(), other.end());
    return *this;
  }
  ~ShortOctets() { delete[] heap_; }

  int size() const noexcept { return static_cast<int>(size_); }
  bool empty() const noexcept { return size_ == 0; }
  const uchar* data() const noexcept { return heap_ != nullptr ? heap_ : inline_; }
  const uchar* begin() const noexcept { return data(); }
  const uchar* end() const noexcept { return data() + size_; }
  uchar front() const noexcept { return data()[0]; }
  uchar operator[](size_t i) const noexcept { return data()[i]; }
  void clear() noexcept { size_ = 0; }
  void push_back(uchar octet) {
    if (size_ == capacity()) grow();
    mutableData()[size_++] = octet;
  }
  template <class It>
  void assign(It first, It last) {
    clear();
    for (; first != last; ++first) push_back(static_cast<uchar>(*first));
  }
  ByteVec toVector() const { return ByteVec(begin(), end()); }
  operator ByteVec() const { return toVector(); }
  bool operator==(const ShortOctets& other) const {
    return size_ == other.size_ && std::equal(begin(), end(), other.begin());
  }

 private:
  static constexpr uint32_t kInline = 8;
  uint32_t capacity() const noexcept { return heap_ != nullptr ? heapCapacity_ : kInline; }
  uchar* mutableData() noexcept { return heap_ != nullptr ? heap_ : inline_; }
  void grow() {
    uint32_t fresh = capacity() * 2;
    uchar* block = new uchar[fresh];
    std::copy(begin(), end(), block);
    delete[] heap_;
    heap_ = block;
    heapCapacity_ = fresh;
  }
  uchar* heap_ = nullptr;
  uint32_t size_ = 0;
  uint32_t heapCapacity_ = 0;
  uchar inline_[kInline] = {};
};

class IdentifierOctets : public ShortOctets {
 public:
  bool isConstructed() const noexcept { return !empty() && (front() & 0x20) != 0; }
  int getTagNumber() const noexcept;
  std::string getTagNumberHex() const;
  std::string getTypeName() const;
};

class LengthOctets : public ShortOctets {
 public:
  void clear() noexcept {
    ShortOctets::clear();
    contentLength = 0;
  }
  int32_t contentLength = 0;  // -1 for the indefinite form
  // True for the single octet 80: end-of-contents octets follow the content.
  bool isIndefinite() const noexcept { return size() == 1 && front() == 0x80; }
};

class ASN1Object;

// The children of a node; the parser hands over a whole level at once, so
// reading a long SEQUENCE does not copy the pointer array per element.
class ASN1ObjectArray : public PtrArray<ASN1Object> {
 public:
  // Appends items[from...] and takes ownership of them; removes them from
  // `items`.
  void adopt(std::vector<ASN1Object*>& items, size_t from = 0);
};

class ASN1ObjectBase : public RefCounted {
 public:
  ~ASN1ObjectBase() override = default;
};

class ASN1Object : public ASN1ObjectBase {
 public:
  explicit ASN1Object(bool alwaysLongLength = false, bool indefiniteLength = false);
  ASN1Object(const ASN1Object& other);
  ASN1Object& operator=(const ASN1Object& other);
  ~ASN1Object() override;

  void reset();

  // ---- type queries ----
  std::string getTypeName() const { return identifier.getTypeName(); }
  bool isConstructed() const noexcept { return identifier.isConstructed(); }
  bool isInteger() const;
  bool isBitString() const;
  bool isOctetString() const;
  bool isObjectIdentifier() const;
  bool isSequence() const;
  bool isSet() const;
  bool isPrintableString() const;
  bool isUTF8String() const;
  // The value from the value decoders; with the type name and a blank first.
  std::string getValueText(bool withTypeName = false) const;

  // ---- children ----
  // Range-checked; throws IndexException.
  ASN1Object* operator[](int index);
  ASN1Object* operator[](unsigned index);
  ASN1Object* createNewSubObject();
  bool addObject(const ASN1Object& child);

  // ---- encoding ----
  bool getData(ByteVec& out) const;
  int calculateSubObjectsCodeLength() const;
  int calculateObjectCodeLength() const;
  bool consolidate(int changedLength);

  // ---- parsing (ASN1Parser.cpp) ----
  bool parse(const ByteVec& bytes);
  bool parse(const char* fileName);

  // ---- listings and comparison (ASN1Listing.cpp) ----
  void printStructure(std::ostream& out, const std::vector<int>& path) const;
  void printValues(std::ostream& out, const std::vector<int>& path) const;
  void printStructureToFile(const char* fileName) const;
  void dump() const;
  void listPrimitivValues(std::vector<std::string>& values) const;
  bool compareBytes(const ByteVec& bytes) const;
  bool compareBytes(const ASN1Object& other) const;
  bool comparePrimitivValues(const ASN1Object& other) const;
  bool comparePrimitivValues(const ByteVec& bytes) const;

  ByteVec content;
  ASN1ObjectArray children;
  IdentifierOctets identifier;
  LengthOctets length;
  bool valid = false;
  bool alwaysLongLength = false;
  bool indefiniteLength = false;
  ASN1Object* parent = nullptr;

 private:
  void copyChildrenFrom(const ASN1Object& other);
  void copyFieldsFrom(const ASN1Object& other);
  uchar* encodeInto(uchar* p) const;  // writes measure() octets
  size_t measure() const noexcept;  // calculateObjectCodeLength without trace
};

// The listing routine shared by the structure and values listings.
void traverse(std::ostream& out, const ASN1Object& node, const std::vector<int>& path, bool details);
