#pragma once
// The model of PDF values and indirect objects.
//
// Names, literal strings and hexadecimal strings keep their source form;
// stream data stays encoded until PdfObject::uncompressStream.
#include <cstdint>
#include <string>
#include <vector>

#include "core/ByteBuffer.h"
#include "core/RefCounted.h"

class PdfArray;
class PdfAVPair;

class PdfValue : public RefCounted {
 public:
  enum Tag : int32_t {
    Array = 0,
    Dictionary = 1,
    Number = 2,
    Float = 3,
    Literal = 4,
    String = 5,
    HexString = 6,
    Boolean = 7,
    ObjRef = 8,
    Null = 9,
  };

  struct Data {
    RefPtr<PdfArray> ar;
    RefPtr<PdfAVPair> dict;  // first entry; empty for an empty dictionary
    int32_t num = 0;      // Number: clamped to 32 bits; ObjRef: the object number
    int64_t wide = 0;     // Number: the integer as written (offsets and lengths past 2 GiB)
    int32_t gen = 0;
    float fnum = 0.0f;
    uint8_t boolean = 0;
    std::string str;      // String: raw bytes inside the parentheses; HexString: the digits
    std::string literal;  // the name without its solidus
  };

  int32_t tag = Null;
  Data data;
  int64_t srcStart = -1;  // file offsets, only with a position base
  int64_t srcEnd = -1;

  // "Array", "Dictionary", ... ("Unknown" for a HexString).
  const char* typeText() const noexcept { return typeText(tag); }
  static const char* typeText(int32_t tag) noexcept;

  bool getLiteral(std::string& name) const;
  bool getNumber(int32_t& n) const;
  // Dictionary lookup of the first entry for key; empty when absent or
  // when this is no dictionary.
  RefPtr<PdfValue> lookup(const char* key) const;
};

class PdfArray : public RefCounted {
 public:
  std::vector<RefPtr<PdfValue>> v;
  int32_t dim = 0;
};

class PdfAVPair : public RefCounted {
 public:
  PdfAVPair() = default;
  // Unlinks the chain iteratively so long dictionaries do not recurse.
  ~PdfAVPair() override;

  RefPtr<PdfAVPair> next;
  std::string key;
  RefPtr<PdfValue> value;
  int64_t srcPos = -1;
};

class PdfStreamData : public RefCounted {
 public:
  ByteVec bytes;
};

class PdfObject : public RefCounted {
 public:
  int32_t objNr = 0;
  int32_t gen = 0;
  RefPtr<PdfValue> value;
  RefPtr<PdfStreamData> stream;

  bool lookupDictionary(const char* key, RefPtr<PdfValue>& out) const;
  bool getType(std::string& name) const;
  // Decodes the stream data in place (filters).
  bool uncompressStream();
};

// First entry of the chain for key: value (and its position); false when absent.
bool lookupAVList(const PdfAVPair* first, const char* key, RefPtr<PdfValue>& value, int64_t& position);
// Appends the bytes the raw text of a literal string stands for.
void unescapeLiteralString(const std::string& raw, ByteBuffer& bytes);
