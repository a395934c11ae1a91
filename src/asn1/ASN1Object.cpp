#include "asn1/ASN1Object.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>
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

void ShortOctets::throwTooLong() { throw std::length_error("more than five identifier or length octets"); }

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
  if (onHeap()) {
    ::operator delete(block());
  } else if (isShared()) {
    View* v = view();
    v->source->release();
    delete v;
  }
  raw_[kTag] = 0;
}

void ContentOctets::refer(AdoptedOctets& source, uchar* p, size_t n) {
  if (n > UINT32_MAX) throw std::length_error("content octets too long");
  View* v = new View{&source, p, n};
  source.addRef();
  release();
  std::memcpy(raw_, &v, sizeof v);
  raw_[kTag] = kViewTag;
  setSize(n);
}

void ContentOctets::unshare() {
  if (!isShared()) return;
  ContentOctets own;
  own.assign(begin(), end());
  swap(own);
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

void ASN1ObjectArray::swapItems(ASN1ObjectArray& other) {
  // The spare elements stay with their arrays.
  if (block_ == nullptr || other.block_ == nullptr) {
    if (count() == 0 && other.count() == 0) return;
    reserve(0);
    other.reserve(0);
  }
  std::swap(block_, other.block_);
  std::swap(block_->spare, other.block_->spare);
}

// ---- node pool --------------------------------------------------------------

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_ASN1_NO_POOL 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(QV_ASN1_NO_POOL)
constexpr bool kPooled = false;  // the sanitizer sees every node on its own
#else
constexpr bool kPooled = true;
#endif

// Free cells of sizeof(ASN1Object) octets. Each thread takes from and gives
// back to its own list; lists longer than kMaxLocal go back to the shared
// one in batches, so nodes freed by another thread than the one that made
// them are reused too.
struct Cell {
  Cell* next;
};

constexpr size_t kCellsPerSlab = 1024;
constexpr size_t kBatch = 256;
constexpr size_t kMaxLocal = 2048;

struct SharedCells {
  std::mutex mutex;
  Cell* head = nullptr;
  size_t count = 0;
};

SharedCells& sharedCells() {
  // Never destroyed: nodes may still go away during exit.
  static SharedCells* shared = new SharedCells();
  return *shared;
}

// Trivially destructible, so it stays usable after the thread's exit pass.
struct LocalCells {
  Cell* head;
  size_t count;
  bool closed;
};
thread_local LocalCells tLocal = {nullptr, 0, false};

void giveBack(LocalCells& local, size_t keep) noexcept {
  if (local.count <= keep) return;
  Cell* first = local.head;
  Cell* last = first;
  size_t moved = 1;
  for (; moved < local.count - keep; ++moved) last = last->next;
  local.head = last->next;
  local.count = keep;
  SharedCells& shared = sharedCells();
  std::lock_guard<std::mutex> lock(shared.mutex);
  last->next = shared.head;
  shared.head = first;
  shared.count += moved;
}

// Returns the thread's cells when it ends.
struct LocalCellsCloser {
  ~LocalCellsCloser() {
    giveBack(tLocal, 0);
    tLocal.closed = true;
  }
};
thread_local LocalCellsCloser tCloser;

void* takeCell() {
  LocalCells& local = tLocal;
  if (local.head == nullptr) {
    (void)&tCloser;  // registers the closer
    SharedCells& shared = sharedCells();
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (local.closed || shared.head != nullptr) {
      size_t n = local.closed ? 1 : std::min(kBatch, shared.count);
      for (size_t i = 0; i < n && shared.head != nullptr; ++i) {
        Cell* cell = shared.head;
        shared.head = cell->next;
        --shared.count;
        cell->next = local.head;
        local.head = cell;
        ++local.count;
      }
    }
    if (local.head == nullptr) {
      uchar* slab = static_cast<uchar*>(::operator new(kCellsPerSlab * sizeof(ASN1Object)));
      for (size_t i = kCellsPerSlab; i-- > 0;) {
        Cell* cell = reinterpret_cast<Cell*>(slab + i * sizeof(ASN1Object));
        cell->next = local.head;
        local.head = cell;
      }
      local.count += kCellsPerSlab;
    }
  }
  Cell* cell = local.head;
  local.head = cell->next;
  --local.count;
  return cell;
}

void returnCell(void* p) noexcept {
  LocalCells& local = tLocal;
  Cell* cell = static_cast<Cell*>(p);
  cell->next = local.head;
  local.head = cell;
  ++local.count;
  if (local.closed || local.count > kMaxLocal) giveBack(local, local.closed ? 0 : kMaxLocal - kBatch);
}

}  // namespace

void* ASN1Object::operator new(size_t size) {
  if (!kPooled || size != sizeof(ASN1Object)) return ::operator new(size);
  return takeCell();
}

void* ASN1Object::operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return ASN1Object::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

void ASN1Object::operator delete(void* p, size_t size) noexcept {
  if (p == nullptr) return;
  if (!kPooled || size != sizeof(ASN1Object)) {
    ::operator delete(p);
    return;
  }
  returnCell(p);
}

void ASN1Object::operator delete(void* p, const std::nothrow_t&) noexcept {
  ASN1Object::operator delete(p, sizeof(ASN1Object));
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
  // A run of an adopted input is let go, so that the input can go too.
  if (content.isShared()) content.release();
  content.clear();
  children.clear();
  identifier.clear();
  length.clear();
  parent = nullptr;
}

// ---- moving content out -----------------------------------------------------

namespace {

// The adopted input that the parts' octets can be joined in: the shared
// parts refer into it, in order, and each part's octets, written one after
// the other from its start, overwrite nothing that is still to be read
// (short parts hold copies; they go before the next shared run). Null when
// there is none.
AdoptedOctets* inPlaceSource(const std::vector<ASN1Object*>& parts) {
  const AdoptedOctets* source = nullptr;
  for (const ASN1Object* part : parts)
    if (part->content.isShared() && !part->content.empty()) {
      source = part->content.sharedSource();
      break;
    }
  if (source == nullptr) return nullptr;
  const uchar* base = source->bytes.data();
  // Where the next shared run starts, for each part.
  std::vector<size_t> limit(parts.size());
  size_t next = source->bytes.size();
  for (size_t i = parts.size(); i-- > 0;) {
    limit[i] = next;
    const ContentOctets& c = parts[i]->content;
    if (c.sharedSource() == source && !c.empty()) next = static_cast<size_t>(c.data() - base);
  }
  size_t to = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    const ContentOctets& c = parts[i]->content;
    if (c.empty()) continue;
    if (c.isShared()) {
      if (c.sharedSource() != source || static_cast<size_t>(c.data() - base) < to) return nullptr;
    } else if (to + c.size() > limit[i]) {
      return nullptr;
    }
    to += c.size();
  }
  return const_cast<AdoptedOctets*>(source);
}

}  // namespace

// No trace lines: the move stands in for a copy that writes none.
void ASN1Object::takeContents(const std::vector<ASN1Object*>& parts, ByteVec& out) {
  AdoptedOctets* source = out.empty() ? inPlaceSource(parts) : nullptr;
  if (source != nullptr) {
    // Every other node of the tree lets go of the input; the parts must
    // then hold all its references.
    std::vector<const ASN1Object*> sorted(parts.begin(), parts.end());
    std::sort(sorted.begin(), sorted.end());
    int32_t held = 0;
    std::vector<ASN1Object*> pending{this};
    while (!pending.empty()) {
      ASN1Object* node = pending.back();
      pending.pop_back();
      if (node->content.sharedSource() == source) {
        if (std::binary_search(sorted.begin(), sorted.end(), node))
          ++held;
        else
          node->content.unshare();
      }
      for (ASN1Object* child : node->children)
        if (child != nullptr) pending.push_back(child);
    }
    if (source->references() == held) {
      uchar* base = source->bytes.data();
      uchar* to = base;
      for (ASN1Object* part : parts) {
        ContentOctets& c = part->content;
        if (c.empty()) continue;
        std::memmove(to, c.data(), c.size());
        to += c.size();
      }
      ByteVec taken;
      taken.swap(source->bytes);
      taken.resize(static_cast<size_t>(to - base));
      for (ASN1Object* part : parts) part->content.release();  // the last one frees the input
      out.swap(taken);
      return;
    }
  }
  size_t total = out.size();
  for (const ASN1Object* part : parts) total += part->content.size();
  out.reserve(total);
  for (const ASN1Object* part : parts) out.insert(out.end(), part->content.begin(), part->content.end());
  for (ASN1Object* part : parts) part->content.release();
}

namespace {

// The encoding up to part's content octets into before, the rest into after.
void encodeSplit(const ASN1Object& node, const ASN1Object* part, ByteVec& before, ByteVec& after, bool& passed) {
  auto put = [&](const uchar* p, size_t n) {
    ByteVec& to = passed ? after : before;
    to.insert(to.end(), p, p + n);
  };
  put(node.identifier.data(), node.identifier.size());
  put(node.length.data(), node.length.size());
  if (&node == part) {
    passed = true;
  } else if (node.isConstructed()) {
    for (int32_t i = 0; i < node.children.count(); ++i) encodeSplit(*node.children[i], part, before, after, passed);
  } else {
    put(node.content.data(), node.content.size());
  }
  if (node.length.isIndefinite()) {
    static const uchar kEndOfContents[2] = {0, 0};
    put(kEndOfContents, 2);
  }
}

}  // namespace

void ASN1Object::encodeAround(ASN1Object& part, ByteVec& out) {
  ByteVec before, after;
  bool passed = false;
  if (!part.isConstructed()) encodeSplit(*this, &part, before, after, passed);
  out.clear();
  if (!passed) {
    getData(out);
    return;
  }
  takeContents({&part}, out);
  out.insert(out.begin(), before.begin(), before.end());
  out.insert(out.end(), after.begin(), after.end());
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
  auto copy = std::make_unique<ASN1Object>(child);
  copy->parent = this;
  // The copy is measured once; this node and its ancestors grow by its size.
  int64_t size = static_cast<int64_t>(copy->measure());
  int64_t before = encodedSize();
  ASN1Object* added = copy.get();
  children.add(std::move(copy));
  if (length.contentLength < 0 || length.empty())
    recountChildren();
  else
    writeLength(int64_t{length.contentLength} + size);
  TRACE("added %p, %i octets", static_cast<void*>(added), static_cast<int>(size));
  growAncestors(encodedSize() - before);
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

bool ASN1Object::writeData(std::FILE* stream) const {
  auto put = [stream](const uchar* p, size_t n) { return n == 0 || std::fwrite(p, 1, n, stream) == n; };
  if (!put(identifier.data(), identifier.size()) || !put(length.data(), length.size())) return false;
  if (isConstructed()) {
    for (int32_t i = 0; i < children.count(); ++i)
      if (!children[i]->writeData(stream)) return false;
  } else if (!length.isIndefinite() && content.size() != static_cast<size_t>(length.contentLength)) {
    // A node whose octets are kept elsewhere (a creator's outside octets) is
    // written by its owner; here it would give a file shorter than its headers.
    return false;
  } else if (!put(content.data(), content.size())) {
    return false;
  }
  static const uchar kEndOfContents[2] = {0, 0};
  return !length.isIndefinite() || put(kEndOfContents, 2);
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
    for (int32_t i = 0; i < children.count(); ++i) total += children[i]->encodedSize();
  } else {
    total = static_cast<int64_t>(content.size());
  }
  writeLength(total);
}

void ASN1Object::growAncestors(int64_t delta, bool exact) {
  TRACE_SCOPE("ASN1Object::consolidate");
  for (ASN1Object* up = parent; up != nullptr && (delta != 0 || !exact); up = up->parent) {
    TRACE("%p -> this:%p", static_cast<void*>(up->parent), static_cast<void*>(up));
    TRACE("ThisLength:%i / Length: %i", up->length.contentLength, static_cast<int>(delta));
    if (exact && (up->length.contentLength < 0 || up->length.empty())) exact = false;
    int64_t before = exact ? up->encodedSize() : 0;
    if (exact)
      up->writeLength(int64_t{up->length.contentLength} + delta);
    else
      up->recountChildren();
    delta = up->encodedSize() - before;
    TRACE("new length: %i", up->length.contentLength);
    up->dump();
  }
}

bool ASN1Object::consolidate(int changedLength) {
  TRACE_SCOPE("ASN1Object::consolidate");
  // This node from its present content or children, measured through the
  // whole subtree; each ancestor from the lengths of its children.
  TRACE("%p -> this:%p", static_cast<void*>(parent), static_cast<void*>(this));
  TRACE("ThisLength:%i / Length: %i", length.contentLength, changedLength);
  int newLength = calculateSubObjectsCodeLength();
  TRACE("new length: %i", newLength);
  TRACE("encode %s...", indefiniteLength ? "indefinite" : (alwaysLongLength ? "length always long" : "length"));
  writeLength(newLength);
  dump();
  growAncestors(0, false);
  return true;
}
