#pragma once
// Attribute-value lists in DER: the settings object (.pob) and parameter
// objects. A list is a SET of SEQUENCEs { PrintableString name, INTEGER
// type code, OCTET STRING value }, where the value octets hold one complete
// DER value, itself a list when it is a SET.
#include <string>
#include <vector>

#include "asn1/ASN1Object.h"
#include "core/ErrorInfo.h"
#include "core/RefCounted.h"

class AVValue : public RefCounted {
 public:
  ASN1Object node;
};

class AVPairList;

struct AVPair {
  int32_t type = 0;
  std::string attribute;
  RefPtr<AVValue> value;       // null for a nested list
  RefPtr<AVPairList> subList;  // null for a leaf
};

class AVPairList : public RefCounted {
 public:
  std::vector<AVPair> pairs;
};

class ASN1AVList {
 public:
  // Nested lists deeper than this are rejected.
  static constexpr int kMaxListDepth = 64;

  class Error : public ErrorInfo {
   public:
    explicit Error(bool insert) : ErrorInfo(insert, typeid(Error)) {}
  };
  class NameNotAvailable : public Error {
   public:
    NameNotAvailable(bool insert, std::vector<std::string> path) : Error(insert), path(std::move(path)) {}
    // "Name Signing.SignFormat not available"
    UniString describe() const override;
    std::vector<std::string> path;
  };

  bool load(const std::string& fileName);
  bool asn12avlist(const ASN1Object& set, RefPtr<AVPairList>* list);
  bool avlist2asn1(RefPtr<AVPairList>* list, ASN1Object* out);
  bool getValueAtPath(const std::vector<std::string>& path, ASN1Object* out);

  static int parseAVPair(const ASN1Object& pair, std::string* attribute, int* type, ByteVec* value);
  static bool parsePrintableString(const ASN1Object& node, std::string* text);
  static int parsePrintableString(const ByteVec& octets, std::string* text);
  static int parseInt(const ASN1Object& node, int* value);
  static int parseInt(const ByteVec& octets, int* value);
  static int parseBoolean(const ByteVec& octets, bool* value);
  static int parseBoolean(const ASN1Object& node, bool* value);
  static int parseOctetString(const ByteVec& octets, ByteVec* value);

  RefPtr<AVPairList> list;

 private:
  bool toList(const ASN1Object& set, RefPtr<AVPairList>* list, int depth);
  bool toAsn1(RefPtr<AVPairList>* list, ASN1Object* out, int depth);
  bool valueAtPath(RefPtr<AVPairList>* list, const std::vector<std::string>& path, size_t index, ASN1Object* out);
};

bool asn1Object2T(const ASN1Object& node, int* value);
bool asn1Object2T(const ASN1Object& node, std::string* value);
