#pragma once
// The DER parser: encoded octets into a tree of ASN1Object nodes. Definite
// and indefinite lengths and high tag numbers are read; identifier and
// length octets are kept as they stand. Only ASN1Object::parse calls it.
#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "asn1/ASN1Object.h"

// An octet was to be read outside the input.
class PE : public std::exception {
 public:
  explicit PE(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

class ASN1Parser {
 public:
  // Nesting deeper than this is rejected; real structures stay far below.
  static constexpr int kMaxDepth = 128;

  // Reads the octets in place: they must stay unchanged while it reads.
  explicit ASN1Parser(const ByteVec& bytes) : data_(bytes.data()), size_(static_cast<int64_t>(bytes.size())) {}
  // Reads the adopted input in place; long primitive contents refer into it.
  explicit ASN1Parser(AdoptedOctets& source)
      : data_(source.bytes.data()), size_(static_cast<int64_t>(source.bytes.size())), source_(&source) {}

  // Reads the element at position into node; the position after it, or -1
  // when its length is not smaller than the input size (node not read).
  int64_t parseObject(int64_t position, ASN1Object& node);
  // Content from start to last inclusive; last = -1 for indefinite length.
  int64_t parseContent(int64_t start, ASN1Object& node, int64_t last);
  int64_t parseIdentifier(int64_t position, IdentifierOctets& out);
  int64_t parseLength(int64_t position, LengthOctets& out);

  int64_t size() const noexcept { return size_; }
  // Octets of the contents that refer into the adopted input.
  int64_t sharedOctets() const noexcept { return shared_; }

 private:
  // parseObject one level down; end receives the element's end also when
  // it was not read (for the length checks of the caller).
  int64_t readElement(int64_t position, ASN1Object& node, int64_t& end);

  const uchar* data_;
  int64_t size_;
  AdoptedOctets* source_ = nullptr;
  int64_t shared_ = 0;
  int depth_ = 0;
  std::vector<ASN1Object*> pending_;  // children not yet handed to their parent
};
