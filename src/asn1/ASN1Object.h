#pragma once
// The DER node: identifier, length octets and content exactly as read or
// built, and the owned children of a constructed value.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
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

// The identifier or length octets of a node, kept inside it: five at most
// (a 28-bit tag number, a 32-bit length), more throw std::length_error.
// Reads like a byte vector.
class ShortOctets {
 public:
  static constexpr int kMaxOctets = 5;

  ShortOctets() noexcept {}
  ShortOctets(const ShortOctets& other) noexcept = default;
  ShortOctets& operator=(const ShortOctets& other) noexcept = default;
  ~ShortOctets() = default;

  int size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const uchar* data() const noexcept { return octets_; }
  const uchar* begin() const noexcept { return octets_; }
  const uchar* end() const noexcept { return octets_ + size_; }
  uchar front() const noexcept { return octets_[0]; }
  uchar operator[](size_t i) const noexcept { return octets_[i]; }
  void clear() noexcept { size_ = 0; }
  void push_back(uchar octet) {
    if (size_ == kMaxOctets) throwTooLong();
    octets_[size_++] = octet;
  }
  template <class It>
  void assign(It first, It last) {
    clear();
    for (; first != last; ++first) push_back(static_cast<uchar>(*first));
  }
  void assign(const uchar* first, const uchar* last) {
    if (last - first > kMaxOctets) throwTooLong();
    size_ = static_cast<uchar>(last - first);
    for (int i = 0; i < size_; ++i) octets_[i] = first[i];
  }
  ByteVec toVector() const { return ByteVec(begin(), end()); }
  operator ByteVec() const { return toVector(); }
  bool operator==(const ShortOctets& other) const noexcept {
    return size_ == other.size_ && std::equal(begin(), end(), other.begin());
  }

 private:
  [[noreturn]] static void throwTooLong();
  uchar size_ = 0;
  uchar octets_[kMaxOctets] = {};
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

// An input buffer taken over by a parse (ASN1Object::parse of an rvalue).
// Content octets of its nodes may refer into it; it goes with the last
// reference.
class AdoptedOctets {
 public:
  explicit AdoptedOctets(ByteVec&& input) noexcept : bytes(std::move(input)) {}
  AdoptedOctets(const AdoptedOctets&) = delete;
  AdoptedOctets& operator=(const AdoptedOctets&) = delete;

  void addRef() noexcept { references_.fetch_add(1, std::memory_order_relaxed); }
  void release() noexcept {
    if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  int32_t references() const noexcept { return references_.load(std::memory_order_acquire); }

  ByteVec bytes;

 private:
  ~AdoptedOctets() = default;
  std::atomic<int32_t> references_{1};
};

// The content octets of a node: up to 15 inside the node, longer runs in
// one heap block or, after an adopting parse, in the node's own run of the
// adopted input. Reads and writes like a byte vector and converts to one.
class ContentOctets {
 public:
  using value_type = uchar;
  using size_type = size_t;
  using iterator = uchar*;
  using const_iterator = const uchar*;
  static constexpr size_t kInline = 15;

  ContentOctets() noexcept { raw_[kTag] = 0; }
  ContentOctets(const ContentOctets& other) : ContentOctets() { assign(other.begin(), other.end()); }
  ContentOctets(ContentOctets&& other) noexcept : ContentOctets() { swap(other); }
  ContentOctets(const ByteVec& bytes) : ContentOctets() { assign(bytes.begin(), bytes.end()); }  // NOLINT
  ContentOctets(std::initializer_list<uchar> bytes) : ContentOctets() { assign(bytes.begin(), bytes.end()); }
  ContentOctets& operator=(const ContentOctets& other) {
    if (this != &other) assign(other.begin(), other.end());
    return *this;
  }
  ContentOctets& operator=(ContentOctets&& other) noexcept {
    swap(other);
    return *this;
  }
  ContentOctets& operator=(const ByteVec& bytes) {
    assign(bytes.begin(), bytes.end());
    return *this;
  }
  ~ContentOctets() { release(); }

  size_t size() const noexcept { return outside() ? heapSize() : raw_[kTag]; }
  bool empty() const noexcept { return size() == 0; }
  size_t capacity() const noexcept { return onHeap() ? heapCapacity() : isShared() ? view()->capacity : kInline; }
  uchar* data() noexcept { return outside() ? outsideData() : raw_; }
  const uchar* data() const noexcept { return outside() ? outsideData() : raw_; }
  uchar* begin() noexcept { return data(); }
  uchar* end() noexcept { return data() + size(); }
  const uchar* begin() const noexcept { return data(); }
  const uchar* end() const noexcept { return data() + size(); }
  const uchar* cbegin() const noexcept { return begin(); }
  const uchar* cend() const noexcept { return end(); }
  uchar& operator[](size_t i) noexcept { return data()[i]; }
  uchar operator[](size_t i) const noexcept { return data()[i]; }
  uchar& front() noexcept { return data()[0]; }
  uchar front() const noexcept { return data()[0]; }
  uchar& back() noexcept { return data()[size() - 1]; }
  uchar back() const noexcept { return data()[size() - 1]; }

  void clear() noexcept { setSize(0); }
  void reserve(size_t n);
  void resize(size_t n, uchar value = 0);
  void push_back(uchar octet) {
    size_t n = size();
    if (n == capacity()) reserve(n < 16 ? 32 : n * 2);
    data()[n] = octet;
    setSize(n + 1);
  }
  void pop_back() noexcept { setSize(size() - 1); }
  void assign(size_t n, uchar value) {
    clear();
    resize(n, value);
  }
  template <class It>
    requires(!std::is_integral_v<It>)
  void assign(It first, It last) {
    clear();
    append(first, last);
  }
  void assign(std::initializer_list<uchar> bytes) { assign(bytes.begin(), bytes.end()); }
  // Inserts [first, last) before pos; returns the position of the first.
  template <class It>
    requires(!std::is_integral_v<It>)
  uchar* insert(const uchar* pos, It first, It last) {
    size_t at = static_cast<size_t>(pos - begin());
    if (at == size()) {
      append(first, last);
      return begin() + at;
    }
    ByteVec tail(begin() + at, end());
    setSize(at);
    append(first, last);
    append(tail.begin(), tail.end());
    return begin() + at;
  }
  uchar* insert(const uchar* pos, uchar value) { return insert(pos, &value, &value + 1); }
  uchar* insert(const uchar* pos, std::initializer_list<uchar> bytes) {
    return insert(pos, bytes.begin(), bytes.end());
  }
  uchar* insert(const uchar* pos, size_t n, uchar value) {
    ByteVec run(n, value);
    return insert(pos, run.begin(), run.end());
  }
  uchar* erase(const uchar* first, const uchar* last) noexcept;
  uchar* erase(const uchar* pos) noexcept { return erase(pos, pos + 1); }
  void swap(ContentOctets& other) noexcept {
    uchar tmp[sizeof raw_];
    std::copy(raw_, raw_ + sizeof raw_, tmp);
    std::copy(other.raw_, other.raw_ + sizeof raw_, raw_);
    std::copy(tmp, tmp + sizeof raw_, other.raw_);
  }

  // Refers to the n octets at p, a run inside source that no other node
  // refers to, instead of holding a copy; the octets are written in place.
  void refer(AdoptedOctets& source, uchar* p, size_t n);
  // True while the octets are a run of an adopted input.
  bool isShared() const noexcept { return raw_[kTag] == kViewTag; }
  const AdoptedOctets* sharedSource() const noexcept { return isShared() ? view()->source : nullptr; }
  // A shared run becomes a copy of its own; the input is released.
  void unshare();
  // Frees what the octets hold; empty afterwards.
  void release() noexcept;

  ByteVec toVector() const { return ByteVec(begin(), end()); }
  operator ByteVec() const { return toVector(); }  // NOLINT
  bool operator==(const ContentOctets& other) const noexcept { return equals(other.begin(), other.size()); }
  bool operator==(const ByteVec& other) const noexcept { return equals(other.data(), other.size()); }

 private:
  // Inline: the octets, their number in the last byte. Heap: the block
  // (its capacity in front of the octets) and the size, 0xFF in the last
  // byte. Shared: a View of the run and the size, 0xFE in the last byte.
  struct View {
    AdoptedOctets* source;
    uchar* data;
    size_t capacity;
  };
  static constexpr size_t kTag = 15;
  static constexpr uchar kHeapTag = 0xFF;
  static constexpr uchar kViewTag = 0xFE;
  bool onHeap() const noexcept { return raw_[kTag] == kHeapTag; }
  bool outside() const noexcept { return raw_[kTag] >= kViewTag; }
  uchar* block() const noexcept {
    uchar* p;
    std::memcpy(&p, raw_, sizeof p);
    return p;
  }
  View* view() const noexcept { return reinterpret_cast<View*>(block()); }
  uchar* outsideData() const noexcept { return onHeap() ? block() + sizeof(size_t) : view()->data; }
  size_t heapCapacity() const noexcept {
    size_t c;
    std::memcpy(&c, block(), sizeof c);
    return c;
  }
  size_t heapSize() const noexcept {
    uint32_t n;
    std::memcpy(&n, raw_ + 8, sizeof n);
    return n;
  }
  void setSize(size_t n) noexcept {
    if (outside()) {
      uint32_t v = static_cast<uint32_t>(n);
      std::memcpy(raw_ + 8, &v, sizeof v);
    } else {
      raw_[kTag] = static_cast<uchar>(n);
    }
  }
  bool equals(const uchar* p, size_t n) const noexcept {
    return n == size() && (n == 0 || std::memcmp(data(), p, n) == 0);
  }
  template <class It>
  void append(It first, It last) {
    using Category = typename std::iterator_traits<It>::iterator_category;
    if constexpr (std::is_base_of_v<std::forward_iterator_tag, Category>) {
      size_t n = size();
      size_t added = static_cast<size_t>(std::distance(first, last));
      if (n + added > capacity()) reserve(n + added);
      uchar* out = data() + n;
      for (; first != last; ++first) *out++ = static_cast<uchar>(*first);
      setSize(n + added);
    } else {
      for (; first != last; ++first) push_back(static_cast<uchar>(*first));
    }
  }
  alignas(8) uchar raw_[16];
};

inline bool operator==(const ByteVec& a, const ContentOctets& b) noexcept { return b == a; }
inline bool operator!=(const ContentOctets& a, const ContentOctets& b) noexcept { return !(a == b); }
inline bool operator!=(const ContentOctets& a, const ByteVec& b) noexcept { return !(a == b); }
inline bool operator!=(const ByteVec& a, const ContentOctets& b) noexcept { return !(b == a); }

class ASN1Object;
class ASN1Parser;

// The children of a node, owned. One pointer in the node; the count, the
// capacity and the spare element (answered by at() for a bad index) live in
// front of the pointers.
class ASN1ObjectArray {
 public:
  ASN1ObjectArray() noexcept = default;
  ASN1ObjectArray(const ASN1ObjectArray& other);
  ASN1ObjectArray(ASN1ObjectArray&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  ASN1ObjectArray& operator=(const ASN1ObjectArray& other);
  ~ASN1ObjectArray();

  int32_t count() const noexcept { return block_ != nullptr ? block_->count : 0; }
  int32_t size() const noexcept { return count(); }
  bool empty() const noexcept { return count() == 0; }
  // The element, or the spare element for an index outside 0..count-1.
  ASN1Object& at(int index);
  const ASN1Object& at(int index) const { return const_cast<ASN1ObjectArray*>(this)->at(index); }
  // No range check: 0 <= index < count.
  ASN1Object* operator[](int index) const noexcept { return block_->items[index]; }

  // Takes ownership; a null pointer is not added and gives 0.
  int32_t add(ASN1Object* element);
  int32_t add(std::unique_ptr<ASN1Object> element);
  // Index 0..count; otherwise false and the element stays with the caller.
  bool insertAt(int index, ASN1Object* element);
  // Deletes the element at index; false for a bad index.
  bool removeAt(int index);
  void removeAll() noexcept { destroyAll(); }
  void clear() noexcept { destroyAll(); }
  void deleteAll() noexcept { destroyAll(); }
  // Appends items[from...] and takes ownership of them; removes them from
  // `items`.
  void adopt(std::vector<ASN1Object*>& items, size_t from = 0);
  // Exchanges the elements (not the spare ones) with another array.
  void swapItems(ASN1ObjectArray& other);

  ASN1Object** begin() const noexcept { return block_ != nullptr ? block_->items : nullptr; }
  ASN1Object** end() const noexcept { return begin() + count(); }

 private:
  struct Block {
    int32_t count;
    int32_t capacity;
    ASN1Object* spare;
    ASN1Object* items[1];
  };
  void reserve(int32_t n);
  void destroyAll() noexcept;
  Block* block_ = nullptr;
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

  // Nodes come from a pool of blocks of their size (plain heap blocks in
  // sanitizer builds and for larger derived classes); the pool keeps its
  // memory for later nodes.
  static void* operator new(size_t size);
  static void* operator new(size_t size, const std::nothrow_t&) noexcept;
  static void* operator new(size_t, void* where) noexcept { return where; }
  static void operator delete(void* p, size_t size) noexcept;
  static void operator delete(void* p, const std::nothrow_t&) noexcept;
  static void operator delete(void*, void*) noexcept {}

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
  // getData's octets written to the stream as they come: no buffer of the
  // whole encoding. False when a write fails.
  bool writeData(std::FILE* stream) const;
  int calculateSubObjectsCodeLength() const;
  int calculateObjectCodeLength() const;
  bool consolidate(int changedLength);

  // ---- parsing (ASN1Parser.cpp) ----
  // Secret input (decrypted content, key material) never goes into the
  // failure report of the error text and the trace: only its size does.
  enum class Input { Plain, Secret };
  bool parse(const ByteVec& bytes, Input input = Input::Plain);
  // Takes the input over instead of copying it: contents of at least
  // kShareOctets octets stay in it and the nodes refer to them, when they
  // make up at least half of the input (else they are copied and the input
  // goes at once). The input lives as long as one of them does; bytes is
  // left empty.
  bool parse(ByteVec&& bytes, Input input = Input::Plain);
  bool parse(const char* fileName);
  static constexpr size_t kShareOctets = 256;

  // Moves the content octets of `parts` (primitive nodes of this tree, in
  // encoding order) to the end of out and leaves them empty, so the tree no
  // longer encodes as it was read. When out is empty and the parts are the
  // only ones left that refer into one adopted input, out takes that input
  // over: the octets move down in place instead of being copied. Other nodes
  // of this tree that refer into it get copies of their own first.
  void takeContents(const std::vector<ASN1Object*>& parts, ByteVec& out);
  // getData into out (emptied first) with the content of `part`, a
  // primitive node of this tree, taken out of the tree: when part alone
  // refers to an adopted input, that input becomes out and the rest of the
  // encoding is put around it in place (within its capacity), so a large
  // content is not held twice.
  void encodeAround(ASN1Object& part, ByteVec& out);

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

  // Small fields first: they fill the space behind the reference count.
  LengthOctets length;
  IdentifierOctets identifier;
  bool valid : 1 = false;
  bool alwaysLongLength : 1 = false;
  bool indefiniteLength : 1 = false;

  ContentOctets content;
  ASN1ObjectArray children;
  ASN1Object* parent = nullptr;

 private:
  friend class ASN1ObjectFactory;
  friend class ASN1Parser;
  // parse over bytes, read in place from source when it is given.
  bool parseInput(const ByteVec& bytes, AdoptedOctets* source, Input input);
  void copyChildrenFrom(const ASN1Object& other);
  void copyFieldsFrom(const ASN1Object& other);
  uchar* encodeInto(uchar* p) const;  // writes measure() octets
  size_t measure() const noexcept;  // calculateObjectCodeLength without trace
  // Identifier, length and content octets as the lengths say (measured
  // where a length is indefinite).
  int64_t encodedSize() const noexcept;
  // Sets the content length and rewrites the length octets.
  void writeLength(int64_t newLength);
  // This node's encoding changed by `delta` octets: each ancestor's length
  // changes by its child's change, without measuring any subtree. An
  // ancestor read with an indefinite length counts its children instead,
  // and so do the ones above it (`exact` false from the start as well).
  void growAncestors(int64_t delta, bool exact = true);
  // This node's length from the encodedSize of its children.
  void recountChildren();
};

// The listing routine shared by the structure and values listings.
void traverse(std::ostream& out, const ASN1Object& node, const std::vector<int>& path, bool details);
