#pragma once
// The DER node: identifier, length octets and content exactly as read or
// built, and the owned children of a constructed value.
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

class IdentifierOctets : public ByteVec {
 public:
  bool isConstructed() const noexcept { return !empty() && (front() & 0x20) != 0; }
  int getTagNumber() const noexcept;
  std::string getTagNumberHex() const;
  std::string getTypeName() const;
  int size() const noexcept { return static_cast<int>(ByteVec::size()); }
};

class LengthOctets : public ByteVec {
 public:
  int size() const noexcept { return static_cast<int>(ByteVec::size()); }
  int32_t contentLength = 0;  // -1 for the indefinite form
};

class ASN1Object;

// The children of a node; the parser hands over a whole level at once, so
// reading a long SEQUENCE does not copy the pointer array per element.
class ASN1ObjectArray : public PtrArray<ASN1Object> {
 public:
  // Appends the pointers and takes ownership of them; empties `items`.
  void adopt(std::vector<ASN1Object*>& items);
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
  bool encodeInto(ByteVec& out) const;
};

// The listing routine shared by the structure and values listings.
void traverse(std::ostream& out, const ASN1Object& node, const std::vector<int>& path, bool details);
